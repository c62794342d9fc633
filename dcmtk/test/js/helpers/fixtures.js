'use strict';
// Small DICOM files made by the toolkit's own tools (dump2dcm, dcmodify and the
// compressors), and independent readings of them (dcmdump, gdcminfo).
const { execFile, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');

const execFileAsync = promisify(execFile);

const SopClass = {
  CT: '1.2.840.10008.5.1.4.1.1.2',
  MR: '1.2.840.10008.5.1.4.1.1.4',
  SC: '1.2.840.10008.5.1.4.1.1.7',
};

const Xfer = {
  implicit: '1.2.840.10008.1.2',
  explicitLittle: '1.2.840.10008.1.2.1',
  explicitBig: '1.2.840.10008.1.2.2',
  jpegBaseline: '1.2.840.10008.1.2.4.50',
  jpegExtended: '1.2.840.10008.1.2.4.51',
  jpegLossless: '1.2.840.10008.1.2.4.70',
  jpegls: '1.2.840.10008.1.2.4.80',
  j2kLossless: '1.2.840.10008.1.2.4.90',
  rle: '1.2.840.10008.1.2.5',
};

function run(command, args) {
  return execFileSync(command, args, { encoding: 'latin1', stdio: ['ignore', 'pipe', 'pipe'] });
}

// A fresh UID under the UUID-derived root 2.25.
function newUid() {
  return `2.25.${BigInt(`0x${crypto.randomBytes(16).toString('hex')}`)}`;
}

// Deterministic pixels that compress to something other than nothing; with noise, a
// seeded pseudo-random byte sequence (xorshift32) that hardly compresses at all.
function pixelBytes({ rows, columns, bits, samples, frames, noise }) {
  const count = rows * columns * samples * frames;
  const data = Buffer.alloc(count * (bits / 8));
  if (noise) {
    let x = noise >>> 0 || 1;
    for (let i = 0; i < data.length; i++) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      data[i] = x & 0xff;
    }
    if (bits === 16) for (let i = 1; i < data.length; i += 2) data[i] &= 0x0f;
    return data;
  }
  for (let i = 0; i < count; i++) {
    if (bits === 8) data[i] = (i * 7 + (i >> 3)) & 0xff;
    else if (bits === 16) data.writeUInt16LE((i * 37 + (i >> 4) * 11) & 0x0fff, i * 2);
    else data.writeUInt32LE((i * 2654435761) >>> 0, i * 4);
  }
  return data;
}

// 16-bit pixels keep 12 bits, as CT does.
const storedBits = (bits) => (bits === 16 ? 12 : bits);

