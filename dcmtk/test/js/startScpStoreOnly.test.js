'use strict';
// startScp with "storeOnly": the job's checks, and the store-only server against
// Debian's storescu, echoscu and termscu and a PDU-level peer for faulty requests.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { buildDir, loadAddon, runJob } = require('./helpers/addon');
const { freePort } = require('./helpers/peers');
const { startServer, run } = require('./helpers/server');
const { SopClass, newUid, writeInstance, compress, attributeOf, transferSyntaxOf } =
  require('./helpers/fixtures');
const raw = require('./helpers/rawPeer');

const { dcmtk, workDir } = loadAddon();
const source = { aet: 'SCP', ip: '127.0.0.1', port: 1 };
const freshDir = (name) => fs.mkdtempSync(path.join(workDir, `${name}-`));

// Every file below a folder, relative to it.
function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

async function withServer(request, body, options) {
  const server = await startServer(request, options);
  try {
    return await body(server);
  } finally {
    await server.stop();
  }
}

const storescu = (port, files, extra = []) =>
  run('storescu', ['-aec', 'SCP', ...extra, '127.0.0.1', String(port), ...files]);

test('the checks come first, in order, each ending the job with its text', async () => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '0.0.0.0', r));
  const busyPort = blocker.address().port;
  const existing = freshDir('out');
  try {
    const cases = [
      [{ storeOnly: true }, [], 'Source not set'],
      [{ storeOnly: true, source: { ...source, port: 0 } }, [], 'Source not set'],
      [{ storeOnly: true, source: { ...source, aet: '' } }, [], 'Source not set'],
      [{ storeOnly: true, source }, ['storage path not set, defaulting to ./data'],
        'Specified output directory does not exist: ./data'],
      [{ storeOnly: true, source, storagePath: path.join(workDir, 'missing') }, [],
        `Specified output directory does not exist: ${path.join(workDir, 'missing')}`],
      [{ storeOnly: true, source: { ...source, port: busyPort }, storagePath: existing }, [],
        /^Cannot create network: /],
      // "." skips the existence test and passes the writability test.
      [{ storeOnly: true, source: { ...source, port: busyPort }, storagePath: '.' }, [],
        /^Cannot create network: /],
    ];
    for (const [request, pending, message] of cases) {
      const r = await runJob(dcmtk.startScp, request);
      assert.deepEqual(r.pending.map((p) => p.message), pending);
      assert.equal(r.final.status, 'failure');
      assert.equal(r.final.container, null);
      if (message instanceof RegExp) assert.match(r.final.message, message);
      else assert.equal(r.final.message, message);
    }
  } finally {
    blocker.close();
  }
});

test('an output folder that cannot be written is refused', async () => {
  const expected = (dir) => `Specified output directory is not writeable: ${dir}`;
  if (process.getuid() !== 0) {
    const dir = freshDir('readonly');
    fs.chmodSync(dir, 0o555);
    const r = await runJob(dcmtk.startScp, { storeOnly: true, source, storagePath: dir });
    assert.equal(r.final.message, expected(dir));
    return;
  }
  // root writes anywhere: run the job as nobody, on a folder that root owns.
  const sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'dcmtk-ro-'));
  try {
    fs.chmodSync(sandbox, 0o777);
    const addon = path.join(sandbox, 'dcmtk.node');
    fs.copyFileSync(path.join(buildDir, 'dcmtk.node'), addon);
    const dir = path.join(sandbox, 'readonly');
    fs.mkdirSync(dir, { mode: 0o755 });
    const script = `require(${JSON.stringify(addon)}).startScp(process.argv[1], (t) => console.log(t));`;
    const request = JSON.stringify({ storeOnly: true, source, storagePath: dir });
    const child = spawn(process.execPath, ['-e', script, request],
      { cwd: sandbox, uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    await new Promise((r) => child.once('exit', r));
    assert.equal(JSON.parse(out.trim()).message, expected(dir));
  } finally {
    fs.rmSync(sandbox, { recursive: true, force: true });
  }
});

