'use strict';
// Servers end with their host: a host process running a store-only server, a
// Query/Retrieve server or both exits through process.exit(), or through a SIGINT or
// SIGTERM handler that calls it, while a peer is in the middle of a transfer; and the
// README's main job stops on Ctrl-C and SIGTERM.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { run, isListening } = require('./helpers/server');
const { SopClass, newUid, writeInstance } = require('./helpers/fixtures');
const raw = require('./helpers/rawPeer');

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

// Resolves with { code, signal, ms } once child exits, measured from now; null for a
// child still running after limitMs, which is then killed.
function exitOf(child, limitMs) {
  const started = Date.now();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(null); }, limitMs);
    child.once('exit', (code, signal) => {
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

describe('the main job stops on', { concurrency: true }, () => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    it(signal, async () => {
      const dir = fs.mkdtempSync(path.join(workDir, 'main-'));
      const port = await freePort();
      const child = spawn(process.execPath, [path.join(repository, 'scripts/server.js'), String(port)],
        { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      try {
        await waitForListening([port], child);
        child.kill(signal);
        const exit = await exitOf(child, 10000);
        assert.ok(exit, 'still running 10 s later');
        assert.equal(exit.code, 0, output);
        assert.match(output.trimEnd().split('\n').pop(), /^DCMTK-SCP stopped/);
      } finally {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
    });
  }
});
