'use strict';
// startScp in Query/Retrieve mode: admission, negotiation, storage filed per study
// and indexed in image.db, and find, get and move answered from the index; against
// Debian's storescu, findscu, getscu, movescu, echoscu and termscu, storescp as a
// move destination, a PDU-level peer and the test tree's association requestor.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon, runJob } = require('./helpers/addon');
const { startPeer } = require('./helpers/peers');
const { startServer, run } = require('./helpers/server');
const { SopClass, newUid, writeInstance, writeAlike, attributeOf, transferSyntaxOf } =
  require('./helpers/fixtures');
const raw = require('./helpers/rawPeer');

const { dcmtk, workDir } = loadAddon();
const freshDir = (name) => fs.mkdtempSync(path.join(workDir, `${name}-`));
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

async function sql(storage, query) {
  const r = await run('sqlite3', [path.join(storage, 'image.db'), query]);
  assert.equal(r.code, 0, r.stderr);
  return r.stdout.trim();
}

async function withServer(request, body, options) {
  const server = await startServer({ peers: [CLIENT], ...request }, options);
  try {
    return await body(server);
  } finally {
    await server.stop();
  }
}

const dcmtkTool = (tool, port, aet, args) =>
  run(tool, ['-aet', aet, '-aec', 'SCP', ...args, '127.0.0.1', String(port)]);
const storescu = (port, files, args = [], aet = 'CLIENT') =>
  run('storescu', ['-aet', aet, '-aec', 'SCP', ...args, '127.0.0.1', String(port), ...files]);

// The test tree's requestor: one line per association; hold keeps them open until release().
function requestor(port, calling, { count = 1, hold = false, appContext, abstract } = {}) {
  const args = ['127.0.0.1', String(port), calling, 'SCP', '--count', String(count)];
  if (hold) args.push('--hold');
  if (appContext) args.push('--app-context', appContext);
  if (abstract) args.push('--abstract', abstract);
  const child = spawn(path.join(buildDir, 'assoc_requestor'), args,
    { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, TCP_NODELAY: '1' } });
  const lines = [];
  let buffered = '';
  const waiters = [];
  child.stdout.on('data', (d) => {
    buffered += d;
    const parts = buffered.split('\n');
    buffered = parts.pop();
    lines.push(...parts);
    for (const w of [...waiters]) w();
  });
  const exited = new Promise((r) => child.once('exit', r));
  child.on('exit', () => { for (const w of [...waiters]) w(); });
  const waitForLine = (text) => new Promise((resolve, reject) => {
    const check = () => {
      if (lines.includes(text)) { waiters.splice(waiters.indexOf(check), 1); resolve(lines); }
      else if (child.exitCode !== null) { waiters.splice(waiters.indexOf(check), 1); reject(new Error(`requestor ended: ${lines}`)); }
    };
    waiters.push(check);
    check();
  });
  return {
    lines,
    waitForLine,
    done: async () => { await exited; return lines; },
    release: async () => { child.stdin.end('\n'); await exited; return lines; },
    kill: () => { if (child.exitCode === null) child.kill('SIGKILL'); return exited; },
  };
}

test('stored instances are filed per study, kept as received and indexed once', async () => {
  const storage = freshDir('archive');
  const files = freshDir('files');
  const study = newUid();
  const sent = [
    writeInstance(path.join(files, 'a.dcm'), { studyUid: study }).file,
    writeInstance(path.join(files, 'b.dcm'), { studyUid: study }).file,
    writeInstance(path.join(files, 'c.dcm')).file,
  ];
  await withServer({ storagePath: storage }, async (server) => {
    let r = await storescu(server.port, sent, ['-xi']);
    assert.equal(r.code, 0, r.stderr);
    // A repeated store overwrites the file and keeps the one record.
    r = await storescu(server.port, [sent[0]]);
    assert.equal(r.code, 0, r.stderr);

    const filed = sent.map((f) => path.join(attributeOf(f, '0020,000d'), attributeOf(f, '0008,0018')));
    const expected = [...filed].sort();
    assert.deepEqual(listFiles(storage), [...expected, 'image.db'].sort());
    for (const f of expected) {
      const stored = path.join(storage, f);
      assert.equal(attributeOf(stored, '0002,0016'), 'CLIENT');
    }
    // Sent once, in Implicit VR Little Endian, and kept so.
    assert.equal(transferSyntaxOf(path.join(storage, filed[1])), '1.2.840.10008.1.2');
    assert.equal(await sql(storage, 'select count(*) from patient; select count(*) from study; ' +
      'select count(*) from series; select count(*) from image'), '1\n2\n3\n3');
    const rows = (await sql(storage, 'select SOPInstanceUID, PrivateCreator from image')).split('\n');
    assert.deepEqual(rows.map((row) => row.split('|')[1]).sort(),
      expected.map((f) => path.join(storage, f)).sort());
    assert.equal(server.messages.length, 0);
  });
});

