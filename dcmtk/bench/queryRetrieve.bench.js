#!/usr/bin/env node
'use strict';
// The Query/Retrieve server of startScp against Debian's Orthanc (SQLite index) and
// dcmqrscp (fork mode), in one run on the same fixtures:
//   store: 1,000 small and 200 CT instances over 1 and over 4 associations
//          (instances/s, and how many of them each server kept);
//   find:  C-FIND latency (association, query and final response; median and p95) at
//          study level by exact UID, by PatientName wildcard and by date range, after
//          loading LOAD instances (dcmqrscp: LOAD_DCMQRSCP).
// Usage: node dcmtk/bench/queryRetrieve.bench.js [LOAD=20000] [LOAD_DCMQRSCP=4000] [QUERIES=50]
// Orthanc takes part when Debian's orthanc package is installed (apt-get install orthanc;
// it is not among the build's dependencies because its package starts a system service).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { Client, requests: { CFindRequest }, constants: { Status }, log } = require('dcmjs-dimse');
const { startServer, run, isListening } = require('../test/js/helpers/server');
const { freePort } = require('../test/js/helpers/peers');
const { newUid, writeAlike } = require('../test/js/helpers/fixtures');

log.disableAll();
// The JavaScript client would otherwise wait for delayed acknowledgements (Nagle).
const net = require('node:net');
const connect = net.connect;
net.connect = (...args) => connect(...args).setNoDelay(true);
const [LOAD = 20000, LOAD_DCMQRSCP = 4000, QUERIES = 50] = process.argv.slice(2).map(Number);
const CLIENT = 'CLIENT';

function countFiles(dir) {
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true }).filter((d) => d.isFile()).length;
}

// Instances in `parts` folders, each a series of its own; studies of `perStudy` instances
// with varied names and dates.
async function makeSet(dir, count, parts, size, perStudy = 10) {
  const folders = Array.from({ length: parts }, (_, i) => path.join(dir, `part${i}`));
  for (const f of folders) fs.mkdirSync(f, { recursive: true });
  const studies = [];
  const groups = [];
  for (let first = 0; first < count; first += perStudy) {
    const n = studies.length;
    const study = { uid: newUid(), name: `${['DOE', 'ROE', 'POE', 'LOE'][n % 4]}^P${n}`,
      date: `20${19 + (n % 3)}${String(1 + (n % 12)).padStart(2, '0')}15` };
    studies.push(study);
    const files = [];
    for (let i = first; i < Math.min(first + perStudy, count); ++i) files.push(path.join(folders[i % parts], `i${i}.dcm`));
    groups.push([files, { studyUid: study.uid, patientName: study.name, patientId: `ID${n + 1}`,
      studyDate: study.date, ...size }]);
  }
  await writeAlike(groups);
  return { folders, count, studies };
}

async function store(port, aet, set) {
  const started = process.hrtime.bigint();
  const results = await Promise.all(set.folders.map((folder) =>
    run('storescu', ['-aet', CLIENT, '-aec', aet, '+sd', '127.0.0.1', String(port), folder])));
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { seconds, failed: results.filter((r) => r.code !== 0).length };
}

function findOnce(port, aet, keys) {
  return new Promise((resolve, reject) => {
    const client = new Client();
    const request = CFindRequest.createStudyFindRequest({ StudyInstanceUID: '', ...keys });
    let matches = 0;
    let elapsed;
    const started = process.hrtime.bigint();
    request.on('response', (response) => {
      if (response.getStatus() === Status.Pending) ++matches;
      else elapsed = Number(process.hrtime.bigint() - started) / 1e6;
    });
    client.addRequest(request);
    client.on('networkError', reject);
    client.on('closed', () => (elapsed === undefined ? reject(new Error('no final response')) : resolve({ elapsed, matches })));
    client.send('127.0.0.1', port, CLIENT, aet);
  });
}

