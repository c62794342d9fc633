'use strict';
// Tables and blob files that do not add up are refused before pxlib sees them:
// pxlib overruns buffers or loops for ever on them.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { tabulon, makeFixtures, removeFixtures, openTable, release } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

// Copies a fixture table (and its blob file) into a folder of its own, edits
// the copies and returns the table's path.
function damagedCopy(base, { table = (b) => b, blob = (b) => b } = {}) {
  const root = fs.mkdtempSync(path.join(dir, 'damaged-'));
  fs.writeFileSync(path.join(root, 'T.DB'), table(fs.readFileSync(path.join(dir, `${base}.DB`))));
  const blobFile = path.join(dir, `${base}.MB`);
  if (fs.existsSync(blobFile)) fs.writeFileSync(path.join(root, 'T.MB'), blob(fs.readFileSync(blobFile)));
  return path.join(root, 'T.DB');
}

function edit(bytes, change) {
  const copy = Buffer.from(bytes);
  change(copy);
  return copy;
}

// Header offsets of a Paradox table.
const HEADER_SIZE = 0x02;
const BLOCK_SIZE_CODE = 0x05;
const RECORD_COUNT = 0x06;
const FILE_BLOCKS = 0x0c;
const FIRST_BLOCK = 0x0e;
const ENCRYPTION = 0x25;
const FILE_VERSION = 0x39;
const FIELDS = 0x78;

describe('damaged tables', () => {
  const cases = {
    'cut inside the header': (b) => b.subarray(0, 100),
    'cut inside a data block': (b) => b.subarray(0, b.length - 100),
    'record size 0': (b) => edit(b, (c) => c.writeUInt16LE(0, 0)),
    'header larger than the file': (b) => edit(b, (c) => c.writeUInt16LE(0xf800, HEADER_SIZE)),
    'block size code 0': (b) => edit(b, (c) => { c[BLOCK_SIZE_CODE] = 0; }),
    'short field of length 4': (b) => edit(b, (c) => { c[FIELDS + 2 * 2 + 1] = 4; }),
    'alpha field longer than the record': (b) => edit(b, (c) => { c[FIELDS + 1] = 200; }),
    'more blocks than the file holds': (b) => edit(b, (c) => c.writeUInt16LE(c.readUInt16LE(FILE_BLOCKS) + 5, FILE_BLOCKS)),
    'more records than the blocks hold': (b) => edit(b, (c) => c.writeUInt32LE(1000000, RECORD_COUNT)),
    'first block beyond the file': (b) => edit(b, (c) => c.writeUInt16LE(200, FIRST_BLOCK)),
    'a block that links to itself': (b) => edit(b, (c) => {
      const first = c.readUInt16LE(FIRST_BLOCK);
      const blockSize = c[BLOCK_SIZE_CODE] * 1024;
      c.writeUInt16LE(first, c.readUInt16LE(HEADER_SIZE) + (first - 1) * blockSize);
    }),
    'an unknown file version': (b) => edit(b, (c) => { c[FILE_VERSION] = 16; }),
    // pxlib then reads the field definitions where the extended header would be.
    'a file version without an extended header': (b) => edit(b, (c) => { c[FILE_VERSION] = 13; }),
    // pxlib would decrypt the blocks with the key, so they cannot be checked.
    'encrypted': (b) => edit(b, (c) => c.writeUInt32LE(0x1234, ENCRYPTION)),
    'a block claiming more records than fit': (b) => edit(b, (c) => {
      const blockSize = c[BLOCK_SIZE_CODE] * 1024;
      c.writeInt16LE(blockSize, c.readUInt16LE(HEADER_SIZE) + (c.readUInt16LE(FIRST_BLOCK) - 1) * blockSize + 4);
    }),
  };
  for (const [name, damage] of Object.entries(cases)) {
    test(name, () => {
      const table = damagedCopy('types', { table: damage });
      const doc = tabulon.PX_new();
      assert.throws(() => tabulon.PX_open_file(doc, table), { name: 'Error', message: /^Paradox table .*T\.DB is refused: / });
      // Nothing was opened: the document still takes a sound table.
      assert.equal(tabulon.PX_open_file(doc, path.join(dir, 'memo.DB')), 0);
      assert.equal(tabulon.PX_get_num_records(doc), 3);
      release(doc);
    });
  }
});

describe('damaged blob files', () => {
  const cases = {
    'shorter than its header block': ['types', (b) => b.subarray(0, 4000)],
    'cut inside a blob': ['types', (b) => b.subarray(0, 4096 + 100)],
    'a block of unknown type': ['types', (b) => edit(b, (c) => { c[4096] = 9; })],
    'a block of no chunks': ['types', (b) => edit(b, (c) => c.writeUInt16LE(0, 4096 + 1))],
    'a blob longer than its block': ['memo', (b) => edit(b, (c) => {
      const single = [...Array(c.length >> 12).keys()].map((i) => i * 4096).find((o) => o > 0 && c[o] === 2);
      c.writeUInt32LE(0x7fffffff, single + 3);
    })],
    'a sub-allocated entry past its block': ['block', (b) => edit(b, (c) => {
      const entry = 4096 + 12 + 5 * 63;
      c[entry] = 0xf0;
      c[entry + 1] = 0x20;
    })],
  };
  for (const [name, [base, damage]] of Object.entries(cases)) {
    test(name, () => {
      const table = damagedCopy(base, { blob: damage });
      const doc = tabulon.PX_new();
      assert.throws(() => tabulon.PX_open_file(doc, table), { name: 'Error', message: /^Blob file .*T\.MB is refused: / });
      release(doc);
      const sound = openTable(path.join(dir, `${base}.DB`));
      assert.throws(() => tabulon.PX_set_blob_file(sound, table.replace(/DB$/, 'MB')), /is refused/);
      assert.ok(tabulon.PX_retrieve_record(sound, 1));
      release(sound);
    });
  }
});

test('randomly damaged files neither crash nor hang the host', { timeout: 540000 }, async () => {
  const workers = 4;
  const perWorker = 600;
  const runs = Array.from({ length: workers }, (_, w) => new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(__dirname, 'mutation-worker.js'), dir, String(w * perWorker), String(perWorker)],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out = (out + d).slice(-2000); });
    child.stderr.on('data', (d) => { err = (err + d).slice(-2000); });
    const timer = setTimeout(() => child.kill('SIGKILL'), 480000);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, last: out.trim().split('\n').pop(), err });
    });
  }));
  for (const run of await Promise.all(runs)) {
    assert.deepEqual([run.code, run.signal, run.last], [0, null, 'done'], `ended at ${run.last}\n${run.err}`);
  }
});
