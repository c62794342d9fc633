'use strict';
// Every writer of instances (both servers, getScu, recompress) syncs a file before it
// takes its final name, then its folder, and the parent of a folder made for it: the
// order is read from strace's log of each writer's calls.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, buildDir } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const { startQrArchive } = require('./helpers/qrArchive');
const { strace, killTraced } = require('./helpers/traced');
const { newUid, writeInstance } = require('./helpers/fixtures');

const { workDir } = loadAddon();
const CALLS = ['fsync', 'fdatasync', 'rename', 'renameat', 'renameat2', 'mkdir', 'mkdirat'];
const newFolder = (name) => fs.realpathSync(fs.mkdtempSync(path.join(workDir, `${name}-`)));

// The calls in the log, in order: { name, paths }, with the descriptor's path for a
// sync and the path arguments otherwise.
function callsIn(traceFile) {
  const calls = [];
  for (const line of fs.readFileSync(traceFile, 'utf8').split('\n')) {
    const sync = /^(?:\d+ +)?f(?:data)?sync\(\d+<([^>]*)>/.exec(line);
    if (sync) {
      calls.push({ name: 'sync', paths: [sync[1]] });
      continue;
    }
    const other = /^(?:\d+ +)?(rename|mkdir)(?:at2?)?\((.*)/.exec(line);
    if (other) calls.push({ name: other[1], paths: [...other[2].matchAll(/"([^"]*)"/g)].map((m) => path.normalize(m[1])) });
  }
  return calls;
}

function assertSynced(calls, file, { makesFolder }) {
  const folder = path.dirname(file);
  const synced = (from, to, target) => calls.slice(from, to).some((c) => c.name === 'sync' && c.paths[0] === target);
  const renamed = calls.findIndex((c) => c.name === 'rename' && c.paths[1] === file);
  assert.ok(renamed >= 0, `no rename to ${file}`);
  const temporary = calls[renamed].paths[0];
  assert.equal(path.dirname(temporary), folder);
  assert.ok(synced(0, renamed, temporary), `${temporary} synced before its rename`);
  assert.ok(synced(renamed + 1, calls.length, folder), `${folder} synced after the rename`);
  if (!makesFolder) return;
  const made = calls.findIndex((c) => c.name === 'mkdir' && c.paths[0] === folder);
  assert.ok(made >= 0, `${folder} made`);
  assert.ok(synced(made + 1, renamed, path.dirname(folder)), `${path.dirname(folder)} synced after the mkdir`);
}

// Runs one job of the add-on under strace in a Node process of its own; its final text.
async function tracedJob(traceFile, fn, request) {
  const script = `require(process.argv[1])[process.argv[2]](process.argv[3], (t) => {
    if (t instanceof Error || JSON.parse(t).status !== 'pending') console.log(String(t)); });`;
  const prefix = strace(traceFile, CALLS);
  const r = await run(prefix[0], [...prefix.slice(1), process.execPath, '-e', script,
    path.join(buildDir, 'dcmtk.node'), fn, JSON.stringify(request)]);
  return JSON.parse(r.stdout);
}

async function tracedServer(traceFile, request, file) {
  const server = await startServer(request, { prefix: strace(traceFile, CALLS) });
  try {
    const r = await run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(server.port), file]);
    assert.match(r.stderr, /Received Store Response \(Success\)/);
  } finally {
    await killTraced(server);
  }
}

const writers = [
  { name: 'store-only server', async write(traceFile, storage, instance) {
    await tracedServer(traceFile, { storeOnly: true, writeFile: true, storagePath: storage }, instance.file);
    return path.join(storage, instance.studyUid, `${instance.sopInstanceUid}.dcm`);
  } },
  { name: 'Query/Retrieve server', async write(traceFile, storage, instance) {
    await tracedServer(traceFile, { storagePath: storage, peers: [{ aet: 'CLIENT', ip: '127.0.0.1', port: 1 }] },
      instance.file);
    return path.join(storage, instance.studyUid, instance.sopInstanceUid);
  } },
  { name: 'getScu', async write(traceFile, storage, instance) {
    const archive = await startQrArchive(newFolder('qr'), { instances: [{ file: instance.file }] });
    try {
      const final = await tracedJob(traceFile, 'getScu', {
        source: { aet: 'GETSCU', ip: '127.0.0.1', port: 1 },
        target: { aet: archive.aet, ip: '127.0.0.1', port: archive.port },
        storagePath: storage,
        tags: [{ key: '00080052', value: 'STUDY' }, { key: '00100020', value: instance.patientId },
          { key: '0020000D', value: instance.studyUid }],
      });
      assert.equal(final.status, 'success', final.message);
    } finally {
      await archive.stop();
    }
    return path.join(storage, instance.studyUid, instance.sopInstanceUid);
  } },
  // Into a folder that exists: recompress makes none.
  { name: 'recompress', makesFolder: false, async write(traceFile, storage, instance) {
    const source = newFolder('source');
    fs.copyFileSync(instance.file, path.join(source, 'in.dcm'));
    const final = await tracedJob(traceFile, 'recompress',
      { enableRecompression: true, sourcePath: source, storagePath: storage, writeTransfer: '1.2.840.10008.1.2.5' });
    assert.equal(final.status, 'success', final.message);
    return path.join(storage, instance.sopInstanceUid);
  } },
];

for (const writer of writers) {
  test(`${writer.name}: a file is synced before its final name, its folder after`, async () => {
    const files = newFolder('files');
    const instance = writeInstance(path.join(files, 'in.dcm'), { studyUid: newUid(), patientId: 'P1' });
    const traceFile = path.join(files, 'trace');
    const file = await writer.write(traceFile, newFolder('storage'), instance);
    assert.ok(fs.existsSync(file), file);
    assertSynced(callsIn(traceFile), file, { makesFolder: writer.makesFolder !== false });
  });
}