test('writeTransfer converts what is stored; the options are logged', async () => {
  const storage = freshDir('archive');
  const cwd = freshDir('cwd');
  const file = writeInstance(path.join(freshDir('files'), 'a.dcm')).file;
  await withServer({ storagePath: storage, writeTransfer: '1.2.840.10008.1.2.4.70', verbose: true },
    async (server) => {
      assert.equal((await storescu(server.port, [file])).code, 0);
      const [stored] = listFiles(storage).filter((f) => f !== 'image.db');
      assert.equal(transferSyntaxOf(path.join(storage, stored)), '1.2.840.10008.1.2.4.70');
      const dump = await run('dcmdump', ['-q', path.join(storage, stored)]);
      assert.equal(dump.code, 0);
      const log = fs.readFileSync(path.join(cwd, 'dicom.log'), 'utf8');
      for (const line of [
        'preferred (accepted) network transfer syntax for incoming associations: Unknown Transfer Syntax',
        'proposed network transfer syntax for outgoing associations: Unknown Transfer Syntax',
        'write transfer syntax (recompress if different to accepted ts): JPEG Lossless, Non-hierarchical, 1st Order Prediction',
        'permissive mode: 0',
        'max associations: 128',
      ]) assert.ok(log.includes(line), line);
    }, { cwd });
});