async function latency(port, aet, set) {
  const kinds = {
    'exact UID': (i) => ({ StudyInstanceUID: set.studies[(i * 7919) % set.studies.length].uid }),
    'name wildcard': (i) => ({ PatientName: `${['DOE', 'ROE', 'POE', 'LOE'][i % 4]}^P${i % 10}*` }),
    'date range': (i) => ({ StudyDate: `20${19 + (i % 3)}0101-20${19 + (i % 3)}0331` }),
  };
  const result = {};
  for (const [kind, keys] of Object.entries(kinds)) {
    const times = [];
    for (let i = 0; i < QUERIES; ++i) times.push((await findOnce(port, aet, keys(i))).elapsed);
    times.sort((a, b) => a - b);
    result[kind] = { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
  }
  return result;
}

async function waitListening(port, child) {
  const deadline = Date.now() + 30000;
  while (!isListening(port)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`${child.spawnfile} did not start`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGKILL'); });
}

// Each server: { aet, port, kept(), stop() }.
const servers = {
  async startScp(dir) {
    const storage = path.join(dir, 'storage');
    fs.mkdirSync(storage);
    const server = await startServer({ source: { aet: 'SCP' }, storagePath: storage,
      peers: [{ aet: CLIENT, ip: '127.0.0.1', port: 1 }] }, { cwd: dir });
    return { aet: 'SCP', port: server.port, stop: server.stop,
      kept: async () => Number((await run('sqlite3', [path.join(storage, 'image.db'), 'select count(*) from image'])).stdout) };
  },
  async orthanc(dir) {
    const [port, httpPort] = [await freePort(), await freePort()];
    const config = path.join(dir, 'orthanc.json');
    fs.writeFileSync(config, JSON.stringify({
      Name: 'bench', StorageDirectory: path.join(dir, 'storage'), IndexDirectory: path.join(dir, 'index'),
      DicomAet: 'ORTHANC', DicomPort: port, HttpPort: httpPort, RemoteAccessAllowed: false,
      AuthenticationEnabled: false, DicomModalities: { client: [CLIENT, '127.0.0.1', 1] },
      DicomCheckModalityHost: false, Plugins: [] }));
    const child = spawn('Orthanc', [config], { cwd: dir, stdio: 'ignore', env: { ...process.env, TCP_NODELAY: '1' } });
    await waitListening(port, child);
    return { aet: 'ORTHANC', port, stop: () => stopChild(child),
      kept: async () => JSON.parse((await run('node', ['-e',
        `require('http').get('http://127.0.0.1:${httpPort}/statistics', r => { let b=''; r.on('data', d => b += d); r.on('end', () => console.log(b)); })`])).stdout).CountInstances };
  },
  async dcmqrscp(dir) {
    const port = await freePort();
    const storage = path.join(dir, 'storage');
    fs.mkdirSync(storage);
    const config = path.join(dir, 'dcmqrscp.cfg');
    fs.writeFileSync(config, [`NetworkTCPPort = ${port}`, 'MaxPDUSize = 16384', 'MaxAssociations = 16',
      'HostTable BEGIN', `client = (${CLIENT}, 127.0.0.1, 1)`, 'HostTable END',
      'VendorTable BEGIN', 'VendorTable END', 'AETable BEGIN',
      `DCMQRSCP ${storage} RW (100000, 100000mb) ANY`, 'AETable END', ''].join('\n'));
    const child = spawn('dcmqrscp', ['-c', config, String(port)], { cwd: dir, stdio: 'ignore', env: { ...process.env, TCP_NODELAY: '1' } });
    await waitListening(port, child);
    return { aet: 'DCMQRSCP', port, stop: () => stopChild(child),
      kept: async () => countFiles(storage) - 1 };
  },
};
if (spawnSync('sh', ['-c', 'command -v Orthanc']).status !== 0) {
  console.log('Orthanc is not installed: comparing with dcmqrscp only.');
  delete servers.orthanc;
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dcmtk-qr-bench-'));
  try {
    const small = { rows: 8, columns: 8 };
    const ct = { rows: 512, columns: 512 };
    const storeSets = [
      ['small, 1 assoc', await makeSet(path.join(root, 's1'), 1000, 1, small)],
      ['small, 4 assoc', await makeSet(path.join(root, 's4'), 1000, 4, small)],
      ['CT, 1 assoc', await makeSet(path.join(root, 'c1'), 200, 1, ct)],
      ['CT, 4 assoc', await makeSet(path.join(root, 'c4'), 200, 4, ct)],
    ];
    console.log('store: instances/s (kept/sent)');
    console.log(`${'set'.padEnd(16)}${Object.keys(servers).map((s) => s.padStart(22)).join('')}`);
    const rows = storeSets.map(([name]) => [name]);
    for (const [kind, start] of Object.entries(servers)) {
      const dir = fs.mkdtempSync(path.join(root, `${kind}-`));
      const server = await start(dir);
      try {
        let keptBefore = 0;
        for (const [i, [, set]] of storeSets.entries()) {
          const { seconds } = await store(server.port, server.aet, set);
          const kept = await server.kept();
          rows[i].push(`${(set.count / seconds).toFixed(0)} (${kept - keptBefore}/${set.count})`);
          keptBefore = kept;
        }
      } finally {
        await server.stop();
      }
    }
    for (const row of rows) console.log(`${row[0].padEnd(16)}${row.slice(1).map((c) => c.padStart(22)).join('')}`);

    console.log(`\nC-FIND at study level, ms median / p95 (${QUERIES} queries each; ` +
      `${LOAD} instances loaded, dcmqrscp ${LOAD_DCMQRSCP})`);
    const loads = { big: await makeSet(path.join(root, 'load'), LOAD, 4, small) };
    // One association: dcmqrscp loses instances that several associations store at once.
    loads.small = await makeSet(path.join(root, 'load-small'), LOAD_DCMQRSCP, 1, small);
    const results = {};
    for (const [kind, start] of Object.entries(servers)) {
      const dir = fs.mkdtempSync(path.join(root, `${kind}-find-`));
      const server = await start(dir);
      try {
        const set = kind === 'dcmqrscp' ? loads.small : loads.big;
        await store(server.port, server.aet, set);
        results[kind] = { kept: await server.kept(), ...(await latency(server.port, server.aet, set)) };
      } finally {
        await server.stop();
      }
    }
    console.log(`${'query'.padEnd(16)}${Object.keys(servers).map((s) => s.padStart(22)).join('')}`);
    for (const kind of ['exact UID', 'name wildcard', 'date range'])
      console.log(`${kind.padEnd(16)}${Object.values(results).map((r) =>
        `${r[kind].median.toFixed(1)} / ${r[kind].p95.toFixed(1)}`.padStart(22)).join('')}`);
    console.log(`${'kept'.padEnd(16)}${Object.values(results).map((r) => String(r.kept).padStart(22)).join('')}`);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
