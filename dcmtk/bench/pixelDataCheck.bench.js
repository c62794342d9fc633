'use strict';
// Decodes files of many 1x1 frames with recompress (which runs the pixel data check
// before the decoder) and with the toolkit's own decoder tool (no check), and prints
// both times side by side: JPEG-LS with a fragment a frame and JPEG lossless with two
// fragments a frame, both with an offset table. Run the build of the main branch too
// for the figures before a change; a run over the job's limit prints "> 120".
// Usage: node dcmtk/bench/pixelDataCheck.bench.js [build folder] [frame counts]
//   (default: ./build, 1000,2000,4000,10000)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const COUNTS = (process.argv[3] || '1000,2000,4000,10000').split(',').map(Number);
const { runJobInChild } = require('../test/js/helpers/jobProcess');
const { writeInstance, compress, splitFrames } = require('../test/js/helpers/fixtures');

const LAYOUTS = [
  { name: 'JPEG-LS, a fragment a frame', kind: 'jpegls', pieces: 1, tool: 'dcmdjpls' },
  { name: 'JPEG lossless, two fragments a frame', kind: 'jpegLossless', pieces: 2, tool: 'dcmdjpeg' },
];

async function recompressSeconds(file, dir) {
  const out = fs.mkdtempSync(path.join(dir, 'out-'));
  const started = process.hrtime.bigint();
  const r = await runJobInChild('recompress',
    { sourcePath: file, storagePath: out, writeTransfer: '1.2.840.10008.1.2.1', enableRecompression: true },
    { cwd: out });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (r.final.error) return '> 120';
  if (r.final.status !== 'success') throw new Error(`recompress: ${JSON.stringify(r.final)}`);
  return seconds.toFixed(2);
}

function toolSeconds(tool, file, dir) {
  const started = process.hrtime.bigint();
  const r = spawnSync(tool, [file, path.join(dir, 'decoded.dcm')]);
  if (r.status !== 0) throw new Error(`${tool}: ${r.stderr}`);
  return (Number(process.hrtime.bigint() - started) / 1e9).toFixed(2);
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pixelcheck-bench-'));
  try {
    console.log(`build: ${process.env.NATIVE_BUILD_DIR}`);
    console.log('layout | frames | recompress s | toolkit decoder s');
    for (const layout of LAYOUTS) {
      for (const count of COUNTS) {
        const dir = fs.mkdtempSync(path.join(root, 'set-'));
        const native = writeInstance(path.join(dir, 'native.dcm'), { rows: 1, columns: 1, frames: count }).file;
        const coded = compress(native, path.join(dir, 'coded.dcm'), layout.kind);
        const file = layout.pieces === 1 ? coded : splitFrames(coded, path.join(dir, 'split.dcm'), layout.pieces, true);
        const tool = toolSeconds(layout.tool, file, dir);
        console.log(`${layout.name} | ${count} | ${await recompressSeconds(file, dir)} | ${tool} (${layout.tool})`);
      }
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