test('find, get and move are answered from the index', async () => {
  const storage = freshDir('archive');
  const files = freshDir('files');
  const destination = freshDir('moved');
  const got = freshDir('got');
  const study = newUid();
  const sent = [1, 2, 3].map((i) => writeInstance(path.join(files, `i${i}.dcm`),
    { studyUid: study, patientName: 'ROE^JANE', patientId: 'P7' }).file);
  writeInstance(path.join(files, 'other.dcm'));
  const dest = await startPeer('storescp', (port) => ['-aet', 'DEST', '-od', destination, String(port)]);
  const cwd = freshDir('cwd');
  try {
    await withServer({ storagePath: storage, peers: [CLIENT, { aet: 'DEST', ip: '127.0.0.1', port: dest.port }] },
      async (server) => {
        assert.equal((await storescu(server.port, [files], ['+sd'])).code, 0);
        const find = await dcmtkTool('findscu', server.port, 'CLIENT',
          ['-S', '-k', 'QueryRetrieveLevel=STUDY', '-k', 'StudyInstanceUID', '-k', 'PatientName=ROE*']);
        assert.equal(find.code, 0, find.stderr);
        assert.equal(find.stderr.match(/Find Response: \d+ \(Pending\)/g).length, 1);
        assert.ok(find.stderr.includes(study));

        const studyKey = ['-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${study}`];
        const get = await dcmtkTool('getscu', server.port, 'CLIENT', ['-S', '-od', got, ...studyKey]);
        assert.equal(get.code, 0, get.stderr);
        assert.equal(listFiles(got).length, 3);

        const move = await dcmtkTool('movescu', server.port, 'CLIENT', ['-S', '-aem', 'DEST', ...studyKey]);
        assert.equal(move.code, 0, move.stderr);
        assert.equal(listFiles(destination).length, 3);

        // A destination that is not a listed peer.
        const nowhere = await dcmtkTool('movescu', server.port, 'CLIENT', ['-S', '-v', '-aem', 'NOWHERE', ...studyKey]);
        assert.match(nowhere.stderr, /Refused: MoveDestinationUnknown/);
        assert.ok(fs.readFileSync(path.join(cwd, 'dicom.log'), 'utf8').includes('No matching AET found for AET:NOWHERE'));
      }, { cwd });
  } finally {
    await dest.stop();
  }
});

test('admission by calling AE title, application context, and the shutdown request', async () => {
  const storage = freshDir('archive');
  await withServer({ storagePath: storage }, async (server) => {
    assert.equal((await dcmtkTool('echoscu', server.port, 'CLIENT', [])).code, 0);
    const cases = [
      ['OTHER', {}, 'rejected 1 1 7'],
      ['OTHER', { abstract: '1.2.276.0.7230010.3.4.1915765545.18030.917282194.0' }, 'rejected 1 1 7'],
      ['client', {}, 'rejected 1 1 7'],
      ['CLIENT', { appContext: '1.2.3.4' }, 'rejected 2 1 2'],
      ['CLIENT', {}, 'accepted 1'],
    ];
    for (const [calling, options, expected] of cases)
      assert.deepEqual(await requestor(server.port, calling, options).done(), [expected], `${calling} ${JSON.stringify(options)}`);
    const shutdown = (aet) => runJob(dcmtk.shutdownScu, {
      source: { ...CLIENT, aet }, target: { aet: 'SCP', ip: '127.0.0.1', port: server.port } });
    const notAdmitted = await shutdown('OTHER');
    assert.match(notAdmitted.final.message, /^Association Rejected: [^]*Called AE Title Not Recognized/);
    assert.equal((await dcmtkTool('echoscu', server.port, 'CLIENT', [])).code, 0);

    const admitted = await shutdown('CLIENT');
    assert.match(admitted.final.message, /^Association Rejected: [^]*Rejected Permanent[^]*No Reason/);
    assert.deepEqual(await server.final(),
      { code: 0, container: null, message: 'request succeeded', status: 'success' });
    await server.exited;
  });
});

test('128 associations are served at once and the 129th is refused', async () => {
  const storage = freshDir('archive');
  await withServer({ storagePath: storage }, async (server) => {
    const many = requestor(server.port, 'CLIENT', { count: 129, hold: true });
    try {
      const lines = await many.waitForLine('holding');
      assert.deepEqual(lines.slice(0, 128), Array(128).fill('accepted 1'));
      assert.equal(lines[128], 'rejected 2 3 2');
    } finally {
      await many.release();
    }
    // Ended handlers leave the table within a second or so.
    let result;
    for (let i = 0; i < 20 && result !== 'accepted 1'; ++i) {
      await new Promise((r) => setTimeout(r, 250));
      [result] = await requestor(server.port, 'CLIENT').done();
    }
    assert.equal(result, 'accepted 1');
  });
});

test('after 1,000 associations the open descriptors are back where they started', async () => {
  const storage = freshDir('archive');
  await withServer({ storagePath: storage }, async (server) => {
    const fds = () => fs.readdirSync(`/proc/${server.child.pid}/fd`).length;
    await requestor(server.port, 'CLIENT').done();
    await new Promise((r) => setTimeout(r, 1500));
    const before = fds();
    const lines = await requestor(server.port, 'CLIENT', { count: 1000 }).done();
    assert.equal(lines.filter((l) => l === 'accepted 1').length, 1000);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(fds(), before);
  });
});

test('a shutdown does not wait for a peer that holds an idle association', async () => {
  const storage = freshDir('archive');
  await withServer({ storagePath: storage }, async (server) => {
    const idle = requestor(server.port, 'CLIENT', { hold: true });
    try {
      await idle.waitForLine('holding');
      await dcmtkTool('termscu', server.port, 'CLIENT', []);
      const started = Date.now();
      assert.equal((await server.final()).status, 'success');
      assert.ok(Date.now() - started < 10000);
    } finally {
      await idle.kill();
    }
  });
});

test('a peer that stalls inside a message is dropped 30 seconds after its last byte', async () => {
  const storage = freshDir('archive');
  const ct = () => ({ sopClass: SopClass.CT, sopInstance: newUid(), study: newUid(), series: newUid() });
  // What each peer sends before it stalls: the start of a message, cut at three places.
  const stalls = [
    ['inside a PDU', (u) => raw.pData(1, true, true, raw.storeCommandSet(u)).subarray(0, 20)],
    ['between the fragments of a command', (u) => {
      const command = raw.storeCommandSet(u);
      return raw.pData(1, true, false, command.subarray(0, 30));
    }],
    ['inside a data set', (u) => Buffer.concat([raw.pData(1, true, true, raw.storeCommandSet(u)),
      raw.pData(1, false, false, raw.dataSet(u).subarray(0, 40))])],
  ];
  await withServer({ storagePath: storage }, async (server) => {
    const stalled = await Promise.all(stalls.map(async ([name, start]) => {
      const { connection } = await raw.associate(server.port, { calling: 'CLIENT',
        contexts: [{ id: 1, abstractSyntax: SopClass.CT }] });
      connection.send(start(ct()));
      const lastByte = Date.now();
      // Gone: aborted or closed by the server.
      const gone = connection.nextPdu(45000).then(
        (p) => (p === null || p.type === 0x07 ? Date.now() - lastByte : Infinity), () => Infinity);
      return { name, connection, gone };
    }));
    try {
      // The stalled peers hold no one else up.
      assert.equal((await dcmtkTool('echoscu', server.port, 'CLIENT', [])).code, 0);
      const late = [];
      for (const { name, gone } of stalled) if (!(await gone <= 35000)) late.push(`${name}: ${await gone} ms`);
      assert.deepEqual(late, []);
    } finally {
      for (const { connection } of stalled) connection.destroy();
    }
    assert.deepEqual(listFiles(storage).filter((f) => !f.startsWith('image.db')), []);
  });
});

test('commands that share one PDU are each answered', async () => {
  await withServer({ storagePath: freshDir('archive') }, async (server) => {
    const { connection } = await raw.associate(server.port, { calling: 'CLIENT',
      contexts: [{ id: 1, abstractSyntax: '1.2.840.10008.1.1' }] });
    connection.send(raw.commandsInOnePdu(1, [raw.echoCommandSet(1), raw.echoCommandSet(2)]));
    assert.equal(await connection.responseStatus(), 0);
    assert.equal(await connection.responseStatus(), 0);
    assert.ok(await connection.release());
  });
});

test('instances named by invalid UIDs, not matching their request or cut short are not filed', async () => {
  const root = freshDir('root');
  const storage = path.join(root, 'archive');
  fs.mkdirSync(storage);
  const ct = (fields) => ({ sopClass: SopClass.CT, sopInstance: newUid(), study: newUid(), series: newUid(), ...fields });
  const noStudy = ct({ study: undefined });
  const cases = [
    ['the index as instance', ct({ study: undefined, sopInstance: 'image.db' }), 0xa700],
    ['study ".."', ct({ study: '..' }), 0xa700],
    ['absolute study', ct({ study: `${root}/evil` }), 0xa700],
    ['instance leading outside', ct({ sopInstance: '../../evil' }), 0xa700],
    ['data set of another instance', ct(), 0xa900, { sopInstance: newUid() }],
    ['data set without SOP Instance UID', ct(), 0xc000, { sopInstance: undefined }],
    ['data set without SOP Class UID', ct({ sopInstance: 'not a UID' }), 0xc000, { sopClass: undefined }],
    ['no storage class', ct({ sopClass: '1.2.3.4' }), 0x0122],
    ['no study', noStudy, 0x0000],
  ];
  await withServer({ storagePath: storage }, async (server) => {
    const { connection } = await raw.associate(server.port, { calling: 'CLIENT',
      contexts: [{ id: 1, abstractSyntax: SopClass.CT }] });
    for (const [i, [name, uids, status, dataSetChange]] of cases.entries()) {
      raw.sendStore(connection, { ...uids, messageId: i + 1, data: raw.dataSet({ ...uids, ...dataSetChange }) });
      assert.equal(await connection.responseStatus(), status, name);
    }
    assert.ok(await connection.release());

    // A transfer aborted half way.
    const cut = await raw.associate(server.port, { calling: 'CLIENT', contexts: [{ id: 1, abstractSyntax: SopClass.CT }] });
    const u = ct();
    raw.sendStore(cut.connection, { ...u, data: raw.dataSet(u, [[0x7fe0, 0x0010, Buffer.alloc(100000, 1)]]), sendBytes: 50000 });
    await new Promise((r) => setTimeout(r, 200));
    cut.connection.abort();
    await new Promise((r) => setTimeout(r, 500));

    assert.deepEqual(listFiles(root), [path.join('archive', noStudy.sopInstance), path.join('archive', 'image.db')].sort());
    assert.equal(await sql(storage, 'select SOPInstanceUID from image'), noStudy.sopInstance);
  });
});

test('an instance that cannot be indexed or written is not answered with success', async () => {
  const files = freshDir('files');
  // An image.db that is no database: nothing can be indexed.
  const broken = freshDir('archive');
  fs.writeFileSync(path.join(broken, 'image.db'), 'not a database, '.repeat(200));
  await withServer({ storagePath: broken }, async (server) => {
    const r = await storescu(server.port, [writeInstance(path.join(files, 'a.dcm')).file], ['-v']);
    assert.match(r.stderr, /Received Store Response \(Refused: OutOfResources\)/);
  });

  // A write that fails keeps the earlier copy of the instance.
  const storage = freshDir('archive');
  const uids = { sopInstanceUid: newUid(), studyUid: newUid() };
  const small = writeInstance(path.join(files, 'small.dcm'), uids).file;
  const large = writeInstance(path.join(files, 'large.dcm'), { ...uids, rows: 512, columns: 512 }).file;
  await withServer({ storagePath: storage }, async (server) => {
    assert.equal((await storescu(server.port, [small])).code, 0);
    const stored = path.join(storage, uids.studyUid, uids.sopInstanceUid);
    const before = fs.readFileSync(stored);
    const r = await storescu(server.port, [large], ['-v']);
    assert.match(r.stderr, /Received Store Response \(Refused: OutOfResources\)/);
    assert.ok(fs.readFileSync(stored).equals(before));
    assert.equal(listFiles(storage).length, 2);
    assert.equal(await sql(storage, 'select count(*) from image'), '1');
  // Below the large instance (512 KiB of pixels), above what the index's write-ahead
  // log needs for a first store (under 200 KB).
  }, { prefix: ['prlimit', '--fsize=400000'] });
});

test('parallel stores into shared studies index every instance exactly once', async () => {
  const storage = freshDir('archive');
  const files = freshDir('files');
  const studies = [newUid(), newUid(), newUid(), newUid()];
  const clients = Array.from({ length: 8 }, (_, c) => path.join(files, `client${c}`));
  for (const dir of clients) fs.mkdirSync(dir);
  // 200 instances a client, i0 to i199, in studies[i % 4]; every one a series of its own.
  await writeAlike(studies.map((studyUid, s) => [
    clients.flatMap((dir) => Array.from({ length: 50 }, (_, i) => path.join(dir, `i${4 * i + s}.dcm`))),
    { studyUid }]));
  await withServer({ storagePath: storage }, async (server) => {
    const results = await Promise.all(clients.map((dir) => storescu(server.port, [dir], ['+sd'])));
    for (const r of results) assert.equal(r.code, 0, r.stderr);
    assert.equal(listFiles(storage).length, 1601);
    assert.equal(await sql(storage, 'select count(*), count(distinct SOPInstanceUID) from image'), '1600|1600');
    assert.equal(await sql(storage, 'select count(*) from study'), '4');
  });
});

test('permissive mode admits every caller but moves only to listed peers', async () => {
  const storage = freshDir('archive');
  const file = writeInstance(path.join(freshDir('files'), 'a.dcm')).file;
  await withServer({ storagePath: storage, permissive: true, peers: [] }, async (server) => {
    assert.equal((await storescu(server.port, [file], [], 'ANYONE')).code, 0);
    const move = await dcmtkTool('movescu', server.port, 'ANYONE', ['-S', '-v', '-aem', 'ANYONE',
      '-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${attributeOf(file, '0020,000d')}`]);
    assert.match(move.stderr, /Refused: MoveDestinationUnknown/);
  });
});
