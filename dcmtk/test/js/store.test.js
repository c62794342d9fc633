'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob, newFolder: newFolderIn, logDuring: logDuringIn } = require('./helpers/addon');
const { freePort, startPeer } = require('./helpers/peers');
const { startDimsePeer, storeStatus, Status } = require('./helpers/dimsePeer');
const {
  SopClass, Xfer, writeInstance, writeInstances, compress, transferSyntaxOf, pixelMd5,
  writeStorescpProfile, folderWithLinksAndPipe, attributeOf,
} = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const newFolder = (name) => newFolderIn(workDir, name);
// Log lines written while fn runs.
const logDuring = (fn) => logDuringIn(workDir, fn);
const source = { aet: 'STORESCU', ip: '127.0.0.1', port: 1 };
const store = (sourcePath, port, extra = {}) => runJob(dcmtk.storeScu, {
  source, target: { aet: 'STORESCP', ip: '127.0.0.1', port }, sourcePath, ...extra,
});
const failure = (message) => ({ code: 2, container: null, message, status: 'failure' });
const SUCCESS = '{"code":0,"container":null,"message":"request succeeded","status":"success"}';

// The SOP Instance UIDs storescp wrote (its names are <modality>.<SOP Instance UID>).
function received(dir) {
  return new Map(fs.readdirSync(dir).map((name) => [name.replace(/^[A-Z]+\./, ''), path.join(dir, name)]));
}

// Uncompressed and compressed instances of three SOP classes in nested folders, with
// a text file among them.
function mixedFolder() {
  const dir = newFolder('mixed');
  fs.mkdirSync(path.join(dir, 'a', 'b'), { recursive: true });
  const plain = (name, options) => writeInstance(path.join(dir, name), options);
  const packed = (name, kind, options) => {
    const raw = writeInstance(path.join(dir, `${name}.raw`), options);
    compress(raw.file, path.join(dir, name), kind);
    fs.rmSync(raw.file);
    return { ...raw, file: path.join(dir, name) };
  };
  const instances = [
    plain('ct.dcm'),
    plain('a/mr.dcm', { sopClass: SopClass.MR }),
    plain('a/b/sc-rgb.dcm', { sopClass: SopClass.SC, bits: 8, samples: 3 }),
    packed('a/ct-rle.dcm', 'rle'),
    packed('a/b/ct-jpeg.dcm', 'jpegLossless'),
    packed('mr-jpegls.dcm', 'jpegls', { sopClass: SopClass.MR }),
  ];
  fs.writeFileSync(path.join(dir, 'a', 'notes.txt'), 'not DICOM\n');
  return { dir, instances };
}

test('every DICOM file below the folder reaches storescp with its pixels intact', async () => {
  const { dir, instances } = mixedFolder();
  // Default storescp takes uncompressed syntaxes only (the compressed files are
  // decompressed on the way); with +xa the files travel as they are.
  const cases = [
    { options: [], sourcePath: dir, xfer: () => [Xfer.explicitLittle, Xfer.implicit] },
    { options: ['+xa'], sourcePath: dir.replaceAll('/', '\\'), xfer: (i) => [transferSyntaxOf(i.file)] },
  ];
  for (const { options, sourcePath, xfer } of cases) {
    const out = newFolder('received');
    const peer = await startPeer('storescp', (port) => [...options, '-od', out, String(port)]);
    try {
      const r = await store(sourcePath, peer.port);
      assert.equal(r.raw, SUCCESS, options.join(' '));
      assert.equal(r.pending.length, 0);
    } finally {
      await peer.stop();
    }
    const files = received(out);
    assert.equal(files.size, instances.length);
    for (const instance of instances) {
      const file = files.get(instance.sopInstanceUid);
      assert.ok(file, `${instance.file} not received`);
      assert.ok(xfer(instance).includes(transferSyntaxOf(file)), `${instance.file} ${options}`);
      assert.equal(pixelMd5(file), pixelMd5(instance.file), instance.file);
    }
  }
});

test('each regular file is sent once, whatever links and pipes the folder holds', async () => {
  const { dir, instances } = folderWithLinksAndPipe(newFolder('links'));
  const out = newFolder('received');
  // Unique names: an instance sent twice shows as two files.
  const peer = await startPeer('storescp', (port) => ['+uf', '-od', out, String(port)]);
  try {
    const r = await store(dir, peer.port);
    assert.equal(r.raw, SUCCESS);
  } finally {
    await peer.stop();
  }
  const sent = fs.readdirSync(out).map((name) => attributeOf(path.join(out, name), '0008,0018'));
  assert.deepEqual(sent.sort(), instances.map((i) => i.sopInstanceUid).sort());
});

