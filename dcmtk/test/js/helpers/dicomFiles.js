'use strict';
// Small DICOM instances (Explicit VR Little Endian files written here, compressed
// copies made with the toolkit's compressors), for tests that send them to a server.
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const CT_IMAGE_STORAGE = '1.2.840.10008.5.1.4.1.1.2';
const EXPLICIT_LE = '1.2.840.10008.1.2.1';
// Implementation Class UID of the files made here.
const IMPLEMENTATION_UID = '2.25.98765432101234567890';
const LONG_LENGTH_VRS = new Set(['OB', 'OW', 'OF', 'SQ', 'UT', 'UN']);

// One element in Explicit VR Little Endian; value is a text or a Buffer.
function encodeElement(tag, vr, value) {
  let data;
  if (Buffer.isBuffer(value)) data = value;
  else if (vr === 'US') { data = Buffer.alloc(2); data.writeUInt16LE(Number(value), 0); }
  else if (vr === 'UL') { data = Buffer.alloc(4); data.writeUInt32LE(Number(value), 0); }
  else data = Buffer.from(value, 'latin1');
  if (data.length % 2) data = Buffer.concat([data, Buffer.from([vr === 'UI' ? 0 : 0x20])]);
  const [group, element] = tag.split(',').map((h) => parseInt(h, 16));
  const long = LONG_LENGTH_VRS.has(vr);
  const header = Buffer.alloc(long ? 12 : 8);
  header.writeUInt16LE(group, 0);
  header.writeUInt16LE(element, 2);
  header.write(vr, 4, 'latin1');
  if (long) header.writeUInt32LE(data.length, 8);
  else header.writeUInt16LE(data.length, 6);
  return Buffer.concat([header, data]);
}

// A DICOM file: preamble, meta information and the data set's elements (sorted).
function encodeFile(sopClass, sopInstance, elements) {
  const meta = Buffer.concat([
    encodeElement('0002,0001', 'OB', Buffer.from([0, 1])),
    encodeElement('0002,0002', 'UI', sopClass),
    encodeElement('0002,0003', 'UI', sopInstance),
    encodeElement('0002,0010', 'UI', EXPLICIT_LE),
    encodeElement('0002,0012', 'UI', IMPLEMENTATION_UID),
  ]);
  return Buffer.concat([Buffer.alloc(128), Buffer.from('DICM'),
    encodeElement('0002,0000', 'UL', meta.length), meta,
    ...elements.map(([tag, vr, value]) => encodeElement(tag, vr, value))]);
}

// A fresh UID under the UUID-derived root 2.25.
function newUid() {
  return `2.25.${BigInt(`0x${crypto.randomBytes(15).toString('hex')}`)}`;
}

// Writes one 16-bit monochrome instance; fields override the attributes below
// (a value of null leaves the attribute out). Returns the file's path.
function makeInstance(dir, name, fields = {}, { rows = 8, columns = 8 } = {}) {
  const values = {
    '0008,0016': ['UI', CT_IMAGE_STORAGE],
    '0008,0018': ['UI', newUid()],
    '0008,0020': ['DA', '20200101'],
    '0008,0030': ['TM', '120000'],
    '0008,0050': ['SH', 'ACC1'],
    '0008,0060': ['CS', 'CT'],
    '0010,0010': ['PN', 'DOE^JOHN'],
    '0010,0020': ['LO', 'P1'],
    '0020,000d': ['UI', newUid()],
    '0020,000e': ['UI', newUid()],
    '0020,0010': ['SH', '1'],
    '0020,0011': ['IS', '1'],
    '0020,0013': ['IS', '1'],
    '0028,0002': ['US', '1'],
    '0028,0004': ['CS', 'MONOCHROME2'],
    '0028,0010': ['US', String(rows)],
    '0028,0011': ['US', String(columns)],
    '0028,0100': ['US', '16'],
    '0028,0101': ['US', '16'],
    '0028,0102': ['US', '15'],
    '0028,0103': ['US', '0'],
  };
  for (const [tag, value] of Object.entries(fields)) {
    if (value === null) delete values[tag];
    else values[tag] = [values[tag] ? values[tag][0] : 'LO', value];
  }
  const pixels = Buffer.alloc(rows * columns * 2);
  for (let i = 0; i < rows * columns; ++i) pixels.writeUInt16LE((i * 37) & 0xffff, i * 2);
  const elements = Object.keys(values).sort().map((tag) => [tag, ...values[tag]]);
  elements.push(['7fe0,0010', 'OW', pixels]);
  const file = path.join(dir, `${name}.dcm`);
  fs.writeFileSync(file, encodeFile(values['0008,0016'][1], values['0008,0018'][1], elements));
  return file;
}

// A compressed copy of an instance: 'jpeg-lossless' (dcmcjpeg) or 'rle' (dcmcrle).
function compress(file, kind) {
  const out = file.replace(/\.dcm$/, `.${kind}.dcm`);
  if (kind === 'rle') execFileSync('dcmcrle', ['-q', file, out]);
  else execFileSync('dcmcjpeg', ['-q', '+e1', file, out]);
  return out;
}

// One attribute of a file as dcmdump prints its value, or null when absent.
function readAttribute(file, tag) {
  const out = execFileSync('dcmdump', ['-q', '-Un', '+P', tag, file], { encoding: 'utf8' });
  const m = out.match(/\[([^\]]*)\]/);
  return m ? m[1] : null;
}

// The transfer syntax UID of a file's meta information.
function transferSyntax(file) {
  return readAttribute(file, '0002,0010');
}

module.exports = { CT_IMAGE_STORAGE, newUid, makeInstance, compress, readAttribute, transferSyntax };