test('storescu instances are filed per study, announced in order and kept as received', async () => {
  const files = freshDir('files');
  const out = freshDir('out');
  const study = newUid();
  const first = writeInstance(path.join(files, 'a.dcm'), { studyUid: study }).file;
  const second = writeInstance(path.join(files, 'b.dcm'), { studyUid: study }).file;
  const jpeg = compress(writeInstance(path.join(files, 'c.dcm')).file, path.join(files, 'c.jpeg.dcm'), 'jpegLossless');
  const rle = compress(writeInstance(path.join(files, 'd.dcm'), { rows: 64, columns: 64 }).file,
    path.join(files, 'd.rle.dcm'), 'rle');
  const sent = [first, second, jpeg, rle];

  // A trailing separator is dropped: files land below the folder itself.
  await withServer({ storeOnly: true, storagePath: `${out}/` }, async (server) => {
    for (const [batch, options] of [[[first, second], []], [[jpeg], ['-xs']], [[rle], ['-xr']]]) {
      const r = await storescu(server.port, batch, options);
      assert.equal(r.code, 0, r.stderr);
    }
    await server.waitFor((m) => m.message === 'FILE_STORAGE', { from: 3 });
    assert.deepEqual(server.messages.map((m) => m.message), Array(4).fill('FILE_STORAGE'));

    for (const [i, file] of sent.entries()) {
      const m = server.messages[i];
      const uids = {
        SOPInstanceUID: attributeOf(file, '0008,0018'),
        SeriesInstanceUID: attributeOf(file, '0020,000e'),
        StudyInstanceUID: attributeOf(file, '0020,000d'),
      };
      const expectedPath = path.join(out, uids.StudyInstanceUID, `${uids.SOPInstanceUID}.dcm`);
      assert.deepEqual(m, { code: 1, container: { Filepath: expectedPath, ...uids },
        message: 'FILE_STORAGE', status: 'pending' });
      assert.equal(transferSyntaxOf(expectedPath), transferSyntaxOf(file));
      assert.equal(attributeOf(expectedPath, '0008,0018'), uids.SOPInstanceUID);
    }
    assert.equal(listFiles(out).length, 4);
    assert.equal(fs.readdirSync(path.join(out, study)).length, 2);
    assert.deepEqual(new Set([transferSyntaxOf(jpeg), transferSyntaxOf(rle)]),
      new Set(['1.2.840.10008.1.2.4.70', '1.2.840.10008.1.2.5']));
  });
});

test('echo is answered and a shutdown request does not stop the server', async () => {
  const out = freshDir('out');
  await withServer({ storeOnly: true, storagePath: out }, async (server) => {
    const port = String(server.port);
    assert.equal((await run('echoscu', ['-aec', 'SCP', '127.0.0.1', port])).code, 0);
    await run('termscu', ['-aec', 'SCP', '127.0.0.1', port]);
    assert.equal((await run('echoscu', ['-aec', 'SCP', '127.0.0.1', port])).code, 0);
    // Acknowledged without the shutdown class: the server goes on.
    const shutdown = await runJob(dcmtk.shutdownScu,
      { source, target: { aet: 'SCP', ip: '127.0.0.1', port: server.port } });
    assert.doesNotMatch(shutdown.final.message, /Rejected/);
    const file = writeInstance(path.join(freshDir('files'), 'a.dcm')).file;
    assert.equal((await storescu(server.port, [file])).code, 0);
    await server.waitFor((m) => m.message === 'FILE_STORAGE');
    assert.equal(server.child.exitCode, null);
  });
});

