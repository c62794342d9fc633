'use strict';
// Runs the same study query 200 times against one dcmqrscp, with the toolkit's
// findscu (one process per query) and with findScu, and prints both medians and
// their ratio (findScu / findscu). Both run with Nagle's algorithm off (TCP_NODELAY=1).
// Usage: node dcmtk/bench/find.bench.js [build folder]   (default: ./build)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { startQrArchive } = require('../test/js/helpers/qrArchive');

const QUERIES = 200;
const KEYS = { '00080052': 'STUDY', '0020000D': '', '00100010': '', '00100020': '', '00080020': '' };

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function findWithFindscu(archive) {
  const keys = Object.entries(KEYS).flatMap(([key, value]) =>
    ['-k', `${key.slice(0, 4)},${key.slice(4)}${value ? `=${value}` : ''}`]);
  return new Promise((resolve, reject) => {
    const child = spawn('findscu', ['-S', '-aet', 'BENCH', '-aec', archive.aet, ...keys,
      '127.0.0.1', String(archive.port)], { stdio: 'ignore', env: { ...process.env, TCP_NODELAY: '1' } });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`findscu exited ${code}`))));
  });
}

function findWithAddon(dcmtk, archive) {
  return new Promise((resolve, reject) => {
    dcmtk.findScu(JSON.stringify({
      source: { aet: 'BENCH', ip: '127.0.0.1', port: 1 },
      target: { aet: archive.aet, ip: '127.0.0.1', port: archive.port },
      tags: Object.entries(KEYS).map(([key, value]) => ({ key, value })),
    }), (text) => {
      const envelope = JSON.parse(text);
      if (envelope.status !== 'success') return reject(new Error(envelope.message));
      if (JSON.parse(envelope.container).length !== 4) return reject(new Error('wrong result'));
      return resolve();
    });
  });
}

async function timeEach(run) {
  const times = [];
  for (let i = 0; i < QUERIES; i++) {
    const start = process.hrtime.bigint();
    await run();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}

async function main() {
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'find-bench-'));
  process.chdir(workDir);
  const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
  const archive = await startQrArchive(workDir);
  try {
    await findWithAddon(dcmtk, archive);  // warm-up: dictionary, dcmqrscp index cache
    const findscu = await timeEach(() => findWithFindscu(archive));
    const addon = await timeEach(() => findWithAddon(dcmtk, archive));
    console.log(`${QUERIES} identical study queries (4 matches) against dcmqrscp, median per query:`);
    console.log(`  findscu  ${findscu.toFixed(2)} ms`);
    console.log(`  findScu  ${addon.toFixed(2)} ms`);
    console.log(`  ratio findScu/findscu ${(addon / findscu).toFixed(2)} (target: at most 1.2)`);
  } finally {
    await archive.stop();
    fs.rmSync(workDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
