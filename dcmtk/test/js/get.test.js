'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { startQrArchive } = require('./helpers/qrArchive');
const { SopClass, writeInstance, compress, attributeOf, transferSyntaxOf } = require('./helpers/fixtures');
const { startDimsePeer, getSending } = require('./helpers/dimsePeer');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'GETSCU', ip: '127.0.0.1', port: 1 };
const STUDY1 = '1.2.826.0.1.3680043.9.7.1';
let archive;
let target;

before(async () => {
  archive = await startQrArchive(fs.mkdtempSync(path.join(workDir, 'qr-')));
  target = { aet: archive.aet, ip: '127.0.0.1', port: archive.port };
});
after(() => archive.stop());

const tags = (object) => Object.entries(object).map(([key, value]) => ({ key, value }));
const studyKeys = (patientId, studyUid) => tags({ '00080052': 'STUDY', '00100020': patientId, '0020000D': studyUid });
const newFolder = () => fs.mkdtempSync(path.join(workDir, 'get-'));
const get = (request) => runJob(dcmtk.getScu, { source, target, ...request });

// Every file under folder, as paths relative to it.
function filesUnder(folder) {
  return fs.readdirSync(folder, { recursive: true })
    .filter((f) => fs.statSync(path.join(folder, f)).isFile()).sort();
}

const stored = (r) => r.pending.filter((p) => p.message === 'Stored instance to disk');

test('a study arrives as one file per instance in a folder of its study, each one notified', async () => {
  const storagePath = newFolder();
  const r = await get({ storagePath, tags: studyKeys('P1', STUDY1) });
  assert.deepEqual(r.final, { code: 0, container: null, message: 'request succeeded', status: 'success' });
  const expected = [`${STUDY1}.1.1`, `${STUDY1}.1.2`, `${STUDY1}.2.1`];
  assert.deepEqual(r.pending.map((p) => [p.code, p.status, p.message]),
    expected.map(() => [1, 'pending', 'Stored instance to disk']));
  assert.deepEqual(r.pending.map((p) => p.container.SOPInstanceUID).sort(), expected);
  assert.deepEqual(filesUnder(storagePath), expected.map((uid) => path.join(STUDY1, uid)));
  for (const uid of expected) {
    const file = path.join(storagePath, STUDY1, uid);
    assert.equal(attributeOf(file, '0008,0018'), uid);
    // A file with meta header, in the syntax it travelled in.
    assert.equal(transferSyntaxOf(file), '1.2.840.10008.1.2.1');
  }
});

test('an empty storage path means ./data, announced first; missing folders are created', async () => {
  const r = await get({ storagePath: '', tags: studyKeys('P2', '1.2.826.0.1.3680043.9.7.3') });
  assert.equal(r.final.status, 'success', r.final.message);
  assert.deepEqual(r.pending.map((p) => p.message),
    ['storage path not set, defaulting to ./data', 'Stored instance to disk']);
  assert.ok(fs.existsSync(path.join(workDir, 'data', '1.2.826.0.1.3680043.9.7.3', '1.2.826.0.1.3680043.9.7.3.1.1')));

  const nested = path.join(newFolder(), 'a', 'b');
  const again = await get({ storagePath: nested, tags: studyKeys('P2', '1.2.826.0.1.3680043.9.7.3') });
  assert.equal(again.final.status, 'success', again.final.message);
  assert.deepEqual(filesUnder(nested), [path.join('1.2.826.0.1.3680043.9.7.3', '1.2.826.0.1.3680043.9.7.3.1.1')]);
});

test('instances arrive in the preferred compressed syntax when the peer accepts it', async () => {
  const dir = newFolder();
  const plain = writeInstance(path.join(dir, 'plain.dcm'), {
    patientId: 'PJ', patientName: 'JLS^PATIENT', studyUid: '1.2.3.77', seriesUid: '1.2.3.77.1',
    sopInstanceUid: '1.2.3.77.1.1', modality: 'CT', rows: 4, columns: 4,
  }).file;
  const jls = compress(plain, path.join(dir, 'jls.dcm'), 'jpegls');
  const jlsArchive = await startQrArchive(path.join(dir, 'archive'), { instances: [{ file: jls }], args: ['+xt'] });
  try {
    const storagePath = newFolder();
    const r = await get({
      storagePath, target: { ...target, port: jlsArchive.port }, netTransferPrefer: '1.2.840.10008.1.2.4.80',
      tags: studyKeys('PJ', '1.2.3.77'),
    });
    assert.equal(r.final.status, 'success', r.final.message);
    assert.equal(transferSyntaxOf(path.join(storagePath, '1.2.3.77', '1.2.3.77.1.1')), '1.2.840.10008.1.2.4.80');
  } finally {
    await jlsArchive.stop();
  }
});

