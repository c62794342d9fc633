'use strict';
// Shared by the tabulon suites: the add-on, fresh fixture folders and small
// readers over the ten functions.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = process.env.NATIVE_BUILD_DIR || path.resolve(__dirname, '../../../build');
const tabulon = require(path.join(buildDir, 'tabulon.node'));

// A private folder holding every test table, written by the fixture program.
function makeFixtures() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tabulon-'));
  execFileSync(path.join(buildDir, 'tabulon-fixtures'), [dir]);
  return dir;
}

function removeFixtures(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
}

function openTable(file) {
  const doc = tabulon.PX_new();
  assert.equal(tabulon.PX_open_file(doc, file), 0, `cannot open ${file}`);
  return doc;
}

function release(doc) {
  tabulon.PX_close(doc);
  tabulon.PX_delete(doc);
}

function readRecords(doc) {
  const records = [];
  for (let i = 0; i < tabulon.PX_get_num_records(doc); i++) records.push(tabulon.PX_retrieve_record(doc, i));
  return records;
}

// Every record of a table, read through a document of its own.
function readTable(file) {
  const doc = openTable(file);
  try {
    return readRecords(doc);
  } finally {
    release(doc);
  }
}

// Byte i is first + i % modulus, as the fixture program writes its patterns.
function pattern(size, modulus, first = 0) {
  return Buffer.from(Array.from({ length: size }, (_, i) => first + (i % modulus)));
}

module.exports = {
  buildDir, tabulon, makeFixtures, removeFixtures, openTable, release, readRecords, readTable, pattern,
};
