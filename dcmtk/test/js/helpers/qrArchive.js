'use strict';
// A Query/Retrieve archive on loopback: Debian's dcmqrscp in its default (forking)
// mode over an index that dcmqridx fills with instances made by dump2dcm.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startPeer } = require('./peers');

const CT_IMAGE_STORAGE = '1.2.840.10008.5.1.4.1.1.2';
const ROOT = '1.2.826.0.1.3680043.9.7';

// Writes one 16-bit CT instance (4x4 pixels unless rows and columns say otherwise)
// with dump2dcm. Texts are written as bytes (latin1), so a name may carry ISO 8859-1
// characters; charset null leaves (0008,0005) out.
function writeInstance(file, o) {
  const rows = o.rows || 4;
  const columns = o.columns || 4;
  const attributes = [
    ['0008,0005', 'CS', o.charset],
    ['0008,0016', 'UI', o.sopClass || CT_IMAGE_STORAGE],
    ['0008,0018', 'UI', o.sopUid],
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
    ['0028,0002', 'US', '1'],
    ['0028,0004', 'CS', 'MONOCHROME2'],
    ['0028,0010', 'US', String(rows)],
    ['0028,0011', 'US', String(columns)],
    ['0028,0100', 'US', '16'],
    ['0028,0101', 'US', '12'],
    ['0028,0102', 'US', '11'],
    ['0028,0103', 'US', '0'],
  ];
  const lines = attributes.filter(([, , value]) => value !== undefined && value !== null)
    .map(([tag, vr, value]) => (vr === 'US' ? `(${tag}) US ${value}` : `(${tag}) ${vr} [${value}]`));
  const pixels = Buffer.alloc(rows * columns * 2);
  for (let i = 0; i < rows * columns; i++) pixels.writeUInt16LE((i * 211) & 0x0fff, i * 2);
  fs.writeFileSync(`${file}.raw`, pixels);
  lines.push(`(7fe0,0010) OW =${file}.raw`);
  fs.writeFileSync(`${file}.dump`, `${lines.join('\n')}\n`, 'latin1');
  try {
    execFileSync('dump2dcm', ['-q', '+te', `${file}.dump`, file]);
  } finally {
    fs.rmSync(`${file}.dump`, { force: true });
    fs.rmSync(`${file}.raw`, { force: true });
  }
  return file;
}

// Three patients, four studies, five series, six instances. P2's texts are in
// ISO_IR 100; P3's study declares no character set but its name has a byte above 0x7f.
function standardInstances() {
  const p1 = { patientId: 'P1', patientName: 'DOE^JOHN', charset: null };
  const p2 = { patientId: 'P2', patientName: 'M\xdcLLER^J\xd6RG', charset: 'ISO_IR 100' };
  const p3 = { patientId: 'P3', patientName: 'GARC\xcdA^ANA', charset: null };
  const study = (patient, n, fields) => ({ ...patient, studyUid: `${ROOT}.${n}`, studyId: `S${n}`, ...fields });
  const s1 = study(p1, 1, { studyDate: '20240105', studyDescription: 'CHEST', modality: 'CT' });
  const s2 = study(p1, 2, { studyDate: '20230310', studyDescription: 'HEAD', modality: 'MR' });
  const s3 = study(p2, 3, { studyDate: '20240220', studyDescription: 'K\xd6RPER', modality: 'CT' });
  const s4 = study(p3, 4, { studyDate: '20220101', studyDescription: 'KNEE', modality: 'OT' });
  const instance = (s, series, number) => ({
    ...s,
    seriesUid: `${s.studyUid}.${series}`,
    seriesNumber: String(series),
    instanceNumber: String(number),
    sopUid: `${s.studyUid}.${series}.${number}`,
  });
  return [
    instance(s1, 1, 1), instance(s1, 1, 2), instance(s1, 2, 1),
    instance(s2, 1, 1), instance(s3, 1, 1), instance(s4, 1, 1),
  ];
}

// Starts dcmqrscp as AE title aet over instances (written under dir) and returns
// { port, aet, instances, files, stop }. destinations: [{ aet, port }] it may move to.
async function startQrArchive(dir, { aet = 'QRARCHIVE', instances = standardInstances(),
  destinations = [], args = [] } = {}) {
  const db = path.join(dir, 'db');
  const filesDir = path.join(dir, 'files');
  fs.mkdirSync(db, { recursive: true });
  fs.mkdirSync(filesDir, { recursive: true });
  const files = instances.map((o) => (o.file ? o.file : writeInstance(path.join(filesDir, o.sopUid), o)));
  execFileSync('dcmqridx', ['-q', db, ...files]);
  const config = path.join(dir, 'dcmqrscp.cfg');
  fs.writeFileSync(config, [
    'NetworkTCPPort = 104', 'MaxPDUSize = 16384', 'MaxAssociations = 16',
    'HostTable BEGIN',
    ...destinations.map((d, i) => `destination${i} = (${d.aet}, 127.0.0.1, ${d.port})`),
    'HostTable END',
    'VendorTable BEGIN', 'VendorTable END',
    'AETable BEGIN', `${aet} ${db} RW (200, 1024mb) ANY`, 'AETable END', '',
  ].join('\n'));
  const peer = await startPeer('dcmqrscp', (port) => [...args, '-c', config, String(port)], { cwd: dir });
  return { ...peer, aet, instances, files };
}

module.exports = { CT_IMAGE_STORAGE, writeInstance, standardInstances, startQrArchive };
