'use strict';
// Folder listings of storeScu and recompress: what cannot be read is reported, every
// directory entry counts, deep trees, media directories and the servers' temporary files.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob, newFolder: newFolderIn, logDuring: logDuringIn } = require('./helpers/addon');
const { startPeer } = require('./helpers/peers');
const { runJobAsNobody, sharedFolder } = require('./helpers/unprivileged');
const { Xfer, writeInstance, attributeOf } = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const newFolder = (name) => newFolderIn(workDir, name);
// Log lines written while fn runs.
const logDuring = (fn) => logDuringIn(workDir, fn);
const small = { rows: 2, columns: 2 };
const failure = (message) => ({ code: 2, container: null, message, status: 'failure' });
const success = (written) => ({
  code: 0, container: { failed: 0, kept: 0, written }, message: 'request succeeded', status: 'success',
});
const notAll = (written, failed) => failure('Not every file was recompressed: ' +
  `${written} written, 0 kept in their original transfer syntax, ${failed} failed`);
const recompress = (request) => runJob(dcmtk.recompress, { writeTransfer: Xfer.explicitLittle, ...request });

// The SOP Instance UIDs a storescp run received.
async function storeToStorescp(send) {
  const out = newFolder('received');
  const peer = await startPeer('storescp', (port) => ['+uf', '-od', out, String(port)]);
  try {
    const result = await send(peer.port);
    const uids = fs.readdirSync(out).map((name) => attributeOf(path.join(out, name), '0008,0018'));
    return { ...result, uids: uids.sort() };
  } finally {
    await peer.stop();
  }
}

const storeRequest = (sourcePath, port) => ({
  source: { aet: 'STORESCU', ip: '127.0.0.1', port: 1 },
  target: { aet: 'STORESCP', ip: '127.0.0.1', port },
  sourcePath,
});

test('folders and files the job cannot read are logged with their reason and count as failed', async (t) => {
  const dir = sharedFolder('unreadable');
  const out = sharedFolder('unreadable-out');
  const good = writeInstance(path.join(dir, 'good.dcm'), small);
  const locked = path.join(dir, 'locked');
  const unsearchable = path.join(dir, 'unsearchable');
  t.after(() => {
    for (const folder of [locked, unsearchable]) fs.chmodSync(folder, 0o755);
    for (const folder of [dir, out]) fs.rmSync(folder, { recursive: true, force: true });
  });
  const secret = path.join(dir, 'secret.dcm');
  for (const folder of [locked, unsearchable]) {
    fs.mkdirSync(folder);
    writeInstance(path.join(folder, 'inner.dcm'), small);
  }
  writeInstance(secret, small);
  fs.chmodSync(locked, 0o000);
  fs.chmodSync(unsearchable, 0o444); // names can be read, the files behind them not
  fs.chmodSync(secret, 0o000);

  const denied = [locked, path.join(unsearchable, 'inner.dcm'), secret]
    .map((p) => `cannot read: ${p}: Permission denied`);
  const cases = [
    ['recompress', { sourcePath: dir, storagePath: out, writeTransfer: Xfer.explicitLittle }, notAll(1, 3), denied],
    ['recompress', { sourcePath: locked, storagePath: out }, failure(
      'No valid DICOM files found or there was an issue: 0 written, 0 kept in their original transfer syntax, 1 failed'),
    [`cannot read: ${locked}: Permission denied`]],
    ['recompress', { sourcePath: secret, storagePath: out }, failure(
      'No valid DICOM files found or there was an issue: 0 written, 0 kept in their original transfer syntax, 1 failed'),
    [`cannot read: ${secret}: Permission denied`]],
    ['storeScu', storeRequest(locked, 1), failure('Failed to send DICOM files to target'),
      [`cannot read: ${locked}: Permission denied`, 'no input files to be sent']],
  ];
  for (const [job, request, expected, lines] of cases) {
    const { final, log } = await runJobAsNobody(job, request);
    assert.deepEqual(final, expected, JSON.stringify(request));
    for (const line of lines) assert.ok(log.includes(line), `${line} not in ${log}`);
  }

  // Sending counts them with the invalid files; what could be read is sent.
  const sent = await storeToStorescp((port) => runJobAsNobody('storeScu', storeRequest(dir, port)));
  assert.deepEqual(sent.final, { code: 0, container: null, message: 'request succeeded', status: 'success' });
  assert.deepEqual(sent.uids, [good.sopInstanceUid]);
  for (const line of [...denied.slice(0, 2), `bad DICOM file: ${secret}: Permission denied`]) {
    assert.ok(sent.log.includes(line), `${line} not in ${sent.log}`);
  }
});

test('every directory entry of a regular file is listed, whatever its inode', async () => {
  // Two names of one inode stand for a file moved, or a freed inode taken again,
  // while the walk runs.
  const dir = newFolder('hard-links');
  fs.mkdirSync(path.join(dir, 'a'));
  fs.mkdirSync(path.join(dir, 'b'));
  const one = writeInstance(path.join(dir, 'a', 'one.dcm'), small);
  fs.linkSync(one.file, path.join(dir, 'b', 'moved.dcm'));
  const r = await recompress({ sourcePath: dir, storagePath: newFolder('out') });
  assert.deepEqual(r.final, success(2));
});

