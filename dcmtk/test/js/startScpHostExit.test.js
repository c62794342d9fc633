'use strict';
// Servers end with their host: a host process running a store-only server, a
// Query/Retrieve server or both exits through process.exit(), or through a SIGINT or
// SIGTERM handler that calls it, while a peer is in the middle of a transfer, while
// peers are still setting up their associations, or while a C-MOVE sends to a
// destination that never answers, freezes or is slow; and the README's main job stops
// on Ctrl-C and SIGTERM, saying so once its server has stopped.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon } = require('./helpers/addon');
const { freePort, startPeer } = require('./helpers/peers');
const { run, isListening } = require('./helpers/server');
const { SopClass, newUid, writeInstance } = require('./helpers/fixtures');
const raw = require('./helpers/rawPeer');
const slowPeers = require('./helpers/slowPeers');

const { workDir } = loadAddon();
const repository = path.resolve(__dirname, '../../..');
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// The host: starts one server per request, prints every callback text, and exits
// on "exit" from its standard input or on SIGINT or SIGTERM.
const hostScript = `
  const dcmtk = require(process.argv[1]);
  for (const request of JSON.parse(process.argv[2]))
    dcmtk.startScp(JSON.stringify(request), (t) => process.stdout.write(t + '\\n'));
  const exit = () => process.exit(0);
  process.on('SIGINT', exit);
  process.on('SIGTERM', exit);
  process.stdin.on('data', exit);`;

// Resolves with { code, signal, ms } once child has exited and its output has been
// read to the end, measured from now; null for a child still running after limitMs,
// which is then killed.
function exitOf(child, limitMs) {
  const started = Date.now();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(null); }, limitMs);
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, ms: Date.now() - started });
    });
  });
}

