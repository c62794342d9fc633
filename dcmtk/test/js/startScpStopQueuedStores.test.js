'use strict';
// A host that stops (SIGINT, as the main job takes Ctrl-C) does not wait for stores of
// one instance queued behind each other: stores that converted a 2048x2048 instance to
// JPEG 2000, and stores waiting while another program holds the index's write lock.
// Every store acknowledged is on disk and indexed; one refused leaves nothing of its
// own, and an earlier file of the instance stays as it was.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { run, isListening } = require('./helpers/server');
const { exitWithin } = require('./helpers/hostEnd');
const { newUid, writeInstance, attributeOf, Xfer } = require('./helpers/fixtures');
const { holdWriteLock } = require('./helpers/writeLock');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };
// Well within the stop's own limit of 5 s on a loaded machine.
const exitLimitMs = 8000;

// The host: one server, its callback texts on standard output, process.exit() on SIGINT.
const hostScript = `
  const dcmtk = require(process.argv[1]);
  dcmtk.startScp(process.argv[2], (t) => process.stdout.write(t + '\\n'));
  process.on('SIGINT', () => process.exit(0));`;

async function startHost(dir, request) {
  const storagePath = path.join(dir, 'storage');
  fs.mkdirSync(storagePath);
  const port = await freePort();
  const child = spawn(process.execPath, ['-e', hostScript, path.join(buildDir, 'dcmtk.node'),
    JSON.stringify({ source: { aet: 'SCP', ip: '127.0.0.1', port }, storagePath, peers: [CLIENT], ...request })],
  { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.resume();
  child.stderr.resume();
  const deadline = Date.now() + 20000;
  while (!isListening(port)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`not listening on ${port}`);
    await new Promise((r) => setTimeout(r, 25));
  }
  return { child, port, storagePath };
}

// SIGINT to the host: { code, ms } once it has ended, or null when it still runs after
// limitMs (it is killed then).
async function interrupt(child, limitMs) {
  child.kill('SIGINT');
  const exit = await exitWithin(child, limitMs);
  if (!exit) child.kill('SIGKILL');
  return exit;
}

// The status storescu received, or null when no response came.
const store = (port, file) => run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1',
  String(port), file]).then((r) => (/Received Store Response \(([^)]*)\)/.exec(r.stderr) || [null, null])[1]);

const patientName = (file) => attributeOf(file, '0010,0010');

// The files below the storage folder (the index's own left out) and the index's image
// rows as "SOP Instance UID file".
async function archiveOf(storagePath) {
  const files = fs.readdirSync(storagePath, { recursive: true })
    .map((f) => path.join(storagePath, f))
    .filter((f) => fs.statSync(f).isFile() && !/image\.db/.test(f)).sort();
  const rows = (await run('sqlite3', [path.join(storagePath, 'image.db'),
    'select SOPInstanceUID, PrivateCreator from image order by 1'])).stdout.trim().split('\n')
    .filter(Boolean).map((row) => row.replace('|', ' ')).sort();
  return { files, rows };
}

const finalPath = (storagePath, { studyUid, sopInstanceUid }) => path.join(storagePath, studyUid, sopInstanceUid);

