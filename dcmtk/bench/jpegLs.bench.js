'use strict';
// Codes a series of 512x512 16-bit CT-like images (12 bits stored) to JPEG-LS
// lossless with recompress and with the toolkit's dcmcjpls +pr (its raw encoder,
// one process per file, as it is used), and prints time and size side by side.
// Run the build of the main branch too for the figures before a change.
// Usage: node dcmtk/bench/jpegLs.bench.js [build folder] [images]   (default: ./build, 40)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const IMAGES = Number(process.argv[3] || 40);
const ROUNDS = 3;
const SIZE = 512;

// A body-like ellipse of soft tissue with bone and noise, in air; slice moves it.
function phantom(slice) {
  const pixels = Buffer.alloc(SIZE * SIZE * 2);
  let seed = 1 + slice;
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noise = ((seed >>> 16) % 21) - 10;
      const dx = (x - 256) / 200;
      const dy = (y - 256 - slice) / 150;
      const r = dx * dx + dy * dy;
      let value = 24;
      if (r < 1) value = 1040 + Math.round(40 * Math.sin(x / 17) * Math.cos(y / 23)) + noise;
      if (r < 0.05 + slice / 2000) value = 1900 + noise;
      pixels.writeUInt16LE(Math.max(0, Math.min(4095, value)), (y * SIZE + x) * 2);
    }
  }
  return pixels;
}

function writeSeries(dir) {
  fs.mkdirSync(dir);
  for (let i = 0; i < IMAGES; i++) {
    const file = path.join(dir, `${i}.dcm`);
    fs.writeFileSync(`${file}.raw`, phantom(i));
    fs.writeFileSync(`${file}.dump`, [
      '(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]', `(0008,0018) UI [1.2.3.4.${i + 1}]`,
      '(0008,0060) CS [CT]', '(0028,0002) US 1', '(0028,0004) CS MONOCHROME2',
      `(0028,0010) US ${SIZE}`, `(0028,0011) US ${SIZE}`, '(0028,0100) US 16', '(0028,0101) US 12',
      '(0028,0102) US 11', '(0028,0103) US 0', `(7fe0,0010) OW =${file}.raw`, ''].join('\n'));
    const r = spawnSync('dump2dcm', ['+te', `${file}.dump`, file]);
    if (r.status !== 0) throw new Error(`dump2dcm: ${r.stderr}`);
    fs.rmSync(`${file}.raw`);
    fs.rmSync(`${file}.dump`);
  }
}

function recompress(dcmtk, sourcePath, storagePath) {
  return new Promise((resolve, reject) => {
    dcmtk.recompress(JSON.stringify({
      sourcePath, storagePath, writeTransfer: '1.2.840.10008.1.2.4.80', enableRecompression: true,
    }), (text) => {
      const envelope = JSON.parse(text);
      if (envelope.status === 'success') resolve();
      else if (envelope.status !== 'pending') reject(new Error(envelope.message));
    });
  });
}

// One process per file; dcmconv (which rewrites the file without coding) shows
// what of that time is process start, reading and writing.
function eachFile(tool, args, sourcePath, storagePath) {
  for (const name of fs.readdirSync(sourcePath)) {
    const r = spawnSync(tool, [...args, path.join(sourcePath, name), path.join(storagePath, name)]);
    if (r.status !== 0) throw new Error(`${tool}: ${r.stderr}`);
  }
}

const folderBytes = (dir) => fs.readdirSync(dir).reduce((sum, f) => sum + fs.statSync(path.join(dir, f)).size, 0);

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'jpegls-bench-'));
  process.chdir(root);
  try {
    const series = path.join(root, 'series');
    writeSeries(series);
    const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
    const runs = { 'recompress (CharLS)': [], 'dcmcjpls +pr': [], 'dcmconv (no coding)': [] };
    const sizes = {};
    for (let round = 0; round < ROUNDS; round++) {
      for (const name of Object.keys(runs)) {
        const out = fs.mkdtempSync(path.join(root, 'out-'));
        const start = process.hrtime.bigint();
        if (name === 'dcmcjpls +pr') eachFile('dcmcjpls', ['+pr'], series, out);
        else if (name === 'dcmconv (no coding)') eachFile('dcmconv', ['+te'], series, out);
        else await recompress(dcmtk, series, out);
        runs[name].push(Number(process.hrtime.bigint() - start) / 1e9);
        sizes[name] = folderBytes(out);
        fs.rmSync(out, { recursive: true, force: true });
      }
    }
    const original = folderBytes(series);
    console.log(`${IMAGES} images ${SIZE}x${SIZE}, 16 bits allocated, 12 stored; best of ${ROUNDS} rounds`);
    console.log('encoder'.padEnd(22), 'seconds'.padStart(8), 'ms/image'.padStart(9), 'output MB'.padStart(10), 'ratio'.padStart(6));
    for (const [name, times] of Object.entries(runs)) {
      const best = Math.min(...times);
      console.log(name.padEnd(22), best.toFixed(2).padStart(8), (best * 1000 / IMAGES).toFixed(1).padStart(9),
        (sizes[name] / 1e6).toFixed(2).padStart(10), (original / sizes[name]).toFixed(2).padStart(6));
    }
    const ours = Math.min(...runs['recompress (CharLS)']);
    const theirs = Math.min(...runs['dcmcjpls +pr']);
    const overhead = Math.min(...runs['dcmconv (no coding)']);
    console.log(`recompress takes ${(ours / theirs).toFixed(2)}x the time of dcmcjpls +pr, ` +
      `${(ours / Math.max(theirs - overhead, 1e-9)).toFixed(2)}x its time beyond dcmconv's`);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
