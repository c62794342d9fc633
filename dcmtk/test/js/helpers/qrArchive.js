'use strict';
// A Query/Retrieve archive on loopback: Debian's dcmqrscp in its default (forking)
// mode over an index that dcmqridx fills with instances made by dump2dcm.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startPeer } = require('./peers');
const { writeInstance } = require('./fixtures');

const ROOT = '1.2.826.0.1.3680043.9.7';

// Three patients, four studies, five series, six instances of 4x4 pixels. P2's texts
// are in ISO_IR 100; P3's study declares no character set but its name has a byte above
// 0x7f.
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
    sopInstanceUid: `${s.studyUid}.${series}.${number}`,
    rows: 4,
    columns: 4,
  });
  return [
    instance(s1, 1, 1), instance(s1, 1, 2), instance(s1, 2, 1),
    instance(s2, 1, 1), instance(s3, 1, 1), instance(s4, 1, 1),
  ];
}

// Starts dcmqrscp as AE title aet over instances (options of the fixtures' writeInstance,
// written under dir, or { file } for one written already) and returns
// { port, aet, instances, files, stop }. destinations: [{ aet, port }] it may move to.
async function startQrArchive(dir, { aet = 'QRARCHIVE', instances = standardInstances(),
  destinations = [], args = [] } = {}) {
  const db = path.join(dir, 'db');
  const filesDir = path.join(dir, 'files');
  fs.mkdirSync(db, { recursive: true });
  fs.mkdirSync(filesDir, { recursive: true });
  const files = instances.map((o) => o.file || writeInstance(path.join(filesDir, o.sopInstanceUid), o).file);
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

module.exports = { standardInstances, startQrArchive };
