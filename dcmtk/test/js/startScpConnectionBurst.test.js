'use strict';
// The Query/Retrieve server stops after any history of connections: 24 peers connect,
// associate, echo and release in a loop for a moment, then the server is stopped in
// each of the ways a host has (the main job's Ctrl-C, termscu, worker.terminate()),
// round after round. Each server runs on one CPU, where handlers that raced for one
// connection left one of them on the listening socket every few rounds.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon } = require('./helpers/addon');
const { freeLowPort } = require('./helpers/peers');
const { startServer, run, isListening } = require('./helpers/server');
const { outputWithin, exitWithin } = require('./helpers/hostEnd');

const { workDir } = loadAddon();
const repository = path.resolve(__dirname, '../../..');
const rounds = 15;
const burstMs = 500;
// Well within the stop's own limit of 5 s on a loaded machine.
const limitMs = 8000;

// Runs the burst in a process of its own, so that it is not slowed by this one's other
// work: the number of associations that echoed and released.
async function burst(port, { calling, called }) {
  const r = await run(process.execPath, [path.join(__dirname, 'helpers/echoBurst.js'), String(port),
    String(burstMs), calling, called]);
  assert.equal(r.code, 0, r.stderr);
  return Number(r.stdout);
}

async function waitForListening(port, child) {
  const deadline = Date.now() + 20000;
  while (!isListening(port)) {
    assert.ok(child.exitCode === null && Date.now() < deadline, `not listening on ${port}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

function kill(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

// A Worker of this host runs the server; "terminate" on standard input terminates it.
const workerHost = `
  const { Worker } = require('node:worker_threads');
  const [addon, request] = process.argv.slice(1);
  const worker = new Worker(\`require(\${JSON.stringify(addon)}).startScp(\${JSON.stringify(request)}, () => {});\`,
    { eval: true });
  process.stdin.on('data', () => worker.terminate().then(() => process.stdout.write('terminated\\n')));`;

const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// Each way: starts a server on port in dir behind the command prefix oneCpu, and after
// the burst stops it and checks that it ended; peers: the calling and called AE titles
// that the server admits.
const ways = {
  'Ctrl-C to the main job': {
    peers: { calling: 'DCMTK-CLIENT', called: 'DCMTK-SCP' },
    async start(port, dir, oneCpu) {
      const child = spawn(oneCpu[0], [...oneCpu.slice(1), process.execPath,
        path.join(repository, 'scripts/server.js'), String(port)], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      await waitForListening(port, child);
      return {
        async stop() {
          child.kill('SIGINT');
          const exit = await exitWithin(child, 15000);
          assert.ok(exit, `still running 15 s after SIGINT: ${output}`);
          assert.equal(exit.code, 0, output);
          assert.ok(exit.ms < limitMs, `ended ${exit.ms} ms after SIGINT`);
          assert.match(output.trimEnd().split('\n').pop(), /^DCMTK-SCP stopped/);
        },
        end: () => kill(child),
      };
    },
  },
  termscu: {
    peers: { calling: 'CLIENT', called: 'SCP' },
    async start(port, dir, oneCpu) {
      const server = await startServer({ source: { port }, storagePath: dir, peers: [CLIENT] },
        { prefix: oneCpu });
      return {
        async stop() {
          // The server refuses the shutdown association as it takes the request.
          const r = await run('termscu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port)]);
          assert.match(r.stderr, /Association Rejected/, r.stderr);
          const started = Date.now();
          const final = await server.waitFor((m) => m.status !== 'pending' || m.error !== undefined,
            { timeoutMs: 15000 }).catch((e) => e);
          assert.ok(!(final instanceof Error), `no final callback: ${final.message}`);
          assert.ok(Date.now() - started < limitMs, `final callback ${Date.now() - started} ms after termscu`);
          assert.ok(await exitWithin(server.child, 15000), 'the host still runs after the final callback');
        },
        end: () => server.stop(),
      };
    },
  },
  'worker.terminate()': {
    peers: { calling: 'CLIENT', called: 'SCP' },
    async start(port, dir, oneCpu) {
      const request = { source: { aet: 'SCP', ip: '127.0.0.1', port }, storagePath: dir, peers: [CLIENT] };
      const child = spawn(oneCpu[0], [...oneCpu.slice(1), process.execPath, '-e', workerHost,
        path.join(buildDir, 'dcmtk.node'), JSON.stringify(request)], { cwd: dir, stdio: ['pipe', 'pipe', 'pipe'] });
      child.stderr.resume();
      await waitForListening(port, child);
      return {
        async stop() {
          child.stdin.write('terminate\n');
          const ms = await outputWithin(child, (o) => /terminated/.test(o), 15000);
          assert.ok(ms !== null, 'worker.terminate() still unresolved 15 s later');
          assert.ok(ms < limitMs, `worker.terminate() resolved after ${ms} ms`);
        },
        end: () => kill(child),
      };
    },
  },
};

describe('the Query/Retrieve server stops after a burst of associations', { concurrency: true }, () => {
  for (const [i, [name, way]] of Object.entries(ways).entries()) {
    const oneCpu = ['taskset', '-c', String(i % os.availableParallelism())];
    it(name, async () => {
      for (let round = 1; round <= rounds; round++) {
        const dir = fs.mkdtempSync(path.join(workDir, 'burst-'));
        const port = await freeLowPort();
        const server = await way.start(port, dir, oneCpu);
        try {
          const completed = await burst(port, way.peers);
          assert.ok(completed > 0, 'no association completed');
          await server.stop();
        } catch (e) {
          e.message = `round ${round}: ${e.message}`;
          throw e;
        } finally {
          await server.end();
        }
      }
    });
  }
});
