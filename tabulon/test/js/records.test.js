'use strict';
// PX_retrieve_record: values of every field type, texts, dates and blobs.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { tabulon, makeFixtures, removeFixtures, openTable, release, readRecords, readTable, pattern } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

const values = (record) => record.map((v) => v.value);

describe('field types', () => {
  let records;
  before(() => { records = readTable(path.join(dir, 'types.DB')); });

  test('value objects carry isNull, type and value', () => {
    for (const record of records) {
      assert.equal(record.length, 18);
      for (const v of record) assert.deepEqual(Object.keys(v), ['isNull', 'type', 'value']);
      assert.deepEqual(record.map((v) => v.type), [1, 2, 3, 4, 5, 6, 9, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 7]);
    }
  });

  test('every type converts', () => {
    assert.deepEqual(records[0].map((v) => v.isNull), [...Array(17).fill(0), 1]);
    const [alpha, date, short, long, currency, number, logical, memo, blob, formatted, ole, graphic,
      time, timestamp, autoinc, bcd, bytes, unknown] = values(records[0]);
    assert.deepEqual([alpha, date, short, long, currency, number, logical],
      ['Café €', '2000-01-01', -1, 123456789, 12.5, -3.25, true]);
    assert.deepEqual(memo, pattern(3000, 26, 65));
    assert.deepEqual(blob, pattern(5000, 251));
    assert.deepEqual(formatted, Buffer.from('formatted memo'));
    assert.deepEqual(ole, pattern(700, 13));
    // pxlib takes the first 8 bytes of a graphic blob for a header it leaves out of the length.
    assert.deepEqual(graphic, pattern(600, 7, 1).subarray(0, 592));
    assert.deepEqual([time, timestamp, autoinc, bcd], ['12:34:56', '2000-01-01 12:34:56', 7, '123.45']);
    assert.deepEqual(bytes, Buffer.from([1, 0, 255, 16, 32, 48, 64, 80]));
    assert.equal(unknown, null);
    for (const v of [memo, blob, formatted, ole, graphic, bytes]) assert.ok(Buffer.isBuffer(v));
  });

  test('values flagged null are null whatever the type', () => {
    for (const v of records[1]) {
      assert.ok(v.isNull === 0 || v.isNull === 1);
      if (v.isNull) assert.equal(v.value, null, `type ${v.type}`);
    }
    // pxlib flags 11 of them; the date, time and timestamp it leaves unflagged read as null.
    assert.deepEqual(records[1].filter((v) => v.isNull).map((v) => v.type), [1, 2, 3, 9, 12, 13, 14, 15, 16, 20, 21, 23, 24, 7]);
  });

  test('small and negative values', () => {
    assert.deepEqual(values(records[2]).slice(0, 8),
      ['plain', '0001-01-01', 32767, -1, -0.01, 1e300, false, Buffer.from('tiny')]);
    assert.deepEqual(values(records[2]).slice(12, 16), ['00:00:00', '2000-01-01 00:00:00', 9, '-7.50']);
  });

  test('a record index out of range gives null', () => {
    const doc = openTable(path.join(dir, 'types.DB'));
    for (const index of [3, -1, 2 ** 31 - 1]) assert.equal(tabulon.PX_retrieve_record(doc, index), null);
    release(doc);
  });
});

test('Windows-1252 texts become UTF-8, undefined bytes an empty text', () => {
  const expected = ['Café', '€', '€'.repeat(10), '', '', '', '', '', 'plain ASCII', '\u00a0ÿäöüß„“”™Ÿ'];
  assert.deepEqual(readTable(path.join(dir, 'texts.DB')).map((r) => r[1].value), expected);
});

