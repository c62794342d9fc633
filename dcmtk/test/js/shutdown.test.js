'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { once } = require('node:events');
const { loadAddon, runJob } = require('./helpers/addon');
const { freePort, startPeer } = require('./helpers/peers');
const { startDcmqrscp } = require('./helpers/dcmqrscp');
const { startDimsePeer } = require('./helpers/dimsePeer');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'SHUTDOWNSCU', ip: '127.0.0.1', port: 1 };
const shutdown = (target) => runJob(dcmtk.shutdownScu, { source, target });
const stages = (r) => r.pending.map((p) => p.message.split(':')[0]);
const SHUTDOWN_CLASS = '1.2.276.0.7230010.3.4.1915765545.18030.917282194.0';

function exited(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return Promise.race([once(child, 'exit').then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), ms))]);
}

test('identity checks come first and send nothing', async () => {
  const cases = [
    [{}, 'Source not set'],
    [{ source }, 'Target not set'],
    [{ source, target: { aet: 'QRSCP', ip: '', port: 104 } }, 'Target not set'],
  ];
  for (const [request, message] of cases) {
    const r = await runJob(dcmtk.shutdownScu, request);
    assert.equal(r.pending.length, 0);
    assert.deepEqual(r.final, { code: 2, container: null, message, status: 'failure' });
  }
});

test('nobody listening: the association request fails', async () => {
  const r = await shutdown({ aet: 'QRSCP', ip: '127.0.0.1', port: await freePort() });
  assert.deepEqual(stages(r), ['Request Parameters', 'Requesting Association']);
  assert.match(r.final.message, /^Association Request failed: /);
});

test('dcmqrscp with shutdown allowed refuses the association and stops', async () => {
  const dir = fs.mkdtempSync(path.join(workDir, 'qr-'));
  const qr = await startDcmqrscp(dir, { args: ['--allow-shutdown'] });
  try {
    const r = await shutdown({ aet: qr.aet, ip: '127.0.0.1', port: qr.port });
    assert.deepEqual(stages(r), ['Request Parameters', 'Requesting Association']);
    assert.match(r.pending[0].message, new RegExp(SHUTDOWN_CLASS.replaceAll('.', '\\.')));
    assert.equal(r.final.status, 'failure');
    assert.match(r.final.message, /^Association Rejected: /);
    assert.match(r.final.message, /Result: +Rejected Permanent/);
    assert.ok(await exited(qr.child, 10000), 'dcmqrscp still runs');
  } finally {
    await qr.stop();
  }
});

test('a peer that does not take the shutdown class keeps running, and that is no success', async () => {
  const dir = fs.mkdtempSync(path.join(workDir, 'qr-'));
  const peers = [
    await startDcmqrscp(dir),
    await startPeer('storescp', (port) => ['--aetitle', 'QRSCP', String(port)]),
  ];
  try {
    for (const peer of peers) {
      const target = { aet: 'QRSCP', ip: '127.0.0.1', port: peer.port };
      const r = await shutdown(target);
      assert.deepEqual(stages(r), ['Request Parameters', 'Requesting Association',
        'Association Parameters Negotiated']);
      assert.deepEqual(r.final, { code: 2, container: null,
        message: 'No Acceptable Presentation Contexts', status: 'failure' });
      assert.equal(await exited(peer.child, 500), false);
      const echo = await runJob(dcmtk.echoScu, { source, target });
      assert.equal(echo.final.status, 'success', peer.output());
    }
  } finally {
    for (const peer of peers) await peer.stop();
  }
});

test('a peer that accepts the shutdown class: three pending texts and success', async () => {
  let requests = 0;
  const peer = await startDimsePeer({ onEcho: () => { requests++; }, onStore: () => { requests++; } });
  try {
    const r = await shutdown({ aet: 'ANY', ip: '127.0.0.1', port: peer.port });
    assert.deepEqual(stages(r), ['Request Parameters', 'Requesting Association',
      'Association Parameters Negotiated']);
    assert.equal(r.raw, '{"code":0,"container":null,"message":"request succeeded","status":"success"}');
    assert.equal(requests, 0);
  } finally {
    peer.stop();
  }
});