// The dump2dcm input of one image instance in Explicit VR Little Endian.
// options: sopClass, studyUid, seriesUid, sopInstanceUid, rows, columns, bits (8, 16 or 32),
// samples (1 or 3), frames, noise (a seed: noisy pixels), bitsStored (default 12 of 16 bits,
// else all), pixelLength (pixel data of only that many bytes, whatever the attributes say),
// pixelData (a Buffer: these bytes), photometric (default RGB or MONOCHROME2), planar (the
// Planar Configuration of 3 samples, default 0: colour-by-pixel), patientName,
// patientId, charset, modality, studyDate, studyDescription, studyId, seriesNumber,
// instanceNumber, extra (more dump lines), pixels (false leaves the pixel module out).
// Texts are written as bytes (latin1), so a name may carry ISO 8859-1 characters; a text
// of null or undefined is left out.
function prepareInstance(file, options) {
  const o = {
    sopClass: SopClass.CT, studyUid: newUid(), seriesUid: newUid(), sopInstanceUid: newUid(),
    rows: 16, columns: 16, bits: 16, samples: 1, frames: 1, modality: 'OT',
    patientName: 'Doe^John', patientId: 'P1', extra: [], pixels: true, ...options,
  };
  const texts = [
    ['0008,0005', 'CS', o.charset],
    ['0008,0016', 'UI', o.sopClass],
    ['0008,0018', 'UI', o.sopInstanceUid],
    ['0008,0020', 'DA', o.studyDate],
    ['0008,0060', 'CS', o.modality],
    ['0008,1030', 'LO', o.studyDescription],
    ['0010,0010', 'PN', o.patientName],
    ['0010,0020', 'LO', o.patientId],
    ['0020,000d', 'UI', o.studyUid],
    ['0020,000e', 'UI', o.seriesUid],
    ['0020,0010', 'SH', o.studyId],
    ['0020,0011', 'IS', o.seriesNumber],
    ['0020,0013', 'IS', o.instanceNumber],
  ];
  const lines = [
    ...texts.filter(([, , value]) => value !== undefined && value !== null)
      .map(([tag, vr, value]) => `(${tag}) ${vr} [${value}]`),
    ...o.extra,
  ];
  if (o.pixels) {
    const stored = o.bitsStored ?? storedBits(o.bits);
    fs.writeFileSync(`${file}.pixels`, o.pixelData
      ?? (o.pixelLength === undefined ? pixelBytes(o) : Buffer.alloc(o.pixelLength, 0x5a)));
    lines.push(
      `(0028,0002) US ${o.samples}`,
      `(0028,0004) CS ${o.photometric ?? (o.samples === 3 ? 'RGB' : 'MONOCHROME2')}`,
      `(0028,0010) US ${o.rows}`,
      `(0028,0011) US ${o.columns}`,
      `(0028,0100) US ${o.bits}`,
      `(0028,0101) US ${stored}`,
      `(0028,0102) US ${stored - 1}`,
      `(0028,0103) US 0`,
      `(7fe0,0010) ${o.bits === 8 ? 'OB' : 'OW'} =${file}.pixels`);
    if (o.samples === 3) lines.push(`(0028,0006) US ${o.planar ?? 0}`);
    if (o.frames > 1) lines.push(`(0028,0008) IS ${o.frames}`);
  }
  fs.writeFileSync(`${file}.dump`, `${lines.join('\n')}\n`, 'latin1');
  return {
    args: ['+te', `${file}.dump`, file],
    cleanUp: () => ['dump', 'pixels'].forEach((ext) => fs.rmSync(`${file}.${ext}`, { force: true })),
    instance: { file, sopClass: o.sopClass, sopInstanceUid: o.sopInstanceUid, studyUid: o.studyUid },
  };
}

// Writes one instance (see prepareInstance) and returns its file and UIDs.
function writeInstance(file, options = {}) {
  const { args, cleanUp, instance } = prepareInstance(file, options);
  try {
    run('dump2dcm', args);
  } finally {
    cleanUp();
  }
  return instance;
}

// Calls job(item) for every item, as many at once as there are processors.
async function eachInParallel(items, job) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await job(items[next++]);
  };
  await Promise.all(Array.from({ length: os.availableParallelism() }, worker));
}

// Runs one prepared dump2dcm job and removes its inputs.
async function dump2dcm({ args, cleanUp }) {
  try {
    await execFileAsync('dump2dcm', args);
  } finally {
    cleanUp();
  }
}

// Writes many instances at once: entries are [file, options] pairs.
async function writeInstances(entries) {
  const jobs = entries.map(([file, options = {}]) => prepareInstance(file, options));
  await eachInParallel(jobs, dump2dcm);
  return jobs.map((job) => job.instance);
}

// Writes many instances that are alike but for their SOP Instance and Series Instance
// UIDs: groups are [files, options] pairs. A group costs one dump2dcm run (its first
// file), copies, and one dcmodify run that gives every file of the group UIDs of its
// own (replacing those of options). Returns the files.
async function writeAlike(groups) {
  await eachInParallel(groups, async ([files, options = {}]) => {
    await dump2dcm(prepareInstance(files[0], options));
    for (const file of files.slice(1)) fs.copyFileSync(files[0], file);
    await execFileAsync('dcmodify', ['-nb', '-gin', '-gse', ...files]);
  });
  return groups.flatMap(([files]) => files);
}

