'use strict';
// Both servers on a full file system: a small tmpfs that the test fills, or, where
// mounting is refused, the server process's file-size limit lowered to nothing while
// it runs. Nothing is answered with success or announced unless every byte of its
// file reached the disk, and a file already filed stays as it was.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const { newUid, writeInstance, attributeOf } = require('./helpers/fixtures');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

function mountSmallFileSystem(dir) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', dir], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Takes the last free byte: a filler file on the tmpfs, or a file-size limit of 0.
function fill(dir, mounted, server) {
  if (!mounted) {
    execFileSync('prlimit', ['--pid', String(server.child.pid), '--fsize=0:unlimited']);
    return;
  }
  const fd = fs.openSync(path.join(dir, 'filler'), 'w');
  const block = Buffer.alloc(65536, 1);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (e) {
    if (e.code !== 'ENOSPC') throw e;
  } finally {
    fs.closeSync(fd);
  }
}

// Every file below dir but the filler and the index, relative to dir.
function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => f !== 'filler' && !f.startsWith('image.db') && fs.statSync(path.join(dir, f)).isFile())
    .sort();
}

const modes = [
  { name: 'store-only', request: { storeOnly: true, writeFile: true }, fileName: (sop) => `${sop}.dcm` },
  { name: 'Query/Retrieve', request: { peers: [CLIENT] }, fileName: (sop) => sop },
];

for (const mode of modes) {
  test(`${mode.name}: an instance that cannot be written whole is refused and leaves no trace`, async () => {
    const files = fs.mkdtempSync(path.join(workDir, 'files-'));
    const storage = fs.mkdtempSync(path.join(workDir, 'storage-'));
    const study = newUid();
    const first = writeInstance(path.join(files, 'first.dcm'), { studyUid: study });
    // The same instance again, with other content, and a new one of the same study.
    const again = writeInstance(path.join(files, 'again.dcm'),
      { studyUid: study, sopInstanceUid: first.sopInstanceUid, patientName: 'Roe^Jane' });
    const second = writeInstance(path.join(files, 'second.dcm'), { studyUid: study });
    const mounted = mountSmallFileSystem(storage);
    try {
      const server = await startServer({ storagePath: storage, ...mode.request });
      try {
        const storescu = (file) => run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP',
          '127.0.0.1', String(server.port), file]);
        const stored = path.join(storage, study, mode.fileName(first.sopInstanceUid));
        let r = await storescu(first.file);
        assert.match(r.stderr, /Received Store Response \(Success\)/);
        const before = fs.readFileSync(stored);

        fill(storage, mounted, server);
        for (const file of [again.file, second.file]) {
          r = await storescu(file);
          assert.match(r.stderr, /Received Store Response \(Refused: OutOfResources\)/, file);
        }

        assert.ok(fs.readFileSync(stored).equals(before));
        assert.deepEqual(listFiles(storage), [path.join(study, mode.fileName(first.sopInstanceUid))]);
        if (mode.request.storeOnly) {
          assert.deepEqual(server.messages.map((m) => [m.message, m.container.SOPInstanceUID]),
            [['FILE_STORAGE', first.sopInstanceUid]]);
        } else {
          // The index is read with room on the disk again: a reader of its log needs some.
          fs.rmSync(path.join(storage, 'filler'), { force: true });
          const rows = await run('sqlite3', [path.join(storage, 'image.db'),
            'select SOPInstanceUID, PrivateCreator from image']);
          assert.equal(rows.stdout.trim(), `${first.sopInstanceUid}|${stored}`, rows.stderr);
        }
      } finally {
        await server.stop();
      }
    } finally {
      if (mounted) execFileSync('umount', ['-l', storage]);
    }
  });
}

// Fills the tmpfs, then gives back `free` bytes of the filler.
function leaveFree(dir, free) {
  const filler = path.join(dir, 'filler');
  fs.rmSync(filler, { force: true });
  fill(dir, true);
  fs.truncateSync(filler, Math.max(0, fs.statSync(filler).size - free));
}

test('Query/Retrieve: a store that fails once its file is in place takes the file back', async (t) => {
  const files = fs.mkdtempSync(path.join(workDir, 'files-'));
  const storage = fs.mkdtempSync(path.join(workDir, 'storage-'));
  if (!mountSmallFileSystem(storage)) return t.skip('mounting a tmpfs needs root');
  try {
    const study = newUid();
    const resent = writeInstance(path.join(files, 'resent.dcm'), { studyUid: study });
    const server = await startServer({ storagePath: storage, peers: [CLIENT] });
    try {
      const storescu = (file) => run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP',
        '127.0.0.1', String(server.port), file]);
      const succeeded = (r) => /Received Store Response \(Success\)/.test(r.stderr);
      const resentPath = path.join(storage, study, resent.sopInstanceUid);
      assert.ok(succeeded(await storescu(resent.file)));
      const expected = new Set([resentPath]);
      const outcomes = new Set();
      // Between the room for the file alone and room for the file and its index rows.
      for (let free = 0; free <= 128 * 1024; free += 8192) {
        const fresh = writeInstance(path.join(files, `fresh${free}.dcm`), { studyUid: study });
        const again = writeInstance(path.join(files, `again${free}.dcm`),
          { studyUid: study, sopInstanceUid: resent.sopInstanceUid, patientName: `Roe^${free}` });
        const before = fs.readFileSync(resentPath);
        leaveFree(storage, free);
        const freshStored = succeeded(await storescu(fresh.file));
        const againStored = succeeded(await storescu(again.file));
        fs.rmSync(path.join(storage, 'filler'));
        outcomes.add(freshStored);

        const freshPath = path.join(storage, study, fresh.sopInstanceUid);
        if (freshStored) expected.add(freshPath);
        const trace = `${free} bytes free`;
        assert.deepEqual(listFiles(storage), [...expected].map((f) => path.relative(storage, f)).sort(), trace);
        if (againStored) assert.equal(attributeOf(resentPath, '0010,0010'), `Roe^${free}`, trace);
        else assert.ok(fs.readFileSync(resentPath).equals(before), trace);
        const rows = await run('sqlite3', [path.join(storage, 'image.db'), 'select PrivateCreator from image']);
        assert.deepEqual(rows.stdout.trim().split('\n').sort(), [...expected].sort(), `${trace}: ${rows.stderr}`);
      }
      assert.deepEqual(outcomes, new Set([true, false]), 'the range holds both outcomes');
    } finally {
      await server.stop();
    }
  } finally {
    execFileSync('umount', ['-l', storage]);
  }
});
