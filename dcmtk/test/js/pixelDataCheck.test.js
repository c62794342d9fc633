'use strict';
// Pixel data checked against the image attributes before any codec works: native
// pixel data shorter than Rows x Columns x ... says, and attributes raised over a
// small code stream, are refused by recompress, by the Query/Retrieve server's
// "writeTransfer", by store's conversion for its peer and by retrieve, without
// allocating the declared image. Every job and server runs in a child process under
// an address-space limit, so that a conversion that does allocate fails there.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, newFolder: newFolderIn } = require('./helpers/addon');
const { runJobInChild } = require('./helpers/jobProcess');
const { startPeer } = require('./helpers/peers');
const { startServer, run } = require('./helpers/server');
const { SopClass, Xfer, newUid, writeInstance, compress, transferSyntaxOf, pixelMd5 } = require('./helpers/fixtures');
const { disagreeingFiles, raisedFile } = require('./helpers/disagreeingPixels');

const { workDir } = loadAddon();
const newFolder = (name) => newFolderIn(workDir, name);
// Far below the declared images (4.2 to 17 GB), far above what a refusal needs.
const guard = ['prlimit', '--as=3000000000'];
const peakLimitKiB = 1024 * 1024;
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// storescu proposes a compressed syntax only when told: then the server gets the file as it is.
const proposalFor = (file) => ({ [Xfer.jpegls]: ['-xt'], [Xfer.jpegLossless]: ['-xs'], [Xfer.rle]: ['-xr'] })[
  transferSyntaxOf(file)] || [];
