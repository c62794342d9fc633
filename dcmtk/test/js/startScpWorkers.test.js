'use strict';
// Servers in a worker_threads Worker end with the Worker's environment: process.exit()
// inside the Worker ends the Worker and leaves the main thread running; the main
// thread's process.exit() ends the whole process; worker.terminate() resolves. Each
// within a few seconds, with a store-only and with a Query/Retrieve server.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { isListening } = require('./helpers/server');
const { outputWithin, exitWithin } = require('./helpers/hostEnd');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// The host: loads the add-on on its main thread too, runs the server in a Worker and
// reports on standard output; its standard input says what ends what.
const hostScript = `
  const { Worker } = require('node:worker_threads');
  const [addon, request] = process.argv.slice(1);
  require(addon);
  const worker = new Worker(\`
    const { parentPort } = require('node:worker_threads');
    require(\${JSON.stringify(addon)}).startScp(\${JSON.stringify(request)}, () => {});
    parentPort.on('message', () => process.exit(0));\`, { eval: true });
  worker.on('exit', (code) => process.stdout.write('worker ended ' + code + '\\n'));
  process.stdin.on('data', (d) => {
    const what = String(d).trim();
    if (what === 'worker exits') worker.postMessage('exit');
    if (what === 'main exits') process.exit(0);
    if (what === 'terminate') worker.terminate().then(() => process.stdout.write('terminated\\n'));
  });`;

// Well within the stop's own limit of 5 s on a loaded machine.
const limitMs = 8000;

const servers = [['a store-only server', { storeOnly: true }], ['a Query/Retrieve server', {}]];

const endings = {
  // The Worker ends; the main thread goes on until told to exit.
  'process.exit() in the Worker': async (child) => {
    child.stdin.write('worker exits\n');
    const ms = await outputWithin(child, (o) => /worker ended/.test(o), 15000);
    assert.ok(ms !== null && ms < limitMs, `Worker ended after ${ms} ms`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(child.exitCode, null, 'the main process ended with its Worker');
    child.stdin.write('main exits\n');
    const exit = await exitWithin(child, 15000);
    assert.deepEqual(exit && [exit.code, exit.signal], [0, null]);
  },
  'process.exit() on the main thread': async (child) => {
    child.stdin.write('main exits\n');
    const exit = await exitWithin(child, 15000);
    assert.ok(exit, 'still running 15 s later');
    assert.deepEqual([exit.code, exit.signal], [0, null]);
    assert.ok(exit.ms < limitMs, `ended after ${exit.ms} ms`);
  },
  'worker.terminate()': async (child) => {
    child.stdin.write('terminate\n');
    const ms = await outputWithin(child, (o) => /terminated/.test(o), 15000);
    assert.ok(ms !== null && ms < limitMs, `terminate() resolved after ${ms} ms`);
    child.stdin.write('main exits\n');
    const exit = await exitWithin(child, 15000);
    assert.deepEqual(exit && [exit.code, exit.signal], [0, null]);
  },
};

describe('a server in a Worker', { concurrency: true }, () => {
  for (const [serverName, server] of servers) {
    for (const [ending, check] of Object.entries(endings)) {
      it(`${serverName}, ${ending}`, async () => {
        const storagePath = fs.mkdtempSync(path.join(workDir, 'worker-'));
        const port = await freePort();
        const request = { source: { aet: 'SCP', ip: '127.0.0.1', port }, storagePath, peers: [CLIENT], ...server };
        const child = spawn(process.execPath, ['-e', hostScript, path.join(buildDir, 'dcmtk.node'),
          JSON.stringify(request)], { cwd: storagePath, stdio: ['pipe', 'pipe', 'pipe'] });
        child.stderr.resume();
        try {
          const deadline = Date.now() + 20000;
          while (!isListening(port)) {
            assert.ok(child.exitCode === null && Date.now() < deadline, `not listening on ${port}`);
            await new Promise((r) => setTimeout(r, 25));
          }
          await check(child);
        } finally {
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
        }
      });
    }
  }
});