test('dates, times and timestamps around the edges', () => {
  const rows = readTable(path.join(dir, 'dates.DB')).map((r) => values(r).slice(1));
  assert.deepEqual(rows, [
    ['0001-01-01', '12:34:56', '2000-01-01 00:00:00'],
    ['2000-01-01', '00:00:00', '2000-01-01 12:34:56'],
    ['9999-12-31', '23:59:59', '-001-12-31 12:34:56'],
    [null, null, null], // day 0, 24:00:00, timestamp 0
    [null, null, null], // day -5, -1 ms, timestamp -1
    ['10000-01-01', null, '9999-12-31 23:59:59'],
    ['5879611-07-11', null, null], // the largest day; timestamp +Infinity
    [null, null, null], // timestamp 1e300
  ]);
  // Values that read as null are flagged null, though pxlib flags them present.
  const flags = readTable(path.join(dir, 'dates.DB')).map((r) => r.slice(1).map((v) => v.isNull));
  assert.deepEqual(flags, rows.map((row) => row.map((value) => (value === null ? 1 : 0))));
});

test('a table protected by a password reads as pxlib reads it', () => {
  const records = readTable(path.join(dir, 'secret.DB'));
  assert.deepEqual(records.map((r) => [r[0].value, r[1].value]), Array.from({ length: 300 }, (_, i) => [i, `Käse ${i}`]));
  // pxlib decrypts the blob file that its writer left unencrypted: only the
  // memo kept in the record reads back.
  assert.deepEqual(records.slice(0, 3).map((r) => r[2].value), [Buffer.from('inline'), null, null]);
});

describe('memos and blob files', () => {
  test('memos inline, in a sub-allocated block and in several chunks', () => {
    const memos = readTable(path.join(dir, 'memo.DB')).map((r) => r[1].value);
    assert.deepEqual(memos, [Buffer.from('inline'), Buffer.alloc(800, 'a'), pattern(6000, 26, 97)]);
  });

  test('blob files of exactly 4096 and 8192 bytes', () => {
    assert.equal(fs.statSync(path.join(dir, 'inline.MB')).size, 4096);
    assert.equal(fs.statSync(path.join(dir, 'block.MB')).size, 8192);
    assert.equal(fs.statSync(path.join(dir, 'types.MB')).size % 4096, 0);
    assert.deepEqual(readTable(path.join(dir, 'inline.DB')).map((r) => r[1].value.toString()), ['tiny', 'kept in the record']);
    assert.deepEqual(readTable(path.join(dir, 'block.DB')).map((r) => r[1].value.toString()),
      ['a'.repeat(100), 'b'.repeat(800), 'c'.repeat(1500)]);
  });

  // Without its blob file a memo or BLOb stored there is lost: null, flagged
  // null. Those kept wholly in the record, and those of size 0 (which pxlib
  // reads as null), read as with the blob file. Per table: [record, field] lost.
  describe('without the blob file', () => {
    const lost = { memo: [[1, 1], [2, 1]], types: [[0, 7], [0, 8], [0, 9], [0, 10], [0, 11]] };
    const readings = {
      'none beside the table': (table) => readTable(table),
      'a folder beside the table': (table) => {
        fs.mkdirSync(table.replace(/DB$/, 'MB'));
        return readTable(table);
      },
      'a missing one attached': (table) => {
        const doc = openTable(table);
        try {
          assert.equal(tabulon.PX_set_blob_file(doc, table.replace(/DB$/, 'MB')), -1);
          return readRecords(doc);
        } finally {
          release(doc);
        }
      },
    };
    for (const [name, read] of Object.entries(readings)) {
      test(name, () => {
        for (const [base, fields] of Object.entries(lost)) {
          const root = fs.mkdtempSync(path.join(dir, 'alone-'));
          fs.copyFileSync(path.join(dir, `${base}.DB`), path.join(root, 'T.DB'));
          const records = read(path.join(root, 'T.DB'));
          const whole = readTable(path.join(dir, `${base}.DB`));
          for (const [index, field] of fields) {
            assert.deepEqual([records[index][field].isNull, records[index][field].value], [1, null], `${base} ${index} ${field}`);
            records[index][field] = whole[index][field];
          }
          assert.deepEqual(records, whole, base);
        }
      });
    }
  });
});
