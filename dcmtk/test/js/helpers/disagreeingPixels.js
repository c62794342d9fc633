'use strict';
// Files whose pixel data a decoder would read otherwise than their image attributes
// say, each with the syntax it is to be converted to: native pixel data shorter than
// Rows x Columns x ... says, Rows x Columns forged over 100 bytes, compressed files
// whose Rows and Columns were raised afterwards, more frames than native pixel data can
// hold, frames behind empty fragments, and frames the decoder takes from other
// fragments than the offset table names.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { SopClass, Xfer, writeInstance, compress, fragmentsOf, writeEncapsulated, offsetsOf, attributeOf } =
  require('./fixtures');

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
// Compressed 64x64 files whose Rows and Columns were raised afterwards: [name, kind,
// bits, raised to, target].
const raisedCases = [
  ['JPEG-LS raised', 'jpegls', 16, 65535, Xfer.explicitLittle],
  ['JPEG-LS raised', 'jpegls', 16, 65535, Xfer.j2kLossless],
  ['JPEG lossless raised', 'jpegLossless', 16, 65535, Xfer.explicitLittle],
  ['RLE raised', 'rle', 16, 65535, Xfer.explicitLittle],
  // Within the 64 x (n + 1) bytes a PackBits segment of n bytes can decode to.
  ['RLE 8-bit raised to 128', 'rle', 8, 128, Xfer.explicitLittle],
  ['RLE 8-bit raised to 256', 'rle', 8, 256, Xfer.explicitLittle],
];

function nativeFile(dir, name, options) {
  return writeInstance(path.join(dir, `${name}.dcm`), { sopClass: SopClass.SC, ...options });
}

function compressedFile(dir, name, kind, options) {
  const plain = writeInstance(path.join(dir, `${name}.plain`), options);
  const file = compress(plain.file, path.join(dir, `${name}.dcm`), kind);
  fs.rmSync(plain.file);
  return { ...plain, file };
}

function raisedFile(dir, name, kind, bits = 16, raisedTo = 65535) {
  const instance = compressedFile(dir, name, kind, { rows: 64, columns: 64, bits });
  execFileSync('dcmodify', ['-nb', '-m', `(0028,0010)=${raisedTo}`, '-m', `(0028,0011)=${raisedTo}`, instance.file]);
  return instance;
}

// `source` with its pixel data replaced, Number of Frames set and a UID of its own; the
// source file is removed.
function reencapsulated(source, file, frames, encapsulation) {
  writeEncapsulated(source.file, file, encapsulation);
  fs.rmSync(source.file);
  execFileSync('dcmodify', ['-nb', '-gin', '-i', `(0028,0008)=${frames}`, file]);
  return { ...source, file, sopInstanceUid: attributeOf(file, '0008,0018') };
}

// A compressed file of one 512x512 16-bit frame of kind (see compress), and its frame.
function frame512(dir, name, kind, options = {}) {
  const instance = compressedFile(dir, name, kind, { rows: 512, columns: 512, ...options });
  return { instance, fragment: fragmentsOf(instance.file)[0] };
}

// The fragment of a compressed frame of kind, its file removed.
function frameOnly(dir, name, kind, options) {
  const { file } = compressedFile(dir, name, kind, options);
  const [fragment] = fragmentsOf(file);
  fs.rmSync(file);
  return fragment;
}

// 8193 frames of 512x512x16 bits: more than native pixel data can hold, and more than
// the toolkit's JPEG-LS decoder counts in 32 bits. Either a fragment per frame, each
// agreeing, or two real frames followed by 8192 four-byte stubs that begin as a JPEG-LS
// stream does (a fragment more than frames and no offset table).
function jpegLsBeyondNative(dir, name, agreeing) {
  // A constant image: a few hundred bytes a frame.
  const constant = { bitsStored: 16, pixelLength: 512 * 512 * 2 };
  const { instance, fragment } = frame512(dir, `${name}-frame`, 'jpegls', constant);
  const stub = Buffer.from('ffd8fff7', 'hex');
  const fragments = agreeing ? Array.from({ length: 8193 }, () => fragment)
    : [fragment, fragment, ...Array.from({ length: 8192 }, () => stub)];
  return reencapsulated(instance, path.join(dir, `${name}.dcm`), 8193, { fragments });
}

// One real frame, then 3000 empty fragments; Number of Frames 3000.
function behindEmptyFragments(dir, name, kind) {
  const { instance, fragment } = frame512(dir, `${name}-frame`, kind);
  const fragments = [fragment, ...Array.from({ length: 3000 }, () => Buffer.alloc(0))];
  return reencapsulated(instance, path.join(dir, `${name}.dcm`), 3000, { fragments });
}

// Two 256x256 8-bit JPEG Baseline frames whose second is read from a real 8x8 JPEG:
// followed by one extra fragment without an offset table, or with a table whose second
// entry names a decoy of the right size after it.
function smallSecondFrame(dir, name, withTable) {
  const large = compressedFile(dir, `${name}-large`, 'jpegBaseline', { rows: 256, columns: 256, bits: 8 });
  const small = frameOnly(dir, `${name}-small`, 'jpegBaseline', { rows: 8, columns: 8, bits: 8 });
  const [frame] = fragmentsOf(large.file);
  const fragments = [frame, small, frame];
  const offsets = withTable ? offsetsOf(fragments, [0, 2]) : [];
  return reencapsulated(large, path.join(dir, `${name}.dcm`), 2, { fragments, offsets });
}

const fragmentCases = [
  ['JPEG-LS 8193 frames of 512x512: two real, then 4-byte stubs', (dir, n) => jpegLsBeyondNative(dir, n, false)],
  ['JPEG-LS 8193 frames of 512x512, every one agreeing', (dir, n) => jpegLsBeyondNative(dir, n, true)],
  ...['j2k', 'jpegls', 'jpegLossless', 'rle', 'jpegBaseline'].map((kind) => [
    `${kind}: one frame of 512x512, then 3000 empty fragments`, (dir, n) => behindEmptyFragments(dir, n, kind)]),
  ['JPEG Baseline, second frame 8x8, one extra fragment, no offset table', (dir, n) => smallSecondFrame(dir, n, false)],
  ['JPEG Baseline, second frame 8x8, the offset table names a decoy', (dir, n) => smallSecondFrame(dir, n, true)],
];

// [{ name, xfer, instance }], written into dir.
const disagreeingFiles = (dir) => [
  ...nativeCases.map(([name, options, xfer], i) => ({ name, xfer, instance: nativeFile(dir, `n${i}`, options) })),
  ...compressedDisagreeingFiles(dir),
];

// Those of them that are compressed.
const compressedDisagreeingFiles = (dir) => [
  ...raisedCases.map(([name, kind, bits, raisedTo, xfer], i) =>
    ({ name, xfer, instance: raisedFile(dir, `r${i}`, kind, bits, raisedTo) })),
  ...fragmentCases.map(([name, make], i) => ({ name, xfer: Xfer.explicitLittle, instance: make(dir, `f${i}`) })),
];

module.exports = { disagreeingFiles, compressedDisagreeingFiles, raisedFile };
