'use strict';
// Recompress of files whose pixel data disagree with their image attributes, for
// memcheck.sh: the check walks the fragments as each decoder would and refuses before
// any codec works; every file is kept. Then native YBR_FULL_422 of two samples a pixel,
// which the check lets through, to every compressed syntax: each codec converts it or
// refuses it without reading past the pixel data. Last colour-by-plane frames to every
// JPEG syntax, reordered for the encoder and, where it refuses them, put back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('../js/helpers/addon');
const { disagreeingFiles } = require('../js/helpers/disagreeingPixels');
const { SopClass, writeInstance } = require('../js/helpers/fixtures');

const { dcmtk, workDir } = loadAddon();

const recompress = (sourcePath, writeTransfer) => runJob(dcmtk.recompress, {
  sourcePath, storagePath: fs.mkdtempSync(path.join(workDir, 'out-')), writeTransfer, enableRecompression: true,
});

test('each disagreeing file is refused and kept', async () => {
  const dir = path.join(workDir, 'sources');
  fs.mkdirSync(dir);
  for (const { name, xfer, instance } of disagreeingFiles(dir)) {
    const r = await recompress(instance.file, xfer);
    assert.equal(r.final.status, 'failure', name);
    assert.match(r.final.message, /0 written, 1 kept/, name);
  }
});

test('native YBR_FULL_422 to every compressed syntax', async () => {
  const file = writeInstance(path.join(workDir, 'ybr422.dcm'), {
    sopClass: SopClass.SC, rows: 48, columns: 64, bits: 8, samples: 3, frames: 3, photometric: 'YBR_FULL_422',
    pixelData: Buffer.alloc(48 * 64 * 2 * 3, 0x80),
  }).file;
  const compressed = ['50', '51', '57', '70', '80', '81', '90', '91'].map((n) => `1.2.840.10008.1.2.4.${n}`);
  for (const xfer of [...compressed, '1.2.840.10008.1.2.5']) {
    const r = await recompress(file, xfer);
    assert.match(r.final.message, /^request succeeded$|0 written, 1 kept/, xfer);
  }
});

test('colour-by-plane frames to every JPEG syntax, 8 bits and 32 (refused by the lossless ones)', async () => {
  for (const bits of [8, 32]) {
    const file = writeInstance(path.join(workDir, `planar${bits}.dcm`), {
      sopClass: SopClass.SC, rows: 8, columns: 12, bits, samples: 3, frames: 3, planar: 1,
    }).file;
    for (const n of ['50', '51', '53', '55', '57', '70']) {
      const r = await recompress(file, `1.2.840.10008.1.2.4.${n}`);
      const refused = bits === 32 && ['57', '70'].includes(n);
      assert.match(r.final.message, refused ? /0 written, 1 kept/ : /^request succeeded$/, n);
    }
  }
});