// The toolkit's compressors, and GDCM's for JPEG 2000: kind is one of rle,
// jpegLossless, jpegBaseline, jpegls, j2k.
function compress(input, output, kind) {
  const tools = {
    rle: ['dcmcrle', []],
    jpegLossless: ['dcmcjpeg', ['+e1']],
    jpegBaseline: ['dcmcjpeg', ['+eb']],
    jpegls: ['dcmcjpls', ['+el']],
    j2k: ['gdcmconv', ['--j2k']],
  };
  const [tool, options] = tools[kind];
  run(tool, [...options, input, output]);
  return output;
}

// One attribute's value as dcmdump prints it (UIDs as numbers), or null.
function attributeOf(file, tag) {
  const match = /\[([^\]]*)\]/.exec(run('dcmdump', ['-Un', '+P', tag, file]));
  return match ? match[1] : null;
}

// The transfer syntax UID in a file's meta header.
function transferSyntaxOf(file) {
  const uid = attributeOf(file, '0002,0010');
  if (!uid) throw new Error(`no transfer syntax in ${file}`);
  return uid;
}

// MD5 of the decoded pixel data, by GDCM (independent of the toolkit's codecs).
function pixelMd5(file) {
  const match = /^md5sum: ([0-9a-f]{32})$/m.exec(run('gdcminfo', ['--md5sum', file]));
  if (!match) throw new Error(`gdcminfo gave no md5sum for ${file}`);
  return match[1];
}

// MD5 of the decoded pixel data of every file below a folder (one gdcminfo run):
// a Map from file path to hash; files that GDCM cannot decode have none.
function pixelMd5s(dir) {
  const result = new Map();
  let file;
  for (const line of run('gdcminfo', ['--md5sum', '-r', dir]).split('\n')) {
    if (line.startsWith('filename: ')) file = line.slice('filename: '.length);
    const match = /^md5sum: ([0-9a-f]{32})$/.exec(line);
    if (match && file) result.set(path.resolve(file), match[1]);
  }
  return result;
}

// The fragments of encapsulated pixel data in an Explicit VR Little Endian file, the
// Basic Offset Table left out.
function fragmentsOf(file) {
  const data = fs.readFileSync(file);
  const header = Buffer.from('e07f10004f420000ffffffff', 'hex');
  let at = data.lastIndexOf(header);
  if (at < 0) throw new Error(`no encapsulated pixel data in ${file}`);
  at += header.length;
  const fragments = [];
  while (data.readUInt16LE(at) === 0xfffe && data.readUInt16LE(at + 2) === 0xe000) {
    const length = data.readUInt32LE(at + 4);
    fragments.push(data.subarray(at + 8, at + 8 + length));
    at += 8 + length;
  }
  return fragments.slice(1);
}

// Writes `output`: `source` (an Explicit VR Little Endian file whose encapsulated pixel
// data end it, as the toolkit's and GDCM's compressors write them) with its pixel data
// replaced by the given fragments (Buffers, an odd one padded to even length) and Basic
// Offset Table entries (numbers; none: an empty table).
function writeEncapsulated(source, output, { fragments, offsets = [] }) {
  const data = fs.readFileSync(source);
  const at = data.lastIndexOf(Buffer.from('e07f10004f420000ffffffff', 'hex'));
  if (at < 0) throw new Error(`no encapsulated pixel data in ${source}`);
  const item = (bytes) => {
    const header = Buffer.from('feff00e000000000', 'hex');
    const padded = bytes.length % 2 ? Buffer.concat([bytes, Buffer.alloc(1)]) : bytes;
    header.writeUInt32LE(padded.length, 4);
    return [header, padded];
  };
  const table = Buffer.alloc(4 * offsets.length);
  offsets.forEach((offset, i) => table.writeUInt32LE(offset, 4 * i));
  fs.writeFileSync(output, Buffer.concat([
    data.subarray(0, at + 12), ...item(table), ...fragments.flatMap(item),
    Buffer.from('feffdde000000000', 'hex'),
  ]));
  return output;
}