describe('a stop with stores converting one 2048x2048 instance to JPEG 2000', () => {
  // The conversions themselves run to their end, however many processors there are:
  // the stop is measured against one with as many stores of different instances.
  it('ends no later than one with stores of different instances', async (t) => {
    const dir = fs.mkdtempSync(path.join(workDir, 'converting-'));
    // Some 400 MB of files, removed once read.
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const count = 16;
    const base = writeInstance(path.join(dir, 'base.dcm'), { rows: 2048, columns: 2048, noise: 7 });
    // Versions of one instance, told apart by their patient names; and different instances.
    const versions = Array.from({ length: count }, (_, i) => path.join(dir, `version${i}.dcm`));
    const others = Array.from({ length: count }, (_, i) => path.join(dir, `other${i}.dcm`));
    for (const file of [...versions, ...others]) fs.copyFileSync(base.file, file);
    await Promise.all(versions.map((file, i) =>
      run('dcmodify', ['-nb', '-m', `(0010,0010)=VERSION^${i}`, file])));
    await run('dcmodify', ['-nb', '-gin', ...others]);

    // Sends the files at once and stops the host 1.5 s later.
    const storeAndStop = async (files) => {
      const host = await startHost(fs.mkdtempSync(path.join(dir, 'host-')), { writeTransfer: Xfer.j2kLossless });
      try {
        const statuses = files.map((file) => store(host.port, file));
        await new Promise((r) => setTimeout(r, 1500));
        const exit = await interrupt(host.child, 60000);
        assert.ok(exit, 'still running 60 s after SIGINT');
        assert.equal(exit.code, 0);
        return { exit, statuses: await Promise.all(statuses), storagePath: host.storagePath };
      } finally {
        if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill('SIGKILL');
      }
    };

    const different = await storeAndStop(others);
    const same = await storeAndStop(versions);
    t.diagnostic(`ended ${same.exit.ms} ms after SIGINT, with different instances ${different.exit.ms} ms`);
    assert.ok(same.exit.ms < different.exit.ms + 3000,
      `stopped ${same.exit.ms} ms after SIGINT; with different instances ${different.exit.ms} ms`);

    // A store answered with success is on disk and indexed, one refused left nothing;
    // one whose connection was shut before its answer may have been filed or not.
    const uidsOf = (file) => ({ studyUid: base.studyUid, sopInstanceUid: attributeOf(file, '0008,0018') });
    const { files, rows } = await archiveOf(different.storagePath);
    assert.deepEqual(rows, files.map((file) => `${path.basename(file)} ${file}`));
    for (const [i, file] of others.entries()) {
      const filed = files.includes(finalPath(different.storagePath, uidsOf(file)));
      if (different.statuses[i] !== null) assert.equal(filed, different.statuses[i] === 'Success', file);
    }

    const final = finalPath(same.storagePath, base);
    const archive = await archiveOf(same.storagePath);
    if (same.statuses.includes('Success')) assert.deepEqual(archive.files, [final]);
    if (archive.files.length > 0) {
      assert.deepEqual(archive, { files: [final], rows: [`${base.sopInstanceUid} ${final}`] });
      const kept = versions.findIndex((file) => patientName(file) === patientName(final));
      assert.ok([null, 'Success'].includes(same.statuses[kept]), `a refused version kept: ${patientName(final)}`);
    } else {
      assert.deepEqual(archive.rows, []);
    }
  });
});

describe('a stop while another program holds the index\'s write lock', { concurrency: true }, () => {
  for (const count of [1, 2, 3, 4]) {
    it(`${count} stores of each of a new and a re-sent instance`, async (t) => {
      const dir = fs.mkdtempSync(path.join(workDir, 'locked-'));
      const host = await startHost(dir, {});
      let lock = null;
      try {
        const instance = (name) => {
          const uids = { studyUid: newUid(), sopInstanceUid: newUid() };
          const versions = Array.from({ length: count }, (_, i) =>
            writeInstance(path.join(dir, `${name}-${i}.dcm`), { ...uids, patientName: `${name}^${i}` }).file);
          return { ...uids, versions, final: finalPath(host.storagePath, uids) };
        };
        const added = instance('NEW');
        const resent = instance('RESENT');
        const earlier = writeInstance(path.join(dir, 'earlier.dcm'), { ...resent, patientName: 'EARLIER' }).file;
        assert.equal(await store(host.port, earlier), 'Success');
        const earlierBytes = fs.readFileSync(resent.final);

        lock = await holdWriteLock(path.join(host.storagePath, 'image.db'));
        const statuses = Promise.all([...added.versions, ...resent.versions].map((file) => store(host.port, file)));
        await new Promise((r) => setTimeout(r, 3000));
        const exit = await interrupt(host.child, 20000);
        assert.ok(exit, 'still running 20 s after SIGINT');
        t.diagnostic(`ended ${exit.ms} ms after SIGINT`);
        assert.equal(exit.code, 0);
        assert.ok(exit.ms < exitLimitMs, `ended ${exit.ms} ms after SIGINT`);
        assert.deepEqual(await statuses, Array(2 * count).fill('Refused: OutOfResources'));
        await lock.release();

        assert.deepEqual(await archiveOf(host.storagePath),
          { files: [resent.final], rows: [`${resent.sopInstanceUid} ${resent.final}`] });
        assert.ok(fs.readFileSync(resent.final).equals(earlierBytes), 'the earlier file changed');
      } finally {
        if (lock) lock.kill();
        if (host.child.exitCode === null && host.child.signalCode === null) host.child.kill('SIGKILL');
      }
    });
  }
});
