'use strict';
// The functions themselves: exports, argument checks and the handle's life.
const assert = require('node:assert/strict');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');
const { after, before, describe, test } = require('node:test');
const { tabulon, makeFixtures, removeFixtures, openTable, release } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

test('exports the ten functions in order', () => {
  assert.deepEqual(Object.keys(tabulon), [
    'PX_new', 'PX_open_file', 'PX_set_blob_file', 'PX_get_num_fields', 'PX_get_num_records',
    'PX_get_field', 'PX_retrieve_record', 'PX_close', 'PX_delete', 'PX_get_codepage',
  ]);
});

describe('argument checks', () => {
  const messages = {
    PX_open_file: 'Expected (PXDoc, String)',
    PX_set_blob_file: 'Expected (PXDoc, String)',
    PX_get_num_fields: 'Expected (PXDoc)',
    PX_get_num_records: 'Expected (PXDoc)',
    PX_get_field: 'Expected (PXDoc, FieldIndex)',
    PX_retrieve_record: 'Expected (PXDoc, RecordIndex)',
    PX_close: 'Expected (PXDoc)',
    PX_delete: 'Expected (PXDoc)',
    PX_get_codepage: 'Expected (PXDoc)',
  };
  const wrongCalls = {
    PX_open_file: (doc) => [[doc], [doc, 7], [{}, 'x.DB'], ['x.DB', doc]],
    PX_set_blob_file: (doc) => [[doc], [doc, Buffer.from('x.MB')], [null, 'x.MB']],
    PX_get_num_fields: () => [[{}], [42], [null]],
    PX_get_num_records: () => [[undefined], ['doc']],
    PX_get_field: (doc) => [[doc], [doc, '1'], [doc, 1n], [{}, 1]],
    PX_retrieve_record: (doc) => [[doc], [doc, '0'], [doc, null], [[], 0]],
    PX_close: () => [[{}]],
    PX_delete: () => [[0]],
    PX_get_codepage: () => [[Symbol('doc')]],
  };

  for (const [name, message] of Object.entries(messages)) {
    test(`${name} refuses missing and wrong arguments`, () => {
      const doc = tabulon.PX_new();
      for (const args of [[], ...wrongCalls[name](doc)]) {
        assert.throws(() => tabulon[name](...args), { name: 'TypeError', message }, `${name}(${args.length} args)`);
      }
      tabulon.PX_delete(doc);
    });
  }

  test('PX_new ignores its arguments', () => {
    const doc = tabulon.PX_new('anything', 1);
    assert.equal(typeof doc, 'object');
    tabulon.PX_delete(doc);
  });

  test('indexes go through 32-bit integer conversion', () => {
    const doc = openTable(path.join(dir, 'types.DB'));
    assert.equal(tabulon.PX_get_field(doc, 1.9).name, 'date');
    assert.equal(tabulon.PX_get_field(doc, NaN).name, 'alpha');
    assert.equal(tabulon.PX_get_field(doc, 2 ** 32 + 2).name, 'short');
    assert.equal(tabulon.PX_retrieve_record(doc, 2.7)[0].value, 'plain');
    release(doc);
  });
});

describe('document life', () => {
  test('reading records after PX_close throws, counts and fields stay', () => {
    const doc = openTable(path.join(dir, 'types.DB'));
    tabulon.PX_close(doc);
    assert.throws(() => tabulon.PX_retrieve_record(doc, 0), { name: 'Error', message: 'PXDoc is closed' });
    assert.equal(tabulon.PX_get_num_fields(doc), 18);
    assert.equal(tabulon.PX_get_field(doc, 0).name, 'alpha');
    assert.equal(tabulon.PX_get_codepage(doc), 'Windows-1252');
    assert.equal(tabulon.PX_close(doc), null);
    assert.equal(tabulon.PX_delete(doc), null);
  });

  test('every call after PX_delete throws', () => {
    const doc = openTable(path.join(dir, 'memo.DB'));
    assert.equal(tabulon.PX_delete(doc), null);
    const calls = [
      () => tabulon.PX_open_file(doc, path.join(dir, 'memo.DB')),
      () => tabulon.PX_set_blob_file(doc, path.join(dir, 'memo.MB')),
      () => tabulon.PX_get_num_fields(doc),
      () => tabulon.PX_get_num_records(doc),
      () => tabulon.PX_get_field(doc, 0),
      () => tabulon.PX_retrieve_record(doc, 0),
      () => tabulon.PX_close(doc),
      () => tabulon.PX_delete(doc),
      () => tabulon.PX_get_codepage(doc),
    ];
    for (const call of calls) assert.throws(call, { name: 'Error', message: 'PXDoc has been deleted' });
  });

  test('a document opens one table in its life', () => {
    const doc = openTable(path.join(dir, 'types.DB'));
    const memo = path.join(dir, 'memo.DB');
    assert.throws(() => tabulon.PX_open_file(doc, memo), { name: 'Error', message: /^PXDoc already has a table open/ });
    tabulon.PX_close(doc);
    assert.throws(() => tabulon.PX_open_file(doc, memo), { name: 'Error', message: /^PXDoc is closed/ });
    assert.equal(tabulon.PX_get_num_fields(doc), 18);
    tabulon.PX_delete(doc);
    // pxlib's close leaves even an unopened document unable to open a table.
    const unopened = tabulon.PX_new();
    tabulon.PX_close(unopened);
    assert.throws(() => tabulon.PX_open_file(unopened, memo), { name: 'Error', message: /^PXDoc is closed/ });
    tabulon.PX_delete(unopened);
  });

  test('a document without a table', () => {
    const doc = tabulon.PX_new();
    assert.throws(() => tabulon.PX_get_codepage(doc), { name: 'Error', message: 'PXDoc header is not initialized' });
    assert.equal(tabulon.PX_get_num_fields(doc), -1);
    assert.equal(tabulon.PX_get_num_records(doc), -1);
    assert.equal(tabulon.PX_get_field(doc, 0), null);
    assert.equal(tabulon.PX_retrieve_record(doc, 0), null);
    assert.equal(tabulon.PX_set_blob_file(doc, path.join(dir, 'memo.MB')), -1);
    // A failed open leaves the document free for another try.
    assert.notEqual(tabulon.PX_open_file(doc, path.join(dir, 'missing.DB')), 0);
    assert.equal(tabulon.PX_open_file(doc, path.join(dir, 'memo.DB')), 0);
    assert.equal(tabulon.PX_get_num_records(doc), 3);
    release(doc);
  });

  test('dropped handles are released by the garbage collector', async () => {
    v8.setFlagsFromString('--expose-gc');
    const gc = vm.runInNewContext('gc');
    for (let i = 0; i < 50; i++) {
      const doc = openTable(path.join(dir, 'memo.DB'));
      if (i % 2) tabulon.PX_close(doc);
    }
    gc();
    await new Promise((resolve) => setImmediate(resolve));
    gc();
  });
});
