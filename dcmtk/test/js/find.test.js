'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { startQrArchive } = require('./helpers/qrArchive');
const { startDimsePeer, findAnswers, Status } = require('./helpers/dimsePeer');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'FINDSCU', ip: '127.0.0.1', port: 1 };
let archive;
let target;

before(async () => {
  archive = await startQrArchive(fs.mkdtempSync(path.join(workDir, 'qr-')));
  target = { aet: archive.aet, ip: '127.0.0.1', port: archive.port };
});
after(() => archive.stop());

const tags = (object) => Object.entries(object).map(([key, value]) => ({ key, value }));
const find = (keys, extra = {}) => runJob(dcmtk.findScu, { source, target, tags: tags(keys), ...extra });

// The result array of a successful find, in a stable order.
function results(r, sortKey = '0020000D') {
  assert.equal(r.final.status, 'success', r.final.message);
  assert.equal(r.pending.length, 0);
  assert.equal(typeof r.final.container, 'string');
  const array = JSON.parse(r.final.container);
  const key = (o) => (o[sortKey] && o[sortKey].Value ? o[sortKey].Value[0] : '');
  return array.sort((a, b) => key(a).localeCompare(key(b)));
}

const text = (o, tag) => o[tag].Value[0];
const name = (o) => o['00100010'].Value[0].Alphabetic;

test('a study query returns every study in DICOM JSON form, texts in UTF-8', async () => {
  const studies = results(await find({
    '00080052': 'STUDY', '0020000D': '', '00100010': '', '00100020': '', '00080020': '',
    '00081030': '', '00200010': '',
  }));
  assert.equal(studies.length, 4);
  assert.deepEqual(studies[0], {
    '00080020': { vr: 'DA', Value: ['20240105'] },
    '00080052': { vr: 'CS', Value: ['STUDY'] },
    '00081030': { vr: 'LO', Value: ['CHEST'] },
    '00100010': { vr: 'PN', Value: [{ Alphabetic: 'DOE^JOHN' }] },
    '00100020': { vr: 'LO', Value: ['P1'] },
    '00200010': { vr: 'SH', Value: ['S1'] },
    '0020000D': { vr: 'UI', Value: ['1.2.826.0.1.3680043.9.7.1'] },
  });
  // ISO_IR 100 in the response: converted by the toolkit.
  assert.equal(name(studies[2]), 'MÜLLER^JÖRG');
  assert.equal(text(studies[2], '00081030'), 'KÖRPER');
  // No character set anywhere: bytes above 0x7f read as ISO 8859-1.
  assert.equal(name(studies[3]), 'GARCÍA^ANA');
});

test('the container is the compact array text, members in byte order', async () => {
  const r = await find({ '00100020': 'P1', '00080052': 'STUDY', '00080050': '', '0020000D': '1.2.826.0.1.3680043.9.7.1' });
  assert.equal(r.final.container,
    '[{"00080050":{"Value":[],"vr":"SH"},"00080052":{"Value":["STUDY"],"vr":"CS"},"00100020":{"Value":["P1"],"vr":"LO"},'
    + '"0020000D":{"Value":["1.2.826.0.1.3680043.9.7.1"],"vr":"UI"}}]');
});

test('the request character set applies to responses that declare none', async () => {
  const studies = results(await find(
    { '00080052': 'STUDY', '0020000D': '', '00100010': '' }, { charset: 'ISO_IR 144' }));
  assert.equal(name(studies[2]), 'MÜLLER^JÖRG');  // declares ISO_IR 100 itself
  assert.equal(name(studies[3]), 'GARCЭA^ANA');  // 0xCD in ISO 8859-5
});

test('exact, wildcard and range keys select studies', async () => {
  const uids = async (keys) => results(await find({ '00080052': 'STUDY', '0020000D': '', ...keys }))
    .map((o) => text(o, '0020000D').split('.').pop());
  assert.deepEqual(await uids({ '00100020': 'P2' }), ['3']);
  assert.deepEqual(await uids({ '00100010': 'DOE*' }), ['1', '2']);
  assert.deepEqual(await uids({ '00080020': '20240101-' }), ['1', '3']);
  assert.deepEqual(await uids({ '00100020': 'P1', '00080020': '-20231231' }), ['2']);
});

test('series and image levels', async () => {
  const study = '1.2.826.0.1.3680043.9.7.1';
  const series = results(await find({
    '00080052': 'SERIES', '0020000D': study, '0020000E': '', '00080060': '', '00200011': '',
  }), '0020000E');
  assert.deepEqual(series.map((o) => [text(o, '0020000E'), text(o, '00080060'), text(o, '00200011')]), [
    [`${study}.1`, 'CT', 1], [`${study}.2`, 'CT', 2]]);
  assert.deepEqual(series[0]['00200011'], { vr: 'IS', Value: [1] });

  const images = results(await find({
    '00080052': 'IMAGE', '0020000D': study, '0020000E': `${study}.1`, '00080018': '', '00200013': '',
  }), '00080018');
  assert.deepEqual(images.map((o) => text(o, '00200013')), [1, 2]);
});

