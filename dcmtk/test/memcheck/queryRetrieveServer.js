'use strict';
// A Query/Retrieve server in this process, for memcheck.sh: instances stored, found,
// got and moved by the toolkit's tools, connections aborted in every phase, then the
// server shut down by an admitted peer while stores wait for another program's lock on
// the index, so that the process ends and its leaks show.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('../js/helpers/addon');
const { freePort, startPeer } = require('../js/helpers/peers');
const { run, isListening } = require('../js/helpers/server');
const { SopClass, newUid, writeInstance } = require('../js/helpers/fixtures');
const raw = require('../js/helpers/rawPeer');
const { holdWriteLock } = require('../js/helpers/writeLock');

const { dcmtk, workDir } = loadAddon();
const folder = (name) => fs.mkdtempSync(path.join(workDir, `${name}-`));
const filesBelow = (dir) => fs.readdirSync(dir, { recursive: true })
  .filter((f) => fs.statSync(path.join(dir, f)).isFile());

test('store, find, get, move and aborted connections, then a shutdown request', async () => {
  const storage = folder('storage');
  const files = folder('files');
  const moved = folder('moved');
  const got = folder('got');
  const study = newUid();
  for (const i of [1, 2, 3]) writeInstance(path.join(files, `i${i}.dcm`), { studyUid: study, patientName: 'ROE^JANE' });
  const destination = await startPeer('storescp', (port) => ['-aet', 'DEST', '-od', moved, String(port)]);
  const port = await freePort();
  let ended = false;
  let lock = null;
  const final = new Promise((resolve) => dcmtk.startScp(JSON.stringify({
    source: { aet: 'SCP', ip: '127.0.0.1', port }, storagePath: storage,
    peers: [{ aet: 'CLIENT', ip: '127.0.0.1', port: 1 }, { aet: 'DEST', ip: '127.0.0.1', port: destination.port }],
  }), (text) => {
    if (JSON.parse(text).status === 'pending') return;
    ended = true;
    resolve(JSON.parse(text));
  }));
  // Generous limits: the server runs many times slower under valgrind.
  const tool = (name, args, files = []) => run(name, ['-aet', 'CLIENT', '-aec', 'SCP', '-ta', '120',
    '-td', '120', ...args, '127.0.0.1', String(port), ...files], { timeout: 300000 });
  const shutdown = () => run('termscu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port)]);
  try {
    while (!isListening(port)) await new Promise((r) => setTimeout(r, 100));
    const stored = await tool('storescu', ['+sd'], [files]);
    assert.equal(stored.code, 0, stored.stderr);

    const find = await tool('findscu', ['-S', '-k', 'QueryRetrieveLevel=STUDY', '-k', 'StudyInstanceUID',
      '-k', 'PatientName=ROE*']);
    assert.equal(find.code, 0, find.stderr);
    assert.ok(find.stderr.includes(study), find.stderr);
    const studyKey = ['-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${study}`];
    const get = await tool('getscu', ['-S', '-od', got, ...studyKey]);
    assert.equal(get.code, 0, get.stderr);
    assert.equal(filesBelow(got).length, 3);
    const move = await tool('movescu', ['-S', '-aem', 'DEST', ...studyKey]);
    assert.equal(move.code, 0, move.stderr);
    assert.equal(filesBelow(moved).length, 3);

    // Ended while connecting, once associated, and in the middle of a data set.
    (await raw.connect(port)).destroy();
    const contexts = [{ id: 1, abstractSyntax: SopClass.CT }];
    (await raw.associate(port, { calling: 'CLIENT', contexts })).connection.abort();
    const { connection } = await raw.associate(port, { calling: 'CLIENT', contexts });
    const uids = { sopClass: SopClass.CT, sopInstance: newUid(), study, series: newUid() };
    raw.sendStore(connection, { ...uids, data: raw.dataSet(uids, [[0x7fe0, 0x0010, Buffer.alloc(20000, 1)]]),
      sendBytes: 10000 });
    await new Promise((r) => setTimeout(r, 2000));
    connection.destroy();

    // Two stores of one instance waiting while another program holds the index's write
    // lock, and a connection still setting up: the shutdown request ends all three.
    lock = await holdWriteLock(path.join(storage, 'image.db'));
    const queuedInstance = writeInstance(path.join(folder('queued'), 'q.dcm'), { studyUid: study });
    const queued = [1, 2].map(() => tool('storescu', ['-v'], [queuedInstance.file]));
    const queuedFile = path.join(storage, study, queuedInstance.sopInstanceUid);
    while (!fs.existsSync(queuedFile)) await new Promise((r) => setTimeout(r, 100));
    const settingUp = await raw.connect(port);

    const refused = await shutdown();
    assert.match(refused.stderr, /Association Rejected/, refused.stderr);
    assert.equal((await final).status, 'success', 'the server ended');
    for (const r of await Promise.all(queued)) assert.match(r.stderr, /Refused: OutOfResources/, r.stderr);
    settingUp.destroy();
    assert.equal(filesBelow(storage).filter((f) => !f.startsWith('image.db')).length, 3);
  } finally {
    // A server still running would keep this process, and valgrind's report, from ending.
    if (!ended) await shutdown();
    if (lock) lock.kill();
    await destination.stop();
  }
});
