'use strict';
// Tables and blob files that do not add up are refused before pxlib sees them:
// pxlib overruns buffers or loops for ever on them. A refusal is a failed
// result, with its reason sent through pxlib's error handler.
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { tabulon, makeFixtures, removeFixtures, openTable, release, readTable } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

// Copies a fixture table (and its blob file) into a folder of its own, edits
// the copies and returns the table's path. A `blob` edit also makes a blob
// file for a table that has none, from no bytes.
function damagedCopy(base, { table = (b) => b, blob } = {}) {
  const root = fs.mkdtempSync(path.join(dir, 'damaged-'));
  fs.writeFileSync(path.join(root, 'T.DB'), table(fs.readFileSync(path.join(dir, `${base}.DB`))));
  const blobFile = path.join(dir, `${base}.MB`);
  const blobBytes = fs.existsSync(blobFile) ? fs.readFileSync(blobFile) : null;
  if (blobBytes || blob) fs.writeFileSync(path.join(root, 'T.MB'), (blob || ((b) => b))(blobBytes || Buffer.alloc(0)));
  return path.join(root, 'T.DB');
}

// The records of a table as read with no blob file beside it.
function withoutBlobFile(base) {
  const root = fs.mkdtempSync(path.join(dir, 'alone-'));
  fs.copyFileSync(path.join(dir, `${base}.DB`), path.join(root, 'T.DB'));
  return readTable(path.join(root, 'T.DB'));
}