test('instances whose UIDs are no names are refused while the others still arrive', async () => {
  const instance = (study, sop) => ({
    SOPClassUID: SopClass.CT, SOPInstanceUID: sop, StudyInstanceUID: study, PatientID: 'X',
  });
  const datasets = [
    instance('1.2.5', '..'),
    instance('1.2.5', 'a/b'),
    instance('..', '1.2.5.1'),
    instance('1.2.5', '1.2.5.2'),
    instance('1.2.5/../..', '1.2.5.3'),
    instance('1.2.5', '1.2.5.2'),
    { SOPClassUID: SopClass.CT, SOPInstanceUID: '1.2.5.4', PatientID: 'X' },
  ];
  let scp;
  const onGet = getSending(datasets);
  const peer = await startDimsePeer({ onGet: (s, ...rest) => { scp = s; return onGet(s, ...rest); } });
  const parent = newFolder();
  const storagePath = path.join(parent, 'store');
  try {
    const r = await get({
      storagePath, target: { aet: 'ANY', ip: '127.0.0.1', port: peer.port },
      netTransferPrefer: '1.2.840.10008.1.2', tags: studyKeys('X', '1.2.5'),
    });
    assert.deepEqual(scp.storeStatuses, [0xa700, 0xa700, 0xa700, 0, 0xa700, 0, 0]);
    // The instance sent twice is written and notified twice; one without a study
    // lands in the storage folder itself.
    assert.deepEqual(stored(r).map((p) => p.container.SOPInstanceUID), ['1.2.5.2', '1.2.5.2', '1.2.5.4']);
    assert.deepEqual(filesUnder(parent), [path.join('store', '1.2.5', '1.2.5.2'), path.join('store', '1.2.5.4')].sort());
    assert.equal(r.final.status, 'failure');
    assert.equal(r.final.message, 'C-GET failed with status 0xb000 (Warning: SubOperationsCompleteOneOrMoreFailures): 3 completed, 4 failed, '
      + '0 warning sub-operations; 3 instances stored, 4 refused');
  } finally {
    peer.stop();
  }
});

test('a storage folder that cannot be made: every instance refused, all answered, a failure with counts', async () => {
  const blocker = path.join(newFolder(), 'file');
  fs.writeFileSync(blocker, 'not a folder');
  const r = await get({ storagePath: blocker, tags: studyKeys('P1', STUDY1) });
  assert.equal(stored(r).length, 0);
  assert.equal(r.final.status, 'failure');
  assert.match(r.final.message, /^C-GET failed with status 0x[0-9a-f]{4} \([^)]*\): 0 completed, 3 failed, 0 warning sub-operations; 0 instances stored, 3 refused$/);
  assert.equal(fs.readFileSync(blocker, 'utf8'), 'not a folder');
});

test('a peer that aborts after some instances: those files stay', async () => {
  const datasets = ['1.2.6.1', '1.2.6.2'].map((sop) => ({
    SOPClassUID: SopClass.CT, SOPInstanceUID: sop, StudyInstanceUID: '1.2.6', PatientID: 'X',
  }));
  const peer = await startDimsePeer({ onGet: getSending(datasets, { abort: true }) });
  const storagePath = newFolder();
  try {
    const r = await get({
      storagePath, target: { aet: 'ANY', ip: '127.0.0.1', port: peer.port },
      netTransferPrefer: '1.2.840.10008.1.2', tags: studyKeys('X', '1.2.6'),
    });
    assert.equal(stored(r).length, 2);
    assert.equal(r.final.status, 'failure');
    assert.match(r.final.message, /^C-Get request failed/);
    assert.deepEqual(filesUnder(storagePath), [path.join('1.2.6', '1.2.6.1'), path.join('1.2.6', '1.2.6.2')]);
  } finally {
    peer.stop();
  }
});

test('request checks, bad keys and peers that cannot serve a C-GET', async () => {
  const storagePath = newFolder();
  const checks = [
    [{ tags: [] }, 'Tags not set'],
    [{ source: {}, tags: studyKeys('P1', STUDY1) }, 'Source not set'],
    [{ target: {}, tags: studyKeys('P1', STUDY1) }, 'Target not set'],
    // Sent as UN, the key would be ignored and the patient's every study retrieved.
    [{ tags: studyKeys('P1', '1'.repeat(70000)) },
      'Value of key 0020000D too long: 70000 bytes, a UI value holds at most 65534'],
  ];
  for (const [request, message] of checks) {
    const r = await get({ storagePath, ...request });
    assert.deepEqual([r.pending.length, r.final.message], [0, message]);
  }

  // The default path is announced before the keys are read; no association follows.
  const badKey = await get({ storagePath: '', target: { ...target, port: await freePort() },
    tags: [{ key: '0008052', value: 'STUDY' }] });
  assert.deepEqual(badKey.pending.map((p) => p.message), ['storage path not set, defaulting to ./data']);
  assert.equal(badKey.final.message,
    'Invalid tag key "0008052": expected eight hexadecimal digits, group then element');

  const closed = await get({ storagePath, target: { ...target, port: await freePort() }, tags: studyKeys('P1', STUDY1) });
  assert.match(closed.final.message, /^Could not negotiate association: .*Connection refused/);
  const rejected = await get({ storagePath, target: { ...target, aet: 'NOSUCHAE' }, tags: studyKeys('P1', STUDY1) });
  assert.match(rejected.final.message, /^Could not negotiate association: /);

  const noGet = await startQrArchive(newFolder(), { args: ['--disable-get'] });
  try {
    const r = await get({ storagePath, target: { ...target, port: noGet.port }, tags: studyKeys('P1', STUDY1) });
    assert.equal(r.final.message, 'No adequate Presentation Contexts for sending C-GET');
  } finally {
    await noGet.stop();
  }
  assert.deepEqual(filesUnder(storagePath), []);
});