async function waitForListening(ports, child) {
  const deadline = Date.now() + 20000;
  while (!ports.every(isListening)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`not listening on ${ports}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

function filesBelow(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile()).map((f) => path.join(dir, f)).sort();
}

const trigger = {
  'process.exit()': (child) => child.stdin.write('exit\n'),
  SIGINT: (child) => child.kill('SIGINT'),
  SIGTERM: (child) => child.kill('SIGTERM'),
};

const hosts = [
  ['a store-only server', [{ storeOnly: true }]],
  ['a Query/Retrieve server', [{}]],
  ['both servers', [{ storeOnly: true }, {}]],
];

// Starts the host with one server per entry of servers (extra peers admitted) in a
// fresh folder: { child, requests, dir }.
async function startHost(name, servers, peers = []) {
  const dir = fs.mkdtempSync(path.join(workDir, `${name}-`));
  const requests = await Promise.all(servers.map(async (server, i) => {
    const storagePath = path.join(dir, `storage${i}`);
    fs.mkdirSync(storagePath);
    return { source: { aet: 'SCP', ip: '127.0.0.1', port: await freePort() }, storagePath,
      peers: [CLIENT, ...peers], ...server };
  }));
  const child = spawn(process.execPath, ['-e', hostScript, path.join(buildDir, 'dcmtk.node'),
    JSON.stringify(requests)], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdout.resume();
  child.stderr.resume();
  await waitForListening(requests.map((r) => r.source.port), child);
  return { child, requests, dir };
}

// Well within the stop's own limit of 5 s on a loaded machine.
const exitLimitMs = 8000;

describe('a host that exits ends its servers', { concurrency: true }, () => {
  for (const [hostName, servers] of hosts) {
    for (const how of Object.keys(trigger)) {
      it(`${hostName}, ${how}`, async () => {
        const dir = fs.mkdtempSync(path.join(workDir, 'host-'));
        const files = path.join(dir, 'files');
        fs.mkdirSync(files);
        const sent = [1, 2, 3].map((i) => writeInstance(path.join(files, `i${i}.dcm`)).file);
        const requests = await Promise.all(servers.map(async (server, i) => {
          const storagePath = path.join(dir, `storage${i}`);
          fs.mkdirSync(storagePath);
          return { source: { aet: 'SCP', ip: '127.0.0.1', port: await freePort() }, storagePath,
            peers: [CLIENT], ...server };
        }));
        const child = spawn(process.execPath, ['-e', hostScript, path.join(buildDir, 'dcmtk.node'),
          JSON.stringify(requests)], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
        let output = '';
        child.stdout.on('data', (d) => { output += d; });
        child.stderr.resume();
        const stalled = [];
        try {
          await waitForListening(requests.map((r) => r.source.port), child);
          for (const { source } of requests) {
            const r = await run('storescu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(source.port), ...sent]);
            assert.equal(r.code, 0, r.stderr);
            // A peer in the middle of a transfer when the host exits.
            const { connection } = await raw.associate(source.port, { calling: 'CLIENT',
              contexts: [{ id: 1, abstractSyntax: SopClass.CT }] });
            const uids = { sopClass: SopClass.CT, sopInstance: newUid(), study: newUid(), series: newUid() };
            raw.sendStore(connection, { ...uids, data: raw.dataSet(uids, [[0x7fe0, 0x0010, Buffer.alloc(100000, 1)]]),
              sendBytes: 50000 });
            stalled.push(connection);
          }
          await new Promise((r) => setTimeout(r, 300));

          trigger[how](child);
          const exit = await exitOf(child, 10000);
          assert.ok(exit, 'still running 10 s later');
          assert.equal(exit.code, 0);
        } finally {
          for (const connection of stalled) connection.destroy();
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
        }

        for (const [i, request] of requests.entries()) {
          const stored = filesBelow(request.storagePath).filter((f) => !/image\.db/.test(f));
          assert.equal(stored.length, sent.length, `server ${i}: ${stored}`);
          for (const file of stored) assert.equal((await run('dcmdump', ['-q', file])).code, 0, file);
          if (request.storeOnly) {
            const announced = output.split('\n').filter((l) => l.includes('FILE_STORAGE'))
              .map((l) => JSON.parse(l).container.Filepath).filter((f) => f.startsWith(request.storagePath));
            assert.deepEqual(announced.sort(), stored);
          } else {
            const rows = await run('sqlite3', [path.join(request.storagePath, 'image.db'),
              'select PrivateCreator from image']);
            assert.deepEqual(rows.stdout.trim().split('\n').sort(), stored);
          }
        }
      });
    }
  }
});

describe('a host exits at once while peers are still setting up', { concurrency: true }, () => {
  for (const [hostName, servers] of hosts) {
    it(hostName, async () => {
      const { child, requests } = await startHost('setup', servers);
      const slow = requests.flatMap(({ source }) =>
        [slowPeers.trickling(source.port), slowPeers.idle(source.port)]);
      try {
        await new Promise((r) => setTimeout(r, 300));
        child.stdin.write('exit\n');
        const exit = await exitOf(child, 15000);
        assert.ok(exit, 'still running 15 s later');
        assert.equal(exit.code, 0);
        assert.ok(exit.ms < exitLimitMs, `ended after ${exit.ms} ms`);
      } finally {
        for (const peer of slow) peer.destroy();
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
    });
  }
});

// A 40 MB instance, more than the socket buffers between server and destination hold.
const destinations = [
  ['that accepts the connection and never answers', { upstream: false }],
  ['that freezes in the middle of the transfer', { freezeAfter: 1 << 20 }],
  ['behind a link of 1 MB/s', { bytesPerSecond: 1 << 20 }],
];

describe('a host exits at once during a C-MOVE to a destination', { concurrency: true }, () => {
  for (const [name, options] of destinations) {
    it(name, async () => {
      const dir = fs.mkdtempSync(path.join(workDir, 'move-'));
      const { file, studyUid } = writeInstance(path.join(dir, 'big.dcm'), { rows: 2048, columns: 2048, frames: 5 });
      const storescp = options.upstream === false ? null
        : await startPeer('storescp', (port) => ['-od', dir, '-aet', 'DEST', String(port)]);
      const proxy = await slowPeers.destinationProxy({ upstreamPort: storescp && storescp.port, ...options });
      const { child, requests } = await startHost('move', [{}],
        [{ aet: 'DEST', ip: '127.0.0.1', port: proxy.port }]);
      const { port } = requests[0].source;
      let movescu = null;
      try {
        const stored = await run('storescu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port), file]);
        assert.equal(stored.code, 0, stored.stderr);
        movescu = spawn('movescu', ['-S', '-aet', 'CLIENT', '-aec', 'SCP', '-aem', 'DEST',
          '-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${studyUid}`, '127.0.0.1', String(port)],
        { stdio: 'ignore' });
        const underway = options.upstream === false
          ? async () => (await proxy.connections()) > 0
          : async () => proxy.forwarded() >= (1 << 20);
        const deadline = Date.now() + 20000;
        while (!(await underway())) {
          assert.ok(Date.now() < deadline, 'the sub-association never began');
          await new Promise((r) => setTimeout(r, 50));
        }

        child.stdin.write('exit\n');
        const exit = await exitOf(child, 15000);
        assert.ok(exit, 'still running 15 s later');
        assert.equal(exit.code, 0);
        assert.ok(exit.ms < exitLimitMs, `ended after ${exit.ms} ms`);
      } finally {
        if (movescu) movescu.kill('SIGKILL');
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
        proxy.close();
        if (storescp) await storescp.stop();
      }
    });
  }
});

// The main job says it has stopped once its server has: the port is closed by then.
describe('the main job stops on', { concurrency: true }, () => {
  const cases = [['SIGINT', false], ['SIGTERM', false], ['SIGINT', true]];
  for (const [signal, slowPeersSettingUp] of cases) {
    it(`${signal}${slowPeersSettingUp ? ' while peers are still setting up' : ''}`, async () => {
      const dir = fs.mkdtempSync(path.join(workDir, 'main-'));
      const port = await freePort();
      const child = spawn(process.execPath, [path.join(repository, 'scripts/server.js'), String(port)],
        { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      let listeningWhenStopped = null;
      child.stdout.on('data', (d) => {
        output += d;
        if (listeningWhenStopped === null && /stopped/.test(output)) listeningWhenStopped = isListening(port);
      });
      child.stderr.on('data', (d) => { output += d; });
      const slow = [];
      try {
        await waitForListening([port], child);
        if (slowPeersSettingUp) slow.push(slowPeers.trickling(port), slowPeers.idle(port));
        await new Promise((r) => setTimeout(r, 300));
        child.kill(signal);
        const exit = await exitOf(child, 15000);
        assert.ok(exit, 'still running 15 s later');
        assert.equal(exit.code, 0, output);
        assert.ok(exit.ms < exitLimitMs, `ended after ${exit.ms} ms`);
        assert.match(output.trimEnd().split('\n').pop(), /^DCMTK-SCP stopped/);
        assert.equal(listeningWhenStopped, false, 'said it had stopped while still listening');
      } finally {
        for (const peer of slow) peer.destroy();
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
    });
  }
});