test('requests that cannot be sent', async () => {
  const closed = await freePort();
  const single = writeInstance(path.join(newFolder('single'), 'one.dcm')).file;
  const empty = newFolder('empty');
  const textOnly = newFolder('text-only');
  fs.writeFileSync(path.join(textOnly, 'a.txt'), 'a');
  fs.writeFileSync(path.join(textOnly, 'b.bin'), Buffer.alloc(300, 7));
  const target = { aet: 'STORESCP', ip: '127.0.0.1', port: closed };
  const invalid = 'Invalid source path set, no DICOM files found';
  const cases = [
    [{ target, sourcePath: empty }, 'Source not set'],
    [{ source, sourcePath: empty }, 'Target not set'],
    [{ source, target: { ...target, port: 0 }, sourcePath: empty }, 'Target not set'],
    [{ source, target }, invalid],
    [{ source, target, sourcePath: path.join(workDir, 'missing') }, invalid],
    [{ source, target, sourcePath: single }, invalid],
    [{ source, target, sourcePath: empty }, 'Failed to send DICOM files to target', ['no input files to be sent']],
    [{ source, target, sourcePath: textOnly }, 'Failed to send DICOM files to target',
      [`bad DICOM file: ${textOnly}/a.txt: `, `bad DICOM file: ${textOnly}/b.bin: `,
        'no valid input files to be processed']],
    // Files are fine but nobody listens.
    [{ source, target, sourcePath: path.dirname(single) }, 'Failed to send DICOM files to target',
      ['cannot negotiate network association: ']],
  ];
  for (const [request, message, logLines = []] of cases) {
    const { result: r, log } = await logDuring(() => runJob(dcmtk.storeScu, request));
    assert.deepEqual(r.final, failure(message), JSON.stringify(request));
    for (const line of logLines) assert.ok(log.includes(line), `${line} not in ${log}`);
  }
});

test('a target that accepts only some SOP classes', async () => {
  const config = writeStorescpProfile(path.join(workDir, 'ct-only.cfg'), 'CTOnly', [SopClass.CT]);
  const both = newFolder('ct-and-mr');
  const ct = writeInstance(path.join(both, 'ct.dcm'));
  writeInstance(path.join(both, 'mr.dcm'), { sopClass: SopClass.MR });
  const mrOnly = newFolder('mr-only');
  writeInstance(path.join(mrOnly, 'mr1.dcm'), { sopClass: SopClass.MR });
  writeInstance(path.join(mrOnly, 'mr2.dcm'), { sopClass: SopClass.MR });

  const out = newFolder('received');
  const peer = await startPeer('storescp', (port) => ['-xf', config, 'CTOnly', '-od', out, String(port)]);
  try {
    const some = await store(both, peer.port);
    assert.equal(some.raw, SUCCESS);
    assert.deepEqual([...received(out).keys()], [ct.sopInstanceUid]);

    // Nothing the target takes: no instance leaves, and that is no success.
    const { result: none, log } = await logDuring(() => store(mrOnly, peer.port));
    assert.deepEqual(none.final, failure(
      'Failed to send DICOM files to target: 0 of 2 SOP instances stored, 0 refused by the target, 2 not sent'));
    assert.match(log, /cannot negotiate network association: /);
    assert.equal(received(out).size, 1);
  } finally {
    await peer.stop();
  }
});

test('more presentation contexts than one association holds go out over several', async () => {
  const dir = newFolder('many-classes');
  // Private SOP classes, one context each; storescp -pm accepts unknown classes.
  const instances = await writeInstances(Array.from({ length: 130 }, (_, i) => [
    path.join(dir, `${i}.dcm`), { sopClass: `1.2.826.0.1.3680043.9.7433.1.${i + 1}`, pixels: false }]));
  const out = newFolder('received');
  const peer = await startPeer('storescp', (port) => ['-v', '-pm', '-od', out, String(port)]);
  try {
    const r = await store(dir, peer.port);
    assert.equal(r.raw, SUCCESS);
    assert.deepEqual([...received(out).keys()].sort(), instances.map((i) => i.sopInstanceUid).sort());
    assert.ok((peer.output().match(/Association Received/g) || []).length >= 2, peer.output());
  } finally {
    await peer.stop();
  }
});

test('C-STORE answers and aborts of the peer', async () => {
  const dir = newFolder('three');
  for (let i = 0; i < 3; i++) writeInstance(path.join(dir, `${i}.dcm`));
  let calls = 0;
  const cases = [
    // Every instance refused: all offered, none stored.
    [storeStatus(0xa700), // Refused: out of resources
      failure('Failed to send DICOM files to target: 0 of 3 SOP instances stored, 3 refused by the target, 0 not sent'), 3],
    // One refused, the others stored.
    [(scp, request, callback) => storeStatus(calls === 1 ? Status.ProcessingFailure : Status.Success)(scp, request, callback),
      JSON.parse(SUCCESS), 3],
    [(scp) => scp.sendAbort(), failure('Failed to send DICOM files to target'), 1],
    [(scp) => scp.sendAssociationReleaseRequest(), failure('Failed to send DICOM files to target'), 1],
  ];
  for (const [answer, expected, offered] of cases) {
    calls = 0;
    const peer = await startDimsePeer({ onStore: (...args) => { calls++; answer(...args); } });
    try {
      const r = await store(dir, peer.port);
      assert.deepEqual(r.final, expected);
      assert.equal(calls, offered);
    } finally {
      peer.stop();
    }
  }
});
