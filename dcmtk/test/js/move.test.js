'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { freePort, startPeer } = require('./helpers/peers');
const { startQrArchive } = require('./helpers/qrArchive');
const { startDimsePeer } = require('./helpers/dimsePeer');
const { attributeOf } = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'MOVESCU', ip: '127.0.0.1', port: 1 };
const STUDY1 = '1.2.826.0.1.3680043.9.7.1';
let archive;
let target;
let destination;
let received;

// storescp receives the moved instances; the archive knows it as DEST and, for moves
// without a destination, as the caller's own AE title.
before(async () => {
  received = fs.mkdtempSync(path.join(workDir, 'received-'));
  destination = await startPeer('storescp', (port) => ['--aetitle', 'DEST', '-od', received, String(port)]);
  archive = await startQrArchive(fs.mkdtempSync(path.join(workDir, 'qr-')), {
    destinations: [{ aet: 'DEST', port: destination.port }, { aet: source.aet, port: destination.port }],
  });
  target = { aet: archive.aet, ip: '127.0.0.1', port: archive.port };
});
after(async () => {
  await archive.stop();
  await destination.stop();
});

const tags = (object) => Object.entries(object).map(([key, value]) => ({ key, value }));
const studyKeys = (studyUid) => tags({ '00080052': 'STUDY', '0020000D': studyUid });
const move = (request) => runJob(dcmtk.moveScu, { source, target, ...request });

// SOP Instance UIDs of what storescp wrote since the last call.
function takeReceived() {
  const uids = fs.readdirSync(received).map((name) => {
    const file = path.join(received, name);
    const uid = attributeOf(file, '0008,0018');
    fs.rmSync(file);
    return uid;
  });
  return uids.sort();
}

test('the study arrives at the destination; the job sends no pending text', async () => {
  const r = await move({ destination: 'DEST', tags: studyKeys(STUDY1) });
  assert.equal(r.raw, '{"code":0,"container":null,"message":"request succeeded","status":"success"}');
  assert.equal(r.pending.length, 0);
  assert.deepEqual(takeReceived(), [`${STUDY1}.1.1`, `${STUDY1}.1.2`, `${STUDY1}.2.1`]);
});

test('without a destination the instances go to the source AE title', async () => {
  const r = await move({ tags: tags({ '00080052': 'SERIES', '0020000D': STUDY1, '0020000E': `${STUDY1}.2` }) });
  assert.equal(r.final.status, 'success', r.final.message);
  assert.deepEqual(takeReceived(), [`${STUDY1}.2.1`]);
});

test('a destination the provider does not know is a failure', async () => {
  const r = await move({ destination: 'NOWHERE', tags: studyKeys(STUDY1) });
  assert.equal(r.final.status, 'failure');
  assert.match(r.final.message,
    /^C-MOVE failed with status 0xa801 \(Refused: ?Move ?Destination ?Unknown\): 0 completed, 0 failed, 0 warning sub-operations$/i);
  assert.deepEqual(takeReceived(), []);
});

test('sub-operations that fail at the destination make the move a failure', async () => {
  const refusing = await startPeer('storescp', (port) => ['--refuse', String(port)]);
  const dir = fs.mkdtempSync(path.join(workDir, 'qr-refused-'));
  const refusedArchive = await startQrArchive(dir, { destinations: [{ aet: 'DEST', port: refusing.port }] });
  try {
    const r = await move({ destination: 'DEST', target: { ...target, port: refusedArchive.port }, tags: studyKeys(STUDY1) });
    assert.equal(r.final.status, 'failure');
    assert.match(r.final.message, /^C-MOVE failed with status 0x[0-9a-f]{4} \([^)]*\): 0 completed, 3 failed, 0 warning sub-operations$/);
  } finally {
    await refusedArchive.stop();
    await refusing.stop();
  }
});

test('request checks and keys come before any network step', async () => {
  const closed = { aet: 'X', ip: '127.0.0.1', port: await freePort() };
  const cases = [
    [{ tags: [] }, 'Tags not set'],
    [{ source: { ...source, port: 0 }, tags: studyKeys(STUDY1) }, 'Source not set'],
    [{ target: { ...target, ip: '' }, tags: studyKeys(STUDY1) }, 'Target not set'],
    [{ target: closed, tags: [{ key: 'zzzz0010', value: '' }] },
      'Invalid tag key "zzzz0010": expected eight hexadecimal digits, group then element'],
    // Sent as UN, the key would be ignored and every study moved.
    [{ tags: studyKeys('1'.repeat(70000)) },
      'Value of key 0020000D too long: 70000 bytes, a UI value holds at most 65534'],
  ];
  for (const [request, message] of cases) {
    const r = await move(request);
    assert.deepEqual(r.final, { code: 2, container: null, message, status: 'failure' });
  }
  assert.deepEqual(takeReceived(), []);
});

test('peers that cannot serve a C-MOVE', async () => {
  const failures = [
    [{ target: { ...target, port: await freePort() } }, 'association negotiation failed'],
    [{ target: { ...target, aet: 'NOSUCHAE' } }, 'association negotiation failed'],
  ];
  // A provider without the study-root model refuses the only context, which the
  // toolkit already reports as a failed negotiation.
  const noStudyRoot = await startQrArchive(fs.mkdtempSync(path.join(workDir, 'qr-qs-')), { args: ['-QS'] });
  failures.push([{ target: { ...target, port: noStudyRoot.port } }, 'association negotiation failed']);
  const aborting = await startDimsePeer({ onMove: (scp) => scp.sendAbort() });
  failures.push([{ target: { aet: 'ANY', ip: '127.0.0.1', port: aborting.port }, netTransferPrefer: '1.2.840.10008.1.2' },
    'sending move request failed']);
  try {
    for (const [request, message] of failures) {
      const r = await move({ destination: 'DEST', tags: studyKeys(STUDY1), ...request });
      assert.deepEqual([r.final.status, r.final.message], ['failure', message]);
    }
  } finally {
    await noStudyRoot.stop();
    aborting.stop();
  }
  assert.deepEqual(takeReceived(), []);
});
