'use strict';
// Retrieves the same studies from one dcmqrscp with getScu and with the toolkit's
// getscu (both with Nagle's algorithm off) and prints instances per second side by
// side: a study of 1,000 small instances and one of 200 CT-sized (512x512, 16-bit).
// Usage: node dcmtk/bench/get.bench.js [build folder]   (default: ./build)
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { startQrArchive } = require('../test/js/helpers/qrArchive');
const { writeInstances } = require('../test/js/helpers/fixtures');

const ROUNDS = 3;
const SETS = [
  { name: '1,000 small instances', study: '1.2.826.0.1.3680043.9.8.1', count: 1000, rows: 4 },
  { name: '200 CT-sized instances', study: '1.2.826.0.1.3680043.9.8.2', count: 200, rows: 512 },
];

async function makeInstances(dir) {
  const entries = SETS.flatMap((set) => Array.from({ length: set.count }, (_, n) => [
    path.join(dir, `${set.study}.${n + 1}`), {
      patientId: 'BENCH', patientName: 'BENCH^GET', studyUid: set.study, seriesUid: `${set.study}.1`,
      sopInstanceUid: `${set.study}.1.${n + 1}`, modality: 'CT', instanceNumber: String(n + 1),
      rows: set.rows, columns: set.rows,
    }]));
  return (await writeInstances(entries)).map(({ file }) => ({ file }));
}

function getWithGetscu(archive, study, outDir) {
  return new Promise((resolve, reject) => {
    const child = spawn('getscu', ['-aet', 'BENCH', '-aec', archive.aet, '-k', '0008,0052=STUDY',
      '-k', '0010,0020=BENCH', '-k', `0020,000d=${study}`, '-od', outDir, '127.0.0.1', String(archive.port)],
    { stdio: 'ignore', env: { ...process.env, TCP_NODELAY: '1' } });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`getscu exited ${code}`))));
  });
}

function getWithAddon(dcmtk, archive, study, storagePath) {
  return new Promise((resolve, reject) => {
    dcmtk.getScu(JSON.stringify({
      source: { aet: 'BENCH', ip: '127.0.0.1', port: 1 },
      target: { aet: archive.aet, ip: '127.0.0.1', port: archive.port },
      storagePath,
      tags: [{ key: '00080052', value: 'STUDY' }, { key: '00100020', value: 'BENCH' },
        { key: '0020000D', value: study }],
    }), (text) => {
      const envelope = JSON.parse(text);
      if (envelope.status === 'failure') reject(new Error(envelope.message));
      else if (envelope.status === 'success') resolve();
    });
  });
}

// The best of ROUNDS, in instances per second; every round starts with an empty folder.
async function rate(count, workDir, run) {
  let best = Infinity;
  for (let round = 0; round < ROUNDS; round++) {
    const out = fs.mkdtempSync(path.join(workDir, 'out-'));
    const start = process.hrtime.bigint();
    await run(out);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
    const written = fs.readdirSync(out, { recursive: true }).filter((f) => fs.statSync(path.join(out, f)).isFile());
    if (written.length !== count) throw new Error(`${written.length} of ${count} instances written`);
    fs.rmSync(out, { recursive: true, force: true });
  }
  return count / best;
}

async function main() {
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'get-bench-'));
  process.chdir(workDir);
  const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
  const sourceDir = fs.mkdirSync(path.join(workDir, 'instances'), { recursive: true });
  console.log('making and indexing instances...');
  const archive = await startQrArchive(path.join(workDir, 'archive'), { instances: await makeInstances(sourceDir) });
  try {
    console.log(`C-GET from dcmqrscp, best of ${ROUNDS}, instances/s:`);
    for (const set of SETS) {
      const tool = await rate(set.count, workDir, (out) => getWithGetscu(archive, set.study, out));
      const addon = await rate(set.count, workDir, (out) => getWithAddon(dcmtk, archive, set.study, out));
      console.log(`  ${set.name.padEnd(24)} getscu ${tool.toFixed(0).padStart(6)}   getScu ${addon.toFixed(0).padStart(6)}`
        + `   ratio ${(addon / tool).toFixed(2)} (target: at least 0.9)`);
    }
  } finally {
    await archive.stop();
    fs.rmSync(workDir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
