'use strict';
// Lists chains of nested folders (one small DICOM file near the top) with recompress,
// with find and with the toolkit's own listing (dcmsend scanning the folder, then
// failing to reach a closed port), and prints the seconds side by side.
// Usage: node dcmtk/bench/listing.bench.js [build folder] [depth...]   (default: ./build 1000 2000)
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const depths = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1000, 2000];
const { freePort } = require('../test/js/helpers/peers');
const { writeInstance } = require('../test/js/helpers/fixtures');

// One-letter names keep a chain of 2,000 folders below the path length limit.
function makeChain(root, depth) {
  const dir = path.join(root, `chain-${depth}`);
  fs.mkdirSync(path.join(dir, ...Array(depth).fill('a')), { recursive: true });
  writeInstance(path.join(dir, 'a', 'a', 'one.dcm'), { rows: 4, columns: 4 });
  return dir;
}

function seconds(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function secondsAsync(run) {
  const start = process.hrtime.bigint();
  await run();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function recompress(dcmtk, sourcePath, storagePath) {
  return new Promise((resolve, reject) => {
    dcmtk.recompress(JSON.stringify({ sourcePath, storagePath, writeTransfer: '1.2.840.10008.1.2.1' }), (text) => {
      const envelope = JSON.parse(text);
      if (envelope.status === 'success') resolve();
      else reject(new Error(envelope.message));
    });
  });
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'listing-bench-'));
  try {
    process.chdir(root);
    const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
    const closed = await freePort();
    console.log('seconds to list a chain of folders: recompress, find, toolkit listing (dcmsend)');
    for (const depth of depths) {
      const dir = makeChain(root, depth);
      const out = fs.mkdtempSync(path.join(root, 'out-'));
      const addon = await secondsAsync(() => recompress(dcmtk, dir, out));
      const find = seconds(() => execFileSync('find', [dir], { stdio: 'ignore' }));
      const toolkit = seconds(() => spawnSync('dcmsend', ['--scan-directories', '--recurse',
        '127.0.0.1', String(closed), dir], { stdio: 'ignore' }));
      console.log(`depth ${depth}: recompress ${addon.toFixed(3)}, find ${find.toFixed(3)}, ` +
        `dcmsend ${toolkit.toFixed(3)}`);
    }
  } finally {
    execFileSync('rm', ['-rf', root]); // deeper than fs.rmSync recurses
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
