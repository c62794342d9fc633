#!/usr/bin/env node
'use strict';
// Store-only server against Debian's storescp (sorting into a folder per study, as the
// server does): the same instances sent by storescu over one association to each, in one run. Prints instances/s, MB/s and the ratio.
// Usage: node dcmtk/bench/storeOnly.bench.js [small count] [CT count]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, run } = require('../test/js/helpers/server');
const { startPeer } = require('../test/js/helpers/peers');
const { writeAlike } = require('../test/js/helpers/fixtures');

const [smallCount = 1000, ctCount = 200] = process.argv.slice(2).map(Number);

// Studies of 50 instances each, every one a series of its own; both servers file them
// in a folder per study.
async function makeSet(dir, count, size) {
  fs.mkdirSync(dir, { recursive: true });
  const files = Array.from({ length: count }, (_, i) => path.join(dir, `i${i}.dcm`));
  const studies = [];
  for (let i = 0; i < count; i += 50) studies.push([files.slice(i, i + 50), size]);
  await writeAlike(studies);
  const bytes = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
  return { dir, files, bytes };
}

async function timeStore(port, set) {
  const started = process.hrtime.bigint();
  const r = await run('storescu', ['-aec', 'SCP', '+sd', '127.0.0.1', String(port), set.dir],
    { env: { TCP_NODELAY: '1' } });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.code !== 0) throw new Error(`storescu failed: ${r.stderr}`);
  return seconds;
}

function countFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile()).length;
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dcmtk-bench-'));
  try {
    const sets = [
      ['small', await makeSet(path.join(root, 'small'), smallCount, { rows: 8, columns: 8 })],
      ['CT', await makeSet(path.join(root, 'ct'), ctCount, { rows: 512, columns: 512 })],
    ];
    console.log('set     instances     MB   storescp inst/s  MB/s   startScp inst/s  MB/s   ratio');
    for (const [name, set] of sets) {
      const ourOut = fs.mkdtempSync(path.join(root, 'ours-'));
      const refOut = fs.mkdtempSync(path.join(root, 'ref-'));
      const server = await startServer({ storeOnly: true, storagePath: ourOut },
        { env: { TCP_NODELAY: '1' } });
      const reference = await startPeer('storescp', (port) => ['-od', refOut, '-su', 'study', String(port)]);
      let ours, ref;
      try {
        ref = await timeStore(reference.port, set);
        ours = await timeStore(server.port, set);
        await server.waitFor((m) => m.message === 'FILE_STORAGE', { from: set.files.length - 1 });
      } finally {
        await server.stop();
        await reference.stop();
      }
      if (countFiles(ourOut) !== set.files.length || countFiles(refOut) !== set.files.length)
        throw new Error(`${name}: not every instance was stored`);
      const mb = set.bytes / 1e6;
      const rate = (s) => `${(set.files.length / s).toFixed(0).padStart(9)} ${(mb / s).toFixed(1).padStart(6)}`;
      console.log(`${name.padEnd(7)} ${String(set.files.length).padStart(9)} ${mb.toFixed(1).padStart(6)}   ` +
        `${rate(ref)}         ${rate(ours)}   ${(ref / ours).toFixed(2)}`);
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