test('a query without matches succeeds with a null container', async () => {
  const r = await find({ '00080052': 'STUDY', '00100020': 'NOBODY', '0020000D': '' });
  assert.equal(r.raw, '{"code":0,"container":null,"message":"request succeeded","status":"success"}');
});

test('request checks come first, in order, and open no association', async () => {
  const closed = { aet: 'NONE', ip: '127.0.0.1', port: await freePort() };
  const cases = [
    [{ source: {}, target, tags: [] }, 'Tags not set'],
    [{ source, target, tags: null }, 'Tags not set'],
    [{ source: { aet: 'A', ip: '127.0.0.1' }, target, tags: tags({ '00100010': '' }) }, 'Source not set'],
    [{ source, target: { ...target, aet: '' }, tags: tags({ '00100010': '' }) }, 'Target not set'],
    // A 16-bit port field would quietly reach another port.
    [{ source, target: { ...target, port: 65536 + target.port }, tags: tags({ '00100010': '' }) },
      'Target port out of range'],
    // Against a closed port: a message other than a connection failure shows that
    // nothing was attempted.
    [{ source, target: closed, tags: [{ key: 'abc', value: '' }] },
      'Invalid tag key "abc": expected eight hexadecimal digits, group then element'],
    [{ source, target: closed, tags: tags({ '00080052': 'STUDY', '0010001': 'X' }) },
      'Invalid tag key "0010001": expected eight hexadecimal digits, group then element'],
    [{ source, target: closed, tags: '00100010' },
      'Invalid tag key "": expected eight hexadecimal digits, group then element'],
    // Sent as UN, the key would be ignored and every study would match.
    [{ source, target, tags: tags({ '00080052': 'STUDY', '0020000D': '', '00100010': 'Z'.repeat(65536) }) },
      'Value of key 00100010 too long: 65536 bytes, a PN value holds at most 65534'],
  ];
  for (const [request, message] of cases) {
    const r = await runJob(dcmtk.findScu, request);
    assert.deepEqual(r.final, { code: 2, container: null, message, status: 'failure' });
  }
  const r = await runJob(dcmtk.findScu, { source, target: closed, tags: tags({ ffffffff: 'x' }) });
  assert.match(r.final.message, /^Bad override key "\?\?\?\?,\?\?\?\?=x": /);
});

test('peers that cannot be queried', async () => {
  const wrongTitle = await find({ '00080052': 'STUDY' }, { target: { ...target, aet: 'NOSUCHAE' } });
  assert.equal(wrongTitle.final.status, 'failure');
  assert.match(wrongTitle.final.message, /Association Rejected/);

  const closed = await find({ '00080052': 'STUDY' }, { target: { ...target, port: await freePort() } });
  assert.equal(closed.final.status, 'failure');
  assert.match(closed.final.message, /Connection refused|TCP Initialization Error/);
});

test('a C-FIND that ends with a failure status or breaks off is a failure', async () => {
  const match = { PatientName: 'A^B', StudyInstanceUID: '1.2.3' };
  const cases = [
    [findAnswers([match]), null],
    [findAnswers([match, match], { status: Status.ProcessingFailure }),
      /^C-FIND failed with status 0x0110 \(/],
    [findAnswers([match], { status: 0xa700 }), /^C-FIND failed with status 0xa700 \(Refused: ?Out ?Of ?Resources\)$/i],
    [findAnswers([match], { abort: true }), /^C-FIND broken off after 1 responses: /],
  ];
  for (const [onFind, expected] of cases) {
    const peer = await startDimsePeer({ onFind });
    try {
      const r = await find({ '00080052': 'STUDY', '00100010': '', '0020000D': '' },
        { target: { aet: 'ANY', ip: '127.0.0.1', port: peer.port }, netTransferPrefer: '1.2.840.10008.1.2' });
      if (expected === null) {
        assert.equal(name(results(r)[0]), 'A^B');
      } else {
        assert.deepEqual([r.final.status, r.final.container], ['failure', null]);
        assert.match(r.final.message, expected);
      }
    } finally {
      peer.stop();
    }
  }
});

test('the proposal follows the preferred syntax as the toolkit\'s findscu makes it', async () => {
  const peer = await startDimsePeer({ onFind: findAnswers([]) });
  try {
    const cases = [
      ['', []],
      ['1.2.840.10008.1.2', ['-xi']],
      ['1.2.840.10008.1.2.1', ['-xe']],
      ['1.2.840.10008.1.2.2', ['-xb']],
      ['1.2.840.10008.1.2.1.99', ['-xd']],
      ['1.2.840.10008.1.2.4.50', []],
    ];
    for (const [netTransferPrefer, options] of cases) {
      const r = await find({ '00080052': 'STUDY' },
        { target: { aet: 'ANY', ip: '127.0.0.1', port: peer.port }, netTransferPrefer });
      assert.equal(r.final.status, 'success', r.final.message);
      // The peer runs in this process: findscu must not block it.
      await promisify(execFile)('findscu', [...options, '-S', '-k', '0008,0052=STUDY', '127.0.0.1', String(peer.port)]);
      const [ours, toolkits] = peer.proposals.splice(0);
      assert.deepEqual(ours, toolkits, netTransferPrefer);
    }
  } finally {
    peer.stop();
  }
});
