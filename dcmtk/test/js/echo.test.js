'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { freePort, startPeer } = require('./helpers/peers');
const { startDimsePeer, echoStatus, Status } = require('./helpers/dimsePeer');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'ECHOSCU', ip: '127.0.0.1', port: 1 };
const echo = (target) => runJob(dcmtk.echoScu, { source, target });
const pendingMessages = (r) => r.pending.map((p) => p.message.split(':')[0]);

test('a successful echo sends exactly three pending texts, then success', async () => {
  const peer = await startPeer('storescp', (port) => ['--aetitle', 'SCP', String(port)]);
  try {
    const r = await echo({ aet: 'SCP', ip: '127.0.0.1', port: peer.port });
    assert.deepEqual(pendingMessages(r), [
      'Request Parameters', 'Requesting Association', 'Association Parameters Negotiated']);
    for (const p of r.pending) {
      assert.equal(p.code, 1);
      assert.equal(p.container, null);
    }
    assert.equal(r.raw, '{"code":0,"container":null,"message":"request succeeded","status":"success"}');
  } finally {
    await peer.stop();
  }
});

test('identity checks come first and send nothing', async () => {
  const cases = [
    [{}, 'Source not set'],
    [{ source }, 'Target not set'],
    [{ source: { ...source, port: 'abc' }, target: source }, 'Source not set'],
    [{ source, target: { aet: '', ip: '127.0.0.1', port: 104 } }, 'Target not set'],
  ];
  for (const [request, message] of cases) {
    const r = await runJob(dcmtk.echoScu, request);
    assert.equal(r.pending.length, 0);
    assert.deepEqual(r.final, { code: 2, container: null, message, status: 'failure' });
  }
});

test('a closed port fails the association request', async () => {
  const r = await echo({ aet: 'SCP', ip: '127.0.0.1', port: await freePort() });
  assert.equal(r.pending.length, 2);
  assert.match(r.final.message, /^Association Request failed: /);
});

test('a peer that rejects the association', async () => {
  const peer = await startPeer('storescp', (port) => ['--refuse', String(port)]);
  try {
    const r = await echo({ aet: 'SCP', ip: '127.0.0.1', port: peer.port });
    assert.equal(r.pending.length, 2);
    assert.match(r.final.message, /^Association Rejected: /);
    assert.match(r.final.message, /Result: +Rejected Permanent/);
  } finally {
    await peer.stop();
  }
});

test('a peer that accepts no Verification context', async () => {
  const config = path.join(workDir, 'no-echo.cfg');
  fs.writeFileSync(config, [
    '[[TransferSyntaxes]]', '[Uncompressed]', 'TransferSyntax1 = 1.2.840.10008.1.2', '',
    '[[PresentationContexts]]', '[OnlyCT]', 'PresentationContext1 = CTImageStorage\\Uncompressed', '',
    '[[Profiles]]', '[NoEcho]', 'PresentationContexts = OnlyCT', '',
  ].join('\n'));
  const peer = await startPeer('storescp', (port) => ['-xf', config, 'NoEcho', String(port)]);
  try {
    const r = await echo({ aet: 'SCP', ip: '127.0.0.1', port: peer.port });
    assert.equal(r.pending.length, 3);
    assert.equal(r.final.message, 'No Acceptable Presentation Contexts');
  } finally {
    await peer.stop();
  }
});

test('an echo that is not answered with success is a failure', async () => {
  const cases = [
    [echoStatus(Status.ProcessingFailure), /^C-ECHO failed with status 0x0110/],
    [(scp) => scp.sendAbort(), /^C-ECHO failed: the peer aborted the association/],
    [(scp) => scp.sendAssociationReleaseRequest(), /^C-ECHO failed: the peer requested release/],
  ];
  for (const [onEcho, expected] of cases) {
    const peer = await startDimsePeer({ onEcho });
    try {
      const r = await echo({ aet: 'SCP', ip: '127.0.0.1', port: peer.port });
      assert.equal(r.pending.length, 3, expected.source);
      assert.equal(r.final.status, 'failure');
      assert.match(r.final.message, expected);
    } finally {
      peer.stop();
    }
  }
});