const storescu = (port, file, args = []) =>
  run('storescu', [...args, ...proposalFor(file), '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port), file]);

const peakOf = (pid) => Number(/^VmHWM:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

test('recompress keeps a file whose pixel data disagree with its attributes, and says why', async () => {
  const dir = newFolder('sources');
  for (const { name, xfer, instance } of disagreeingFiles(dir)) {
    const label = `${name} -> ${xfer}`;
    const out = newFolder('out');
    const started = Date.now();
    const r = await runJobInChild('recompress',
      { sourcePath: instance.file, storagePath: out, writeTransfer: xfer, enableRecompression: true },
      { cwd: out, prefix: guard });
    const seconds = (Date.now() - started) / 1000;
    assert.deepEqual(r.final, {
      code: 2, container: null, status: 'failure',
      message: 'No valid DICOM files found or there was an issue: 0 written, 1 kept in their original transfer syntax, 0 failed',
    }, label);
    assert.ok(r.peakKiB < peakLimitKiB, `${label}: peak ${r.peakKiB} KiB`);
    assert.ok(seconds < 10, `${label}: ${seconds} s`);
    const log = fs.readFileSync(path.join(out, 'dicom.log'), 'latin1');
    assert.match(log, /Failed compressing file: .* keeping original: .*(too short|does not agree|cannot hold)/, label);
    const kept = path.join(out, instance.sopInstanceUid);
    assert.equal(transferSyntaxOf(kept), transferSyntaxOf(instance.file), label);
  }
});

test('the Query/Retrieve server refuses such an instance with "cannot understand", stores nothing and stays up', async () => {
  const dir = newFolder('sources');
  for (const { name, xfer, instance } of disagreeingFiles(dir)) {
    const label = `${name} -> ${xfer}`;
    const storage = newFolder('archive');
    // The server takes the file's own syntax, so that only the server converts it.
    const server = await startServer({ storagePath: storage, writeTransfer: xfer,
      netTransferPrefer: transferSyntaxOf(instance.file), peers: [CLIENT] }, { prefix: guard });
    try {
      const r = await storescu(server.port, instance.file, ['-v']);
      assert.match(r.stderr, /Received Store Response \(Error: CannotUnderstand\)/, `${label}: ${r.stderr}`);
      const echo = await run('echoscu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(server.port)]);
      assert.equal(echo.code, 0, `${label}: server gone: ${echo.stderr} ${server.stderr()}`);
      assert.ok(peakOf(server.child.pid) < peakLimitKiB, `${label}: peak ${peakOf(server.child.pid)} KiB`);
      const files = fs.readdirSync(storage, { recursive: true })
        .filter((f) => !f.startsWith('image.db') && fs.statSync(path.join(storage, f)).isFile());
      assert.deepEqual(files, [], label);
    } finally {
      await server.stop();
    }
  }
});

test('store leaves out a file it cannot convert for its peer and sends the others', async () => {
  const dir = newFolder('sources');
  const raised = raisedFile(dir, 'raised', 'jpegls');
  const good = compress(writeInstance(path.join(dir, 'good.plain')).file, path.join(dir, 'good.dcm'), 'jpegls');
  fs.rmSync(path.join(dir, 'good.plain'));
  const out = newFolder('received');
  // Default storescp takes uncompressed syntaxes only: store decompresses for it.
  const peer = await startPeer('storescp', (port) => ['-od', out, String(port)]);
  try {
    const cwd = newFolder('cwd');
    const r = await runJobInChild('storeScu', {
      source: { aet: 'STORESCU', ip: '127.0.0.1', port: 1 },
      target: { aet: 'STORESCP', ip: '127.0.0.1', port: peer.port }, sourcePath: dir,
    }, { cwd, prefix: guard });
    // Refused instances do not stop the sending; a run that stored something succeeded.
    assert.equal(r.final.status, 'success', JSON.stringify(r.final));
    assert.ok(r.peakKiB < peakLimitKiB, `peak ${r.peakKiB} KiB`);
    assert.match(fs.readFileSync(path.join(cwd, 'dicom.log'), 'latin1'), /does not agree/);
    const received = fs.readdirSync(out);
    assert.equal(received.length, 1);
    assert.equal(transferSyntaxOf(path.join(out, received[0])), Xfer.explicitLittle);
    assert.ok(!received[0].endsWith(raised.sopInstanceUid));
    assert.ok(fs.existsSync(good));
  } finally {
    await peer.stop();
  }
});

test('a retrieve for a peer that takes uncompressed syntaxes only fails that instance and sends the others', async () => {
  const dir = newFolder('sources');
  const study = newUid();
  const raised = raisedFile(dir, 'raised', 'jpegls');
  execFileSync('dcmodify', ['-nb', '-m', `(0020,000d)=${study}`, raised.file]);
  const good = writeInstance(path.join(dir, 'good.dcm'), { studyUid: study });
  const storage = newFolder('archive');
  const moved = newFolder('moved');
  const dest = await startPeer('storescp', (port) => ['-aet', 'DEST', '-od', moved, String(port)]);
  const server = await startServer({ storagePath: storage, netTransferPrefer: Xfer.jpegls,
    peers: [CLIENT, { aet: 'DEST', ip: '127.0.0.1', port: dest.port }] }, { prefix: guard });
  try {
    for (const file of [raised.file, good.file]) {
      const sent = await storescu(server.port, file);
      assert.equal(sent.code, 0, sent.stderr);
    }
    const key = ['-k', 'QueryRetrieveLevel=STUDY', '-k', `StudyInstanceUID=${study}`];
    const got = newFolder('got');
    const get = await run('getscu', ['-v', '-S', '-aet', 'CLIENT', '-aec', 'SCP', '-od', got, ...key,
      '127.0.0.1', String(server.port)]);
    assert.match(get.stderr, /Number of Failed Suboperations\s*: 1/, get.stderr);
    assert.deepEqual(fs.readdirSync(got).map((f) => f.replace(/^[A-Z]+\./, '')), [good.sopInstanceUid]);
    const move = await run('movescu', ['-v', '-S', '-aet', 'CLIENT', '-aec', 'SCP', '-aem', 'DEST', ...key,
      '127.0.0.1', String(server.port)]);
    assert.match(move.stderr, /Final Move Response \(Warning: SubOperationsCompleteOneOrMoreFailures\)/, move.stderr);
    assert.deepEqual(fs.readdirSync(moved).map((f) => f.replace(/^[A-Z]+\./, '')), [good.sopInstanceUid]);
    assert.ok(peakOf(server.child.pid) < peakLimitKiB, `peak ${peakOf(server.child.pid)} KiB`);
  } finally {
    await server.stop();
    await dest.stop();
  }
});

test('files of every legitimate kind still convert: lossy 12-bit and YBR JPEG, several fragments a frame, other tools', async () => {
  const dir = newFolder('legitimate');
  const native = (name, options) => writeInstance(path.join(dir, `${name}.native`), options).file;
  const gray = native('gray', { rows: 64, columns: 48, frames: 3 });
  const colour = native('colour', { sopClass: SopClass.SC, rows: 64, columns: 48, bits: 8, samples: 3 });
  const tool = (name, command, args, source) => {
    const file = path.join(dir, `${name}.dcm`);
    execFileSync(command, [...args, source, file]);
    return { name, file, lossless: !['jpeg12', 'ybr'].includes(name), source };
  };
  const kinds = [
    tool('jpeg12', 'dcmcjpeg', ['+ee'], gray),
    tool('ybr', 'dcmcjpeg', ['+eb'], colour),
    // 1 KB fragments: each frame in several, found through the offset table or not at all.
    tool('fragments-table', 'dcmcjpeg', ['+e1', '+fs', '1'], gray),
    tool('fragments-no-table', 'dcmcjpeg', ['+e1', '+fs', '1', '-ot'], gray),
    tool('jpegls', 'dcmcjpls', [], gray),
    tool('jpegls-colour', 'dcmcjpls', [], colour),
    tool('rle', 'dcmcrle', [], gray),
    tool('gdcm-jpegls', 'gdcmconv', ['--jpegls'], colour),
    tool('gdcm-j2k', 'gdcmconv', ['--j2k'], gray),
    tool('gdcm-j2k-colour', 'gdcmconv', ['--j2k'], colour),
    tool('gdcm-rle', 'gdcmconv', ['--rle'], colour),
  ];
  for (const kind of kinds) {
    const out = newFolder('out');
    const r = await runJobInChild('recompress',
      { sourcePath: kind.file, storagePath: out, writeTransfer: Xfer.explicitLittle, enableRecompression: true },
      { cwd: out });
    assert.equal(r.final.status, 'success', `${kind.name}: ${JSON.stringify(r.final)}`);
    const [written] = fs.readdirSync(out).filter((f) => f !== 'dicom.log');
    assert.equal(transferSyntaxOf(path.join(out, written)), Xfer.explicitLittle, kind.name);
    if (kind.lossless) assert.equal(pixelMd5(path.join(out, written)), pixelMd5(kind.source), kind.name);
  }
});
