'use strict';
// A Query/Retrieve peer that stops reading in the middle of a C-GET (getscu stopped
// with SIGSTOP while a 40 MB instance is on its way) is dropped once the server's
// sends have made no progress for 30 s, as a peer that stops sending is.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const { writeInstance } = require('./helpers/fixtures');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// The server's established connections: [{ sendQueue, peerPort }].
function serverConnections(port) {
  const connections = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let table = '';
    try { table = fs.readFileSync(file, 'utf8'); } catch { continue; }
    for (const line of table.trim().split('\n').slice(1)) {
      const [, local, remote, state, queues] = line.trim().split(/\s+/);
      if (state !== '01' || parseInt(local.split(':')[1], 16) !== port) continue;
      connections.push({ sendQueue: parseInt(queues.split(':')[0], 16), peerPort: parseInt(remote.split(':')[1], 16) });
    }
  }
  return connections;
}

describe('a peer that stops reading', () => {
  it('is dropped within 40 s in the middle of a C-GET', async () => {
    const dir = fs.mkdtempSync(path.join(workDir, 'stalled-'));
    const storagePath = path.join(dir, 'storage');
    const received = path.join(dir, 'received');
    fs.mkdirSync(storagePath);
    fs.mkdirSync(received);
    const { file, studyUid } = writeInstance(path.join(dir, 'big.dcm'), { rows: 2048, columns: 2048, frames: 5 });
    const server = await startServer({ peers: [CLIENT], storagePath });
    let getscu = null;
    try {
      const stored = await run('storescu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(server.port), file]);
      assert.equal(stored.code, 0, stored.stderr);
      getscu = spawn('getscu', ['-S', '-aet', 'CLIENT', '-aec', 'SCP', '-od', received,
        '-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${studyUid}`, '127.0.0.1', String(server.port)],
      { stdio: 'ignore' });
      // Stopped as soon as the server has data waiting for it.
      let sending;
      const deadline = Date.now() + 20000;
      while (!(sending = serverConnections(server.port).find((c) => c.sendQueue > 0))) {
        assert.ok(getscu.exitCode === null && Date.now() < deadline, 'the C-GET never began sending');
        await new Promise((r) => setTimeout(r, 2));
      }
      getscu.kill('SIGSTOP');
      const stopped = Date.now();

      while (serverConnections(server.port).some((c) => c.peerPort === sending.peerPort)) {
        assert.equal(getscu.exitCode, null, 'getscu ended: the transfer was not cut');
        assert.ok(Date.now() - stopped < 40000, 'still connected 40 s after the peer stopped reading');
        await new Promise((r) => setTimeout(r, 250));
      }
    } finally {
      if (getscu) { getscu.kill('SIGKILL'); getscu.kill('SIGCONT'); }
      await server.stop();
    }
  });
});
