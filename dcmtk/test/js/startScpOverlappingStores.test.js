'use strict';
// Two stores of one instance that overlap while the index cannot be written: another
// program holds SQLite's write lock on image.db past the index's 30-s wait. The first
// store is refused; the second, sent while the first is still indexing, is refused too
// or, once the lock is given back, acknowledged. An acknowledged instance is never lost
// and a refused one leaves what was there before it, for a new and a re-sent instance.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const { newUid, writeInstance, attributeOf } = require('./helpers/fixtures');
const { holdWriteLock } = require('./helpers/writeLock');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

const patientName = (file) => (fs.existsSync(file) ? attributeOf(file, '0010,0010') : null);

async function until(predicate, what) {
  const deadline = Date.now() + 20000;
  while (!predicate()) {
    assert.ok(Date.now() < deadline, `${what} never happened`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const statusOf = (r) => (/Received Store Response \(([^)]*)\)/.exec(r.stderr) || [null, r.stderr])[1];

// [name, whether the second store is acknowledged (the lock is given back once the
// first is refused) or refused too (the lock is kept until both are)]
const windows = [['both refused', false], ['the first refused, the second acknowledged', true]];
const kinds = [['a new instance', false], ['a re-sent instance', true]];

describe('two overlapping stores of one instance while the index is locked', { concurrency: true }, () => {
  for (const [name, secondAcknowledged] of windows) {
    it(name, async () => {
      const dir = fs.mkdtempSync(path.join(workDir, 'overlap-'));
      const storage = path.join(dir, 'storage');
      fs.mkdirSync(storage);
      const server = await startServer({ storagePath: storage, peers: [CLIENT] });
      const storescu = (file) => run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1',
        String(server.port), file]);
      const db = path.join(storage, 'image.db');
      const rowOf = async (sop) => (await run('sqlite3', [db,
        `select PrivateCreator from image where SOPInstanceUID = '${sop}'`])).stdout.trim();
      let lock = null;
      try {
        // Each kind of instance: its final path, its earlier file (re-sent) and the
        // two versions that overlap.
        const cases = await Promise.all(kinds.map(async ([kind, resent]) => {
          const study = newUid();
          const sop = newUid();
          const version = (label) => writeInstance(path.join(dir, `${label}-${sop}.dcm`),
            { studyUid: study, sopInstanceUid: sop, patientName: `${label}^${resent ? 'RESENT' : 'NEW'}` }).file;
          const c = { kind, sop, final: path.join(storage, study, sop), first: version('First'), second: version('Second') };
          if (resent) {
            const file = version('Earlier');
            assert.equal(statusOf(await storescu(file)), 'Success', `${kind}: the earlier store`);
            c.earlier = { file, bytes: fs.readFileSync(c.final) };
          }
          return c;
        }));

        lock = await holdWriteLock(db);
        const firsts = cases.map((c) => storescu(c.first));
        // The second stores begin once the first ones' files are in place, waiting for
        // the index.
        for (const c of cases) {
          const name = attributeOf(c.first, '0010,0010');
          await until(() => patientName(c.final) === name, `${c.kind}: the first file in place`);
        }
        const seconds = cases.map((c) => storescu(c.second));
        for (const [i, r] of (await Promise.all(firsts)).entries()) cases[i].firstStatus = statusOf(r);
        if (secondAcknowledged) await lock.release();
        for (const [i, r] of (await Promise.all(seconds)).entries()) cases[i].secondStatus = statusOf(r);
        await lock.release();

        const refused = 'Refused: OutOfResources';
        const outcome = async (c) => ({ kind: c.kind, first: c.firstStatus, second: c.secondStatus,
          file: patientName(c.final), indexed: await rowOf(c.sop),
          others: fs.readdirSync(path.dirname(c.final)).filter((f) => f !== path.basename(c.final)) });
        const expected = (c) => {
          const kept = secondAcknowledged ? c.second : c.earlier && c.earlier.file;
          return { kind: c.kind, first: refused, second: secondAcknowledged ? 'Success' : refused,
            file: kept ? attributeOf(kept, '0010,0010') : null, indexed: kept ? c.final : '', others: [] };
        };
        assert.deepEqual(await Promise.all(cases.map(outcome)), cases.map(expected));
        for (const c of cases.filter((c) => c.earlier && !secondAcknowledged))
          assert.ok(fs.readFileSync(c.final).equals(c.earlier.bytes), `${c.kind}: the earlier file changed`);
      } finally {
        if (lock) lock.kill();
        await server.stop();
      }
    });
  }
});