test('a file reached through a link to it and a link to its folder is listed once', async () => {
  // Eight pairs: whichever link of a pair the walk meets first lists the file.
  const parent = newFolder('linked-twice');
  const dir = path.join(parent, 'links');
  fs.mkdirSync(dir);
  const uids = [];
  for (let n = 0; n < 8; n++) {
    const folder = path.join(parent, `outside${n}`, 'x');
    fs.mkdirSync(folder, { recursive: true });
    uids.push(writeInstance(path.join(folder, 'f.dcm'), small).sopInstanceUid);
    fs.symlinkSync(`../outside${n}/x/f.dcm`, path.join(dir, `file${n}`));
    fs.symlinkSync(`../outside${n}/x`, path.join(dir, `dir${n}`));
  }
  const r = await recompress({ sourcePath: dir, storagePath: newFolder('out') });
  assert.deepEqual(r.final, success(8));
  const stored = await storeToStorescp((port) => runJob(dcmtk.storeScu, storeRequest(dir, port)));
  assert.deepEqual(stored.uids, uids.sort());
});

// A chain of depth folders named name, with one small file at the top and one at the
// bottom; made by relative steps, as its full path may exceed the system's limit.
function chainOfFolders(depth, name) {
  const dir = newFolder(`chain-${depth}`);
  writeInstance(path.join(dir, 'top.dcm'), small);
  const bottom = writeInstance(path.join(newFolder('bottom'), 'bottom.dcm'), small).file;
  execFileSync(process.execPath, ['-e', `
const fs = require('node:fs');
const [dir, depth, name, bottom] = process.argv.slice(1);
process.chdir(dir);
for (let i = 0; i < Number(depth); i++) {
  fs.mkdirSync(name);
  process.chdir(name);
}
fs.copyFileSync(bottom, 'bottom.dcm');`, dir, String(depth), name, bottom]);
  return { dir, bottom: path.join(dir, ...Array(depth).fill(name), 'bottom.dcm') };
}

function secondsOf(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

test('a chain of 1,500 folders is listed whole, in a time near that of find', async (t) => {
  const { dir } = chainOfFolders(1500, 'a');
  const long = chainOfFolders(1100, 'abc');
  t.after(() => execFileSync('rm', ['-rf', dir, long.dir])); // deeper than fs.rmSync recurses
  const find = secondsOf(() => execFileSync('find', [dir], { stdio: 'ignore' }));
  const start = process.hrtime.bigint();
  const r = await recompress({ sourcePath: dir, storagePath: newFolder('out') });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  assert.deepEqual(r.final, success(2));
  // Linear against quadratic: a path resolution per folder takes tens of seconds here.
  assert.ok(seconds < Math.max(20 * find, 3), `recompress ${seconds} s, find ${find} s`);

  // Deeper than a path can name: listed, then reported when it cannot be opened.
  const { result, log } = await logDuring(() => recompress({ sourcePath: long.dir, storagePath: newFolder('out') }));
  assert.deepEqual(result.final, notAll(1, 1));
  assert.ok(log.includes(`cannot read: ${long.bottom}: File name too long`), log.slice(-2000));
});

test('a media directory is left out of recompress, whatever its name', async () => {
  const dir = newFolder('media');
  fs.mkdirSync(path.join(dir, 'IMAGES'));
  const images = ['IMG1', 'IMG2'].map((name) => writeInstance(path.join(dir, 'IMAGES', name), small));
  execFileSync('dcmmkdir', ['+I', '+r', 'IMAGES'], { cwd: dir, stdio: 'ignore' });
  const renamed = newFolder('media-renamed');
  fs.cpSync(dir, renamed, { recursive: true });
  fs.renameSync(path.join(renamed, 'DICOMDIR'), path.join(renamed, 'index'));
  for (const [folder, directory] of [[dir, 'DICOMDIR'], [renamed, 'index']]) {
    const out = newFolder('out');
    const { result, log } = await logDuring(() => recompress({ sourcePath: folder, storagePath: out }));
    assert.deepEqual(result.final, success(images.length), folder);
    assert.ok(log.includes(`DICOMDIR left out: ${path.join(folder, directory)}`), log);
    assert.deepEqual(fs.readdirSync(out).sort(), images.map((i) => i.sopInstanceUid).sort());
  }
});

test('temporary files of the servers are left out of every listing', async () => {
  const dir = newFolder('temporary');
  const one = writeInstance(path.join(dir, 'one.dcm'), small);
  writeInstance(path.join(dir, '.one.dcm.0123456789abcdef.tmp'), small);
  const r = await recompress({ sourcePath: dir, storagePath: newFolder('out') });
  assert.deepEqual(r.final, success(1));
  const sent = await storeToStorescp((port) => runJob(dcmtk.storeScu, storeRequest(dir, port)));
  assert.equal(sent.final.status, 'success');
  assert.deepEqual(sent.uids, [one.sopInstanceUid]);
});