test('with writeFile false each instance is handed over whole as base64', async () => {
  const out = freshDir('out');
  const files = freshDir('files');
  const sent = [writeInstance(path.join(files, 'a.dcm')).file,
    compress(writeInstance(path.join(files, 'b.dcm')).file, path.join(files, 'b.jpeg.dcm'), 'jpegLossless')];
  await withServer({ storeOnly: true, storagePath: out, writeFile: false }, async (server) => {
    assert.equal((await storescu(server.port, sent, ['-xs'])).code, 0);
    await server.waitFor((m) => m.message === 'BUFFER_STORAGE', { from: 1 });
    for (const [i, file] of sent.entries()) {
      const m = server.messages[i];
      assert.deepEqual(Object.keys(m.container),
        ['SOPInstanceUID', 'SeriesInstanceUID', 'StudyInstanceUID', 'base64']);
      assert.equal(m.container.SOPInstanceUID, attributeOf(file, '0008,0018'));
      const decoded = path.join(files, `decoded-${i}.dcm`);
      fs.writeFileSync(decoded, Buffer.from(m.container.base64, 'base64'));
      assert.equal(Buffer.from(m.container.base64, 'base64').toString('base64'), m.container.base64);
      const dump = await run('dcmdump', ['-q', decoded]);
      assert.equal(dump.code, 0, dump.stderr);
      assert.equal(transferSyntaxOf(decoded), transferSyntaxOf(file));
      assert.equal(attributeOf(decoded, '0008,0018'), m.container.SOPInstanceUID);
      assert.equal(attributeOf(decoded, '0002,0003'), m.container.SOPInstanceUID);
    }
    assert.deepEqual(listFiles(out), []);
  });
});

test('instances that would be named by invalid UIDs or do not match their request are refused unannounced', async () => {
  const root = freshDir('root');
  const out = path.join(root, 'out');
  fs.mkdirSync(out);
  const good = { sopClass: SopClass.CT, sopInstance: newUid(), study: newUid(), series: newUid() };
  const cases = [
    ['study ".."', { ...good, sopInstance: newUid(), study: '..' }, 0xa700],
    ['absolute study', { ...good, sopInstance: newUid(), study: `${root}/evil` }, 0xa700],
    ['study with an empty component', { ...good, sopInstance: newUid(), study: '1..2' }, 0xa700],
    ['study too long', { ...good, sopInstance: newUid(), study: `1.${'2'.repeat(63)}` }, 0xa700],
    ['no study', { ...good, sopInstance: newUid(), study: undefined }, 0xa700],
    ['instance leading outside', { ...good, sopInstance: '../../evil' }, 0xa700],
    ['data set of another instance', { ...good, sopInstance: newUid() }, 0xa900, newUid()],
    ['data set of another class', { ...good, sopInstance: newUid() }, 0xa900, undefined, '1.2.840.10008.5.1.4.1.1.7'],
    ['stored', good, 0x0000],
  ];
  await withServer({ storeOnly: true, storagePath: out }, async (server) => {
    const { connection, accepted } = await raw.associate(server.port, {
      contexts: [{ id: 1, abstractSyntax: SopClass.CT }] });
    assert.equal(accepted.get(1), raw.IMPLICIT_LE);
    for (const [i, [name, uids, status, dataSetInstance, dataSetClass]] of cases.entries()) {
      const data = raw.dataSet({ ...uids, sopInstance: dataSetInstance || uids.sopInstance,
        sopClass: dataSetClass || uids.sopClass });
      raw.sendStore(connection, { ...uids, messageId: i + 1, data });
      assert.equal(await connection.responseStatus(), status, name);
    }
    assert.ok(await connection.release());
    await server.waitFor((m) => m.message === 'FILE_STORAGE');
    assert.equal(server.messages.length, 1);
    assert.equal(server.messages[0].container.SOPInstanceUID, good.sopInstance);
    assert.deepEqual(listFiles(root), [path.join('out', good.study, `${good.sopInstance}.dcm`)]);
  });
});

test('a write that fails leaves the earlier copy intact and no temporary file', async () => {
  const out = freshDir('out');
  const files = freshDir('files');
  const uids = { sopInstanceUid: newUid(), studyUid: newUid() };
  const small = writeInstance(path.join(files, 'small.dcm'), uids).file;
  const large = writeInstance(path.join(files, 'large.dcm'), { ...uids, rows: 256, columns: 256 }).file;
  // Files of the server's process may not grow beyond 64 KiB.
  await withServer({ storeOnly: true, storagePath: out }, async (server) => {
    assert.equal((await storescu(server.port, [small])).code, 0);
    await server.waitFor((m) => m.message === 'FILE_STORAGE');
    const stored = path.join(out, uids.studyUid, `${uids.sopInstanceUid}.dcm`);
    const before = fs.readFileSync(stored);

    const r = await storescu(server.port, [large], ['-v']);
    assert.match(r.stderr, /Received Store Response \(Refused: OutOfResources\)/);
    assert.ok(fs.readFileSync(stored).equals(before));
    assert.deepEqual(listFiles(out), [path.join(uids.studyUid, `${uids.sopInstanceUid}.dcm`)]);
    assert.equal(server.messages.length, 1);
    assert.match(server.stderr(), /cannot write DICOM file /);
  }, { prefix: ['prlimit', '--fsize=65536'] });
});

