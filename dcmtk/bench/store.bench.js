'use strict';
// Sends the same folders with storeScu and with the toolkit's dcmsend to one storescp
// (which receives and discards) and prints instances per second side by side.
// Usage: node dcmtk/bench/store.bench.js [build folder]   (default: ./build)
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { startPeer } = require('../test/js/helpers/peers');
const { writeInstances } = require('../test/js/helpers/fixtures');

const ROUNDS = 3;

async function makeFolder(root, name, count, options) {
  const dir = path.join(root, name);
  fs.mkdirSync(dir);
  await writeInstances(Array.from({ length: count }, (_, i) => [path.join(dir, `${i}.dcm`), options]));
  return dir;
}

function storeWithAddon(dcmtk, sourcePath, port) {
  return new Promise((resolve, reject) => {
    dcmtk.storeScu(JSON.stringify({
      source: { aet: 'BENCH', ip: '127.0.0.1', port: 1 },
      target: { aet: 'STORESCP', ip: '127.0.0.1', port },
      sourcePath,
    }), (text) => {
      const envelope = JSON.parse(text);
      if (envelope.status === 'success') resolve();
      else reject(new Error(envelope.message));
    });
  });
}

function storeWithDcmsend(sourcePath, port) {
  return new Promise((resolve, reject) => {
    const child = spawn('dcmsend', ['-aet', 'BENCH', '-aec', 'STORESCP', '--scan-directories',
      '--recurse', '127.0.0.1', String(port), sourcePath],
    { env: { ...process.env, TCP_NODELAY: '1' }, stdio: 'ignore' });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`dcmsend exited ${code}`))));
  });
}

// Best of several rounds, in seconds.
async function best(run) {
  let fastest = Infinity;
  for (let i = 0; i < ROUNDS; i++) {
    const start = process.hrtime.bigint();
    await run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return fastest;
}

async function main() {
  if (spawnSync('dcmsend', ['--version']).status !== 0) throw new Error('dcmsend is missing');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'store-bench-'));
  const peer = await startPeer('storescp', (port) => ['--ignore', '--aetitle', 'STORESCP', String(port)]);
  try {
    process.chdir(root);
    const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
    const sets = [
      ['1000 small instances (16x16, 16 bit)', 1000, await makeFolder(root, 'small', 1000, { rows: 16, columns: 16 })],
      ['200 CT-sized instances (512x512, 16 bit)', 200, await makeFolder(root, 'ct', 200, { rows: 512, columns: 512 })],
    ];
    console.log(`storeScu vs dcmsend to storescp on loopback, best of ${ROUNDS} rounds`);
    for (const [label, count, dir] of sets) {
      const addon = count / await best(() => storeWithAddon(dcmtk, dir, peer.port));
      const reference = count / await best(() => storeWithDcmsend(dir, peer.port));
      console.log(`${label}: storeScu ${addon.toFixed(0)}/s, dcmsend ${reference.toFixed(0)}/s, ` +
        `ratio ${(addon / reference).toFixed(2)}`);
    }
  } finally {
    await peer.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

