'use strict';
// Files whose pixel data disagree with their image attributes, each with the syntax
// it is to be converted to: native pixel data shorter than Rows x Columns x ... says,
// Rows x Columns forged over 100 bytes, and compressed 64x64 files whose Rows and
// Columns were raised to 65535 afterwards.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SopClass, Xfer, writeInstance, compress } = require('./fixtures');

const short = { rows: 64, columns: 64, bits: 16, pixelLength: 100 };
const forged = { rows: 65535, columns: 65535, bits: 16, pixelLength: 100 };
const wide = { bits: 32, bitsStored: 16 };
// Native files and what they are converted to.
const nativeCases = [
  ['short 16-bit', short, Xfer.j2kLossless],
  ['short 16-bit', short, Xfer.jpegBaseline],
  ['short 32-bit', { ...short, ...wide }, Xfer.jpegls],
  ['forged 16-bit', forged, Xfer.j2kLossless],
  ['forged 16-bit', forged, Xfer.jpegBaseline],
  ['forged 32-bit', { ...forged, ...wide }, Xfer.jpegls],
];
// Compressed 64x64 files whose Rows and Columns were raised to 65535 afterwards.
const raisedCases = [
  ['JPEG-LS raised', 'jpegls', Xfer.explicitLittle],
  ['JPEG-LS raised', 'jpegls', Xfer.j2kLossless],
  ['JPEG lossless raised', 'jpegLossless', Xfer.explicitLittle],
  ['RLE raised', 'rle', Xfer.explicitLittle],
];

function nativeFile(dir, name, options) {
  return writeInstance(path.join(dir, `${name}.dcm`), { sopClass: SopClass.SC, ...options });
}

function raisedFile(dir, name, kind) {
  const plain = writeInstance(path.join(dir, `${name}.plain`), { rows: 64, columns: 64 });
  const file = compress(plain.file, path.join(dir, `${name}.dcm`), kind);
  fs.rmSync(plain.file);
  execFileSync('dcmodify', ['-nb', '-m', '(0028,0010)=65535', '-m', '(0028,0011)=65535', file]);
  return { ...plain, file };
}

// [{ name, xfer, instance }], written into dir.
const disagreeingFiles = (dir) => [
  ...nativeCases.map(([name, options, xfer], i) => ({ name, xfer, instance: nativeFile(dir, `n${i}`, options) })),
  ...raisedCases.map(([name, kind, xfer], i) => ({ name, xfer, instance: raisedFile(dir, `r${i}`, kind) })),
];

module.exports = { disagreeingFiles, raisedFile };