test('the server keeps serving after faulty peers and leaves no partial file', async () => {
  const out = freshDir('out');
  const files = freshDir('files');
  const storeContext = [{ id: 1, abstractSyntax: SopClass.CT }];
  const uids = () => ({ sopClass: SopClass.CT, sopInstance: newUid(), study: newUid(), series: newUid() });
  const bigData = (u) => raw.dataSet(u, [[0x7fe0, 0x0010, Buffer.alloc(200000, 7)]]);

  await withServer({ storeOnly: true, storagePath: out }, async (server) => {
    const served = async (name) => {
      const file = writeInstance(path.join(files, `${name}.dcm`)).file;
      const count = server.messages.length;
      const r = await storescu(server.port, [file]);
      assert.equal(r.code, 0, `${name}: ${r.stderr}`);
      await server.waitFor((m) => m.message === 'FILE_STORAGE', { from: count });
    };

    // An abort, and a dropped connection, in the middle of a data set.
    for (const drop of [false, true]) {
      const { connection } = await raw.associate(server.port, { contexts: storeContext });
      const u = uids();
      raw.sendStore(connection, { ...u, data: bigData(u), sendBytes: 100000 });
      await new Promise((r) => setTimeout(r, 200));
      if (drop) connection.destroy(); else connection.abort();
      await served(drop ? 'after-drop' : 'after-abort');
    }

    // A data set whose last element claims more bytes than were sent.
    {
      const { connection } = await raw.associate(server.port, { contexts: storeContext });
      const u = uids();
      const truncated = Buffer.concat([raw.dataSet(u),
        Buffer.from([0xe0, 0x7f, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 1, 2, 3, 4])]);
      raw.sendStore(connection, { ...u, data: truncated });
      assert.equal(await connection.nextPdu().then((p) => p === null || p.type === 0x07), true);
      connection.destroy();
      await served('after-malformed');
    }

    // A command the server does not serve ends the association with an abort.
    {
      const { connection } = await raw.associate(server.port, { contexts: storeContext });
      raw.sendCommand(connection, { sopClass: SopClass.CT, commandField: 0x0020 });
      const p = await connection.nextPdu();
      assert.ok(p === null || p.type === 0x07);
      connection.destroy();
      await served('after-find');
      assert.match(server.stderr(), /unsupported DIMSE command received/);
      assert.match(server.stderr(), /DIMSE failure \(aborting association\): /);
    }

    // Another application context is rejected: permanent, service user, reason 2.
    {
      const r = await raw.associate(server.port, { applicationContext: '1.2.3.4', contexts: storeContext });
      assert.deepEqual(r.rejected, { result: 1, source: 1, reason: 2 });
      await served('after-rejection');
    }

    assert.equal(listFiles(out).length, 5);
    assert.ok(listFiles(out).every((f) => f.endsWith('.dcm') && !path.basename(f).startsWith('.')));
  });
});

test('a peer that connects and sends nothing holds the server only until the timeout', async () => {
  const out = freshDir('out');
  await withServer({ storeOnly: true, storagePath: out }, async (server) => {
    const idle = await raw.connect(server.port);
    try {
      const file = writeInstance(path.join(freshDir('files'), 'waiting.dcm')).file;
      const r = await storescu(server.port, [file]);
      assert.equal(r.code, 0, r.stderr);
      await server.waitFor((m) => m.message === 'FILE_STORAGE');
    } finally {
      idle.destroy();
    }
  });
});