// Opens tables one after another in a host process of their own, as a host
// that checks results would; gives each result and the refusals among
// pxlib's messages, which its error handler prints on standard output.
function runHost(tables) {
  const run = spawnSync(process.execPath, [path.join(__dirname, 'open-tables.js'), ...tables],
    { encoding: 'utf8', timeout: 300000 });
  assert.equal(run.status, 0, `${run.signal || ''}\n${run.stdout}\n${run.stderr}`);
  const lines = run.stdout.split('\n');
  return {
    results: JSON.parse(lines.find((line) => line.startsWith('['))),
    refusals: lines.filter((line) => line.startsWith('PXLib: ') && line.includes(' is refused: ')),
  };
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
const FILE_TYPE = 0x04;
const ENCRYPTION = 0x25;
const FILE_VERSION = 0x39;
const KEY = 0x5c;
const FIELDS = 0x78;

describe('damaged tables', () => {
  // Each case edits a copy of types.DB unless it names another fixture.
  const cases = {
    'empty': () => Buffer.alloc(0),
    '10 bytes long': (b) => b.subarray(0, 10),
    'a text file': () => Buffer.from('id;name\n1;Anna\n2;Bo\n'.repeat(20)),
    'file version 2': (b) => edit(b, (c) => { c[FILE_VERSION] = 2; }),
    'file version 255': (b) => edit(b, (c) => { c[FILE_VERSION] = 255; }),
    'file type 9': (b) => edit(b, (c) => { c[FILE_TYPE] = 9; }),
    'a blob file given as the table': () => fs.readFileSync(path.join(dir, 'types.MB')),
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
    // pxlib decrypts the plain blocks with the key into links that lead nowhere.
    'a key on a table that is not encrypted': (b) => edit(b, (c) => c.writeUInt32LE(0x1234, ENCRYPTION)),
    'a protected table with a forged key': ['secret', (b) => edit(b, (c) => c.writeUInt32LE((c.readUInt32LE(KEY) ^ 0x5a5a) >>> 0, KEY))],
    'a protected table with a damaged block': ['secret', (b) => edit(b, (c) => {
      const start = c.readUInt16LE(HEADER_SIZE) + (c.readUInt16LE(FIRST_BLOCK) - 1) * c[BLOCK_SIZE_CODE] * 1024;
      c.fill(0xa5, start, start + c[BLOCK_SIZE_CODE] * 1024);
    })],
    'a block claiming more records than fit': (b) => edit(b, (c) => {
      const blockSize = c[BLOCK_SIZE_CODE] * 1024;
      c.writeInt16LE(blockSize, c.readUInt16LE(HEADER_SIZE) + (c.readUInt16LE(FIRST_BLOCK) - 1) * blockSize + 4);
    }),
  };
  for (const [name, change] of Object.entries(cases)) {
    test(name, () => {
      const [base, damage] = Array.isArray(change) ? change : ['types', change];
      const table = damagedCopy(base, { table: damage });
      const doc = tabulon.PX_new();
      assert.equal(tabulon.PX_open_file(doc, table), -1);
      assert.throws(() => tabulon.PX_get_codepage(doc), /PXDoc header is not initialized/);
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
      // The table opens without the blob file beside it.
      assert.deepEqual(readTable(table), withoutBlobFile(base));
      const sound = openTable(path.join(dir, `${base}.DB`));
      const before = tabulon.PX_retrieve_record(sound, 1);
      assert.equal(tabulon.PX_set_blob_file(sound, table.replace(/DB$/, 'MB')), -1);
      assert.deepEqual(tabulon.PX_retrieve_record(sound, 1), before);
      release(sound);
    });
  }

  test('an empty blob file beside a table without blob fields', () => {
    const table = damagedCopy('dates', { blob: () => Buffer.alloc(0) });
    assert.deepEqual(readTable(table), withoutBlobFile('dates'));
  });
});

describe('blob files cut at the end of a block', () => {
  // A memo stored in a block that the file no longer holds is null; the
  // others read as usual. Each case: fixture, bytes kept, record, memo fields lost.
  const cases = {
    'memo.MB before its last block': ['memo', 8192, 2, [1]],
    'types.MB before its last block': ['types', 16384, 0, [9, 10, 11]],
    'types.MB inside a block before the others': ['types', 7168, 0, [8, 9, 10, 11]],
  };
  for (const [name, [base, size, index, lost]] of Object.entries(cases)) {
    test(name, () => {
      const table = damagedCopy(base, { blob: (b) => b.subarray(0, size) });
      const whole = readTable(path.join(dir, `${base}.DB`));
      const cut = readTable(table);
      for (const field of lost) {
        assert.deepEqual([cut[index][field].isNull, cut[index][field].value], [1, null], `field ${field}`);
        cut[index][field] = whole[index][field];
      }
      assert.deepEqual(cut, whole);
    });
  }
});

describe('blobs that the blob file cannot hold', () => {
  // Reads a table in a process of its own: its records, pxlib's messages
  // (printed on standard output) and the most memory it took.
  function readAlone(table) {
    const reader = `const { readTable } = require(${JSON.stringify(path.join(__dirname, 'helpers.js'))});
      const records = readTable(process.argv[1]);
      console.log(JSON.stringify({ records, maxRSS: process.resourceUsage().maxRSS }));`;
    const run = spawnSync(process.execPath, ['-e', reader, table], { encoding: 'utf8', timeout: 300000 });
    assert.equal(run.status, 0, `${run.signal || ''}\n${run.stderr}`);
    const lines = run.stdout.trim().split('\n');
    return { ...JSON.parse(lines.pop()), messages: lines };
  }

  // The third memo of memo.DB is a 6000-byte blob of its own at 0x2000, the
  // last in memo.MB; each case forges a blob header inside that blob's bytes
  // and points the record at it: [header offset, stated size for the file's
  // length]. A blob that fits reads; one that does not is damaged: null.
  const header = 9;
  const cases = {
    'a header of 0x7FFFFFF0 bytes': [0x2100, () => 0x7ffffff0, false],
    'a blob running 1 byte past the end of the file': [0x3000, (length) => length - 0x3000 - header + 1, false],
    'a blob ending at the end of the file': [0x3000, (length) => length - 0x3000 - header, true],
  };
  for (const [name, [at, size, fits]] of Object.entries(cases)) {
    test(name, () => {
      const pointer = Buffer.from([0xff, 0x20, 0, 0, 0x70, 0x17, 0, 0]);
      const blobBytes = fs.readFileSync(path.join(dir, 'memo.MB'));
      const stated = size(blobBytes.length);
      const table = damagedCopy('memo', {
        table: (b) => edit(b, (c) => {
          const where = c.indexOf(pointer);
          c.writeUInt32LE(at | 0xff, where);
          c.writeUInt32LE(stated, where + 4);
        }),
        blob: (b) => edit(b, (c) => {
          c[at] = 2;
          c.writeUInt16LE(1, at + 1);
          c.writeUInt32LE(stated, at + 3);
        }),
      });
      const { records, maxRSS, messages } = readAlone(table);
      // Read here too, where the memory checks look.
      assert.deepEqual(JSON.parse(JSON.stringify(readTable(table))), records);
      const expected = fits ? Buffer.from(blobBytes.subarray(at + header)).toJSON() : null;
      assert.deepEqual(records[2][1], { isNull: fits ? 0 : 1, type: 12, value: expected });
      assert.deepEqual(records.slice(0, 2), JSON.parse(JSON.stringify(readTable(path.join(dir, 'memo.DB')).slice(0, 2))));
      assert.ok(maxRSS < 500 * 1024, `${maxRSS} KiB`);
      assert.equal(messages.some((m) => m.includes(' runs past the end of the blob file')), !fits, messages.join('\n'));
    });
  }
});

test('a host that checks results reads every sound table and learns why the others are refused', () => {
  const oldVersion = damagedCopy('types', { table: (b) => edit(b, (c) => { c[FILE_VERSION] = 2; }) });
  const empty = damagedCopy('types', { table: () => Buffer.alloc(0) });
  const cutBlob = damagedCopy('memo', { blob: (b) => b.subarray(0, 4000) });
  const memo = path.join(dir, 'memo.DB');
  const types = path.join(dir, 'types.DB');
  const { results, refusals } = runHost([memo, oldVersion, types, empty, cutBlob]);
  assert.deepEqual(results, [
    { result: 0, records: 3 }, { result: -1, records: null }, { result: 0, records: 3 },
    { result: -1, records: null }, { result: 0, records: 3 },
  ]);
  const expected = [`Paradox table ${oldVersion}`, `Paradox table ${empty}`, `Blob file ${cutBlob.replace(/DB$/, 'MB')}`];
  assert.equal(refusals.length, expected.length, refusals.join('\n'));
  refusals.forEach((refusal, i) => assert.ok(refusal.startsWith(`PXLib: ${expected[i]} is refused: `), refusal));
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