// The Basic Offset Table entries of frames that begin at the given fragments (from 0).
function offsetsOf(fragments, firstFragments) {
  // Each item: its 8-byte header, its bytes padded to even length.
  const starts = [0];
  for (const { length } of fragments) starts.push(starts[starts.length - 1] + 8 + length + (length % 2));
  return firstFragments.map((index) => starts[index]);
}

// Writes `output`: `source` with each frame in `pieces` fragments of even length, with
// or without an offset table.
function splitFrames(source, output, pieces, withTable) {
  const fragments = [];
  const firsts = [];
  for (const frame of fragmentsOf(source)) {
    firsts.push(fragments.length);
    const size = 2 * Math.ceil(frame.length / pieces / 2);
    for (let at = 0; at < frame.length; at += size) fragments.push(frame.subarray(at, at + size));
  }
  return writeEncapsulated(source, output, { fragments, offsets: withTable ? offsetsOf(fragments, firsts) : [] });
}

// The pixel data of a file as bytes, as decoder (a tool taking input and output file,
// such as dcmdjpeg or dcmdjpls) decodes it; a failing decoder throws.
function decodedPixels(file, decoder) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pixels-'));
  try {
    run(decoder, [file, path.join(dir, 'decoded.dcm')]);
    run('gdcmraw', ['-i', path.join(dir, 'decoded.dcm'), '-o', path.join(dir, 'pixels'), '-t', '7fe0,0010']);
    return fs.readFileSync(path.join(dir, 'pixels'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// An association profile for storescp -xf that accepts only the given SOP classes in
// the uncompressed transfer syntaxes.
function writeStorescpProfile(file, profile, sopClasses) {
  const contexts = sopClasses.map((uid, i) => `PresentationContext${i + 1} = ${uid}\\Uncompressed`);
  fs.writeFileSync(file, [
    '[[TransferSyntaxes]]', '[Uncompressed]',
    `TransferSyntax1 = ${Xfer.explicitLittle}`, `TransferSyntax2 = ${Xfer.implicit}`, '',
    '[[PresentationContexts]]', '[Contexts]', ...contexts, '',
    '[[Profiles]]', `[${profile}]`, 'PresentationContexts = Contexts', '',
  ].join('\n'));
  return file;
}

// A folder whose listing tempts a naive walk: a.dcm, sub/b.dcm and, through the link
// "elsewhere", c.dcm of a folder outside it; besides them a named pipe, links back to
// the folder and to its parent ("self", "up", "sub/up"), and a second name for a.dcm.
// Beside the folder lies sibling.dcm, which no listing of the folder may reach.
function folderWithLinksAndPipe(parent) {
  const dir = path.join(parent, 'tangled');
  const outside = path.join(parent, 'outside');
  fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
  fs.mkdirSync(outside, { recursive: true });
  const small = { rows: 4, columns: 4 };
  const instances = [
    writeInstance(path.join(dir, 'a.dcm'), small),
    writeInstance(path.join(dir, 'sub', 'b.dcm'), small),
    writeInstance(path.join(outside, 'c.dcm'), small),
  ];
  const sibling = writeInstance(path.join(parent, 'sibling.dcm'), small);
  run('mkfifo', [path.join(dir, 'fifo')]);
  fs.symlinkSync('.', path.join(dir, 'self'));
  fs.symlinkSync('..', path.join(dir, 'up'));
  fs.symlinkSync('..', path.join(dir, 'sub', 'up'));
  fs.symlinkSync('a.dcm', path.join(dir, 'again.dcm'));
  fs.symlinkSync(outside, path.join(dir, 'elsewhere'));
  return { dir, instances, sibling };
}

module.exports = {
  SopClass, Xfer, newUid, eachInParallel, writeInstance, writeInstances, writeAlike, folderWithLinksAndPipe, compress,
  attributeOf, transferSyntaxOf, pixelMd5, pixelMd5s, writeStorescpProfile, fragmentsOf, writeEncapsulated, offsetsOf,
  splitFrames, decodedPixels,
};
