'use strict';
// Peers that never finish setting up their association, an idle connection and one
// that trickles its A-ASSOCIATE-RQ a byte at a time, are dropped 30 s after they
// connect. The Query/Retrieve server admits other peers meanwhile; the store-only
// server, which serves one association at a time, admits them once the slow peer is
// gone. A shutdown request closes them at once, and the server ends without waiting
// for them. (A host that exits meanwhile: startScpHostExit.)
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const slowPeers = require('./helpers/slowPeers');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// [name, request, slow peers, limit for the admitted peer's echo]
const cases = [
  ['store-only server, a trickling peer', { storeOnly: true }, ['trickling'], 40000],
  ['store-only server, an idle peer', { storeOnly: true }, ['idle'], 40000],
  ['Query/Retrieve server, trickling and idle peers', {}, ['trickling', 'idle', 'trickling'], 10000],
];

describe('a peer slow to set up its association', { concurrency: true }, () => {
  for (const [name, request, kinds, echoLimitMs] of cases) {
    it(name, async () => {
      const storagePath = fs.mkdtempSync(path.join(workDir, 'setup-'));
      const server = await startServer({ peers: [CLIENT], storagePath, ...request });
      const slow = kinds.map((kind) => slowPeers[kind](server.port));
      try {
        await new Promise((r) => setTimeout(r, 300));
        const started = Date.now();
        const echo = await run('echoscu', ['-aet', 'CLIENT', '-aec', 'SCP', '-ta', '60',
          '127.0.0.1', String(server.port)]);
        const echoMs = Date.now() - started;
        assert.equal(echo.code, 0, echo.stderr);
        assert.ok(echoMs < echoLimitMs, `echo took ${echoMs} ms`);
        for (const [i, peer] of slow.entries()) {
          const closedMs = await peer.closedAfter(45000);
          assert.ok(closedMs !== null && closedMs < 40000, `${kinds[i]} peer closed after ${closedMs} ms`);
        }
      } finally {
        for (const peer of slow) peer.destroy();
        await server.stop();
      }
    });
  }
});

describe('a shutdown request while peers are still setting up', () => {
  it('closes their connections at once and ends the server', async (t) => {
    const storagePath = fs.mkdtempSync(path.join(workDir, 'shutdown-'));
    const server = await startServer({ peers: [CLIENT], storagePath });
    const kinds = ['idle', 'trickling', 'idle', 'trickling'];
    const connected = Date.now();
    const slow = kinds.map((kind) => slowPeers[kind](server.port));
    try {
      await new Promise((r) => setTimeout(r, 300));
      const shutdown = await run('termscu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(server.port)]);
      // The server refuses the shutdown association as it takes the request.
      assert.match(shutdown.stderr, /Association Rejected/);
      const started = Date.now();
      // A peer that comes meanwhile is not served, nor kept waiting until the others leave.
      const echo = run('echoscu', ['-aet', 'CLIENT', '-aec', 'SCP', '-ta', '60', '127.0.0.1', String(server.port)])
        .then((r) => ({ ...r, ms: Date.now() - started }));
      const final = await server.final();
      const finalMs = Date.now() - started;
      assert.equal(final.status, 'success', JSON.stringify(final));
      // Well within the 5 s that the stop allows, on a loaded machine.
      assert.ok(finalMs < 8000, `final callback ${finalMs} ms after the shutdown request`);
      const { ms: echoMs } = await echo;
      t.diagnostic(`final callback ${finalMs} ms, echoscu ended ${echoMs} ms after the shutdown request`);
      assert.ok(echoMs < 8000, `echoscu ended ${echoMs} ms after the shutdown request`);
      for (const [i, peer] of slow.entries()) {
        const closedMs = await peer.closedAfter(45000);
        assert.ok(closedMs !== null && closedMs - (started - connected) < 8000,
          `${kinds[i]} peer closed ${closedMs} ms after connecting`);
      }
    } finally {
      for (const peer of slow) peer.destroy();
      await server.stop();
    }
  });
});
