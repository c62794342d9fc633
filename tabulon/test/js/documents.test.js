'use strict';
// Opening tables with the blob files beside them, field definitions and code pages.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { tabulon, makeFixtures, removeFixtures, openTable, release, readTable } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

// The second memo of memo.DB is 800 bytes of 'a'; memo-alt.MB holds 'A' there.
// Without a blob file it is lost: null.
function secondMemo(file) {
  const { value } = readTable(file)[1][1];
  return value === null ? null : value.toString('latin1');
}

describe('blob file lookup', () => {
  // Each case copies memo.DB to `table` and the blob files to their names.
  const cases = [
    { name: 'upper-case .MB', table: 'upper/ORDERS.DB', blobs: { 'upper/ORDERS.MB': 'memo.MB' }, memo: 'a' },
    { name: 'lower-case .mb', table: 'lower/ORDERS.DB', blobs: { 'lower/ORDERS.mb': 'memo.MB' }, memo: 'a' },
    { name: '.MB before .mb', table: 'both/ORDERS.DB', blobs: { 'both/ORDERS.MB': 'memo.MB', 'both/ORDERS.mb': 'memo-alt.MB' }, memo: 'a' },
    { name: 'no blob file', table: 'none/ORDERS.DB', blobs: {}, memo: null },
    { name: 'last dot of the whole path', table: 'archive.2024/ORDERS', blobs: { 'archive.MB': 'memo-alt.MB', 'archive.2024/ORDERS.MB': 'memo.MB' }, memo: 'A' },
    { name: 'path without a dot', table: 'plain/ORDERS', blobs: { 'plain/ORDERS.mb': 'memo-alt.MB' }, memo: 'A' },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const root = fs.mkdtempSync(path.join(dir, 'lookup-'));
      const place = (target, source) => {
        fs.mkdirSync(path.dirname(path.join(root, target)), { recursive: true });
        fs.copyFileSync(path.join(dir, source), path.join(root, target));
      };
      place(c.table, 'memo.DB');
      for (const [target, source] of Object.entries(c.blobs)) place(target, source);
      assert.equal(secondMemo(path.join(root, c.table)), c.memo && c.memo.repeat(800));
    });
  }

  test('a table that pxlib cannot open gives its result and looks for no blob file', () => {
    const doc = tabulon.PX_new();
    const result = tabulon.PX_open_file(doc, path.join(dir, 'missing.DB'));
    assert.equal(typeof result, 'number');
    assert.notEqual(result, 0);
    assert.throws(() => tabulon.PX_get_codepage(doc), /PXDoc header is not initialized/);
    tabulon.PX_delete(doc);
  });

  test('PX_set_blob_file attaches another blob file', () => {
    const doc = openTable(path.join(dir, 'memo.DB'));
    assert.equal(tabulon.PX_retrieve_record(doc, 1)[1].value.toString('latin1'), 'a'.repeat(800));
    assert.equal(tabulon.PX_set_blob_file(doc, path.join(dir, 'memo-alt.MB')), 0);
    assert.equal(tabulon.PX_retrieve_record(doc, 1)[1].value.toString('latin1'), 'A'.repeat(800));
    assert.equal(tabulon.PX_set_blob_file(doc, path.join(dir, 'memo.MB')), 0);
    assert.equal(tabulon.PX_retrieve_record(doc, 2)[1].value.length, 6000);
    assert.ok(tabulon.PX_set_blob_file(doc, path.join(dir, 'missing.MB')) < 0);
    // A refused blob file leaves the attached one in place.
    assert.equal(tabulon.PX_retrieve_record(doc, 1)[1].value.toString('latin1'), 'a'.repeat(800));
    release(doc);
  });
});

describe('fields', () => {
  test('PX_get_field describes every field', () => {
    const doc = openTable(path.join(dir, 'types.DB'));
    assert.equal(tabulon.PX_get_num_fields(doc), 18);
    assert.equal(tabulon.PX_get_num_records(doc), 3);
    const fields = Array.from({ length: 18 }, (_, i) => tabulon.PX_get_field(doc, i));
    assert.deepEqual(fields.map((f) => Object.keys(f)), fields.map(() => ['name', 'type', 'length', 'decimals']));
    assert.deepEqual(fields.map((f) => [f.name, f.type, f.length, f.decimals]), [
      ['alpha', 1, 20, 0], ['date', 2, 4, 0], ['short', 3, 2, 0], ['long', 4, 4, 0],
      ['currency', 5, 8, 0], ['number', 6, 8, 0], ['logical', 9, 1, 0], ['memo', 12, 20, 0],
      ['blob', 13, 20, 0], ['formatted', 14, 20, 0], ['ole', 15, 20, 0], ['graphic', 16, 20, 0],
      ['time', 20, 4, 0], ['timestamp', 21, 8, 0], ['autoinc', 22, 4, 0], ['bcd', 23, 17, 2],
      ['bytes', 24, 8, 0], ['', 7, 4, 0],
    ]);
    for (const index of [18, -1, 2 ** 31]) assert.equal(tabulon.PX_get_field(doc, index), null, `${index}`);
    release(doc);
  });

  test('PX_get_codepage names the header code page', () => {
    const names = { 437: 'CP437', 850: 'CP850', 866: 'CP866', 1250: 'Unknown (1250)', 1251: 'Windows-1251', 1252: 'Windows-1252', 0: 'Unknown (0)' };
    for (const [number, name] of Object.entries(names)) {
      const doc = openTable(path.join(dir, `codepage-${number}.DB`));
      assert.equal(tabulon.PX_get_codepage(doc), name);
      release(doc);
    }
  });
});
