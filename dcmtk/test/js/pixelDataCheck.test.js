'use strict';
// Pixel data checked as each decoder will read them before any codec works: native
// pixel data shorter than Rows x Columns x ... says, attributes raised over a small
// code stream, more frames than native pixel data can hold, frames behind empty
// fragments and frames the decoder takes from other fragments than the offset table
// names are refused by recompress, by the Query/Retrieve server's "writeTransfer", by
// store's conversion for its peer and by retrieve, without allocating the declared
// image. Every job and server runs in a child process under an address-space limit,
// so that a conversion that does allocate fails there.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, newFolder: newFolderIn } = require('./helpers/addon');
const { runJobInChild } = require('./helpers/jobProcess');
const { startPeer } = require('./helpers/peers');
const { startServer, run } = require('./helpers/server');
const {
  SopClass, Xfer, newUid, writeInstance, compress, transferSyntaxOf, pixelMd5, fragmentsOf, writeEncapsulated,
  offsetsOf, splitFrames,
} = require('./helpers/fixtures');
const { disagreeingFiles, compressedDisagreeingFiles, raisedFile } = require('./helpers/disagreeingPixels');

const { workDir } = loadAddon();
const newFolder = (name) => newFolderIn(workDir, name);
// Far below the declared images (1.5 to 17 GB), far above what a refusal needs.
const guard = ['prlimit', '--as=3000000000'];
const peakLimitKiB = 300e6 / 1024;
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };

// storescu proposes a compressed syntax only when told: then the server gets the file as it is.
const proposalFor = (file) => ({
  [Xfer.jpegls]: ['-xt'], [Xfer.jpegLossless]: ['-xs'], [Xfer.jpegBaseline]: ['-xy'], [Xfer.j2kLossless]: ['-xv'],
  [Xfer.rle]: ['-xr'],
})[transferSyntaxOf(file)] || [];
const storescu = (port, file, args = []) =>
  run('storescu', [...args, ...proposalFor(file), '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port), file]);

const peakOf = (pid) => Number(/^VmHWM:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

const recompressInChild = (sourcePath, writeTransfer, options = {}) => {
  const out = newFolder('out');
  return runJobInChild('recompress', { sourcePath, storagePath: out, writeTransfer, enableRecompression: true },
    { cwd: out, ...options }).then((r) => ({ ...r, out }));
};
const writtenFile = (out) => path.join(out, fs.readdirSync(out).find((f) => f !== 'dicom.log'));

test('recompress keeps a file whose pixel data disagree with their attributes, and says why', async () => {
  const dir = newFolder('sources');
  for (const { name, xfer, instance } of disagreeingFiles(dir)) {
    const label = `${name} -> ${xfer}`;
    const started = Date.now();
    const r = await recompressInChild(instance.file, xfer, { prefix: guard });
    const seconds = (Date.now() - started) / 1000;
    assert.deepEqual(r.final, {
      code: 2, container: null, status: 'failure',
      message: 'No valid DICOM files found or there was an issue: 0 written, 1 kept in their original transfer syntax, 0 failed',
    }, label);
    assert.ok(r.peakKiB < peakLimitKiB, `${label}: peak ${r.peakKiB} KiB`);
    assert.ok(seconds < 10, `${label}: ${seconds} s`);
    const log = fs.readFileSync(path.join(r.out, 'dicom.log'), 'latin1');
    assert.match(log,
      /Failed compressing file: .* keeping original: .*(too short|does not agree|more than native|fragment|segment)/,
      label);
    const kept = path.join(r.out, instance.sopInstanceUid);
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

test('store leaves out the files it cannot convert for its peer and sends the others', async () => {
  const dir = newFolder('sources');
  const refused = compressedDisagreeingFiles(dir);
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
    // One refusal for each, but for JPEG Baseline: store does not decompress lossy files.
    const refusals = fs.readFileSync(path.join(cwd, 'dicom.log'), 'latin1').match(/pixel data refused: /g) || [];
    const decompressed = refused.filter(({ instance }) => transferSyntaxOf(instance.file) !== Xfer.jpegBaseline);
    assert.equal(refusals.length, decompressed.length);
    const received = fs.readdirSync(out);
    assert.equal(received.length, 1, received.join(' '));
    assert.equal(transferSyntaxOf(path.join(out, received[0])), Xfer.explicitLittle);
    for (const { instance } of refused) assert.ok(!received[0].endsWith(instance.sopInstanceUid));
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
  // Each frame in five fragments of 1 KB and less.
  const noisy = native('noisy', { rows: 54, columns: 54, frames: 3, noise: 7 });
  const tool = (name, command, args, source) => {
    const file = path.join(dir, `${name}.dcm`);
    execFileSync(command, [...args, source, file]);
    return { name, file, lossless: !['jpeg12', 'ybr'].includes(name), source };
  };
  const made = (name, source, write) => ({ name, file: write(path.join(dir, `${name}.dcm`)), lossless: true, source });
  const j2k = tool('gdcm-j2k', 'gdcmconv', ['--j2k'], gray);
  // The offset table's entry for the second frame names the first frame's second
  // fragment: the JPEG decoder reads the frames one after the other and never reads it.
  const misplacedEntry = (file) => {
    const jpeg = tool('misplaced-entry-source', 'dcmcjpeg', ['+e1', '+fs', '1'], noisy).file;
    const fragments = fragmentsOf(jpeg);
    assert.equal(fragments.length, 15);
    return writeEncapsulated(jpeg, file, { fragments, offsets: offsetsOf(fragments, [0, 1, 10]) });
  };
  // A JP2 file (OpenJPEG's) in place of GDCM's code stream.
  const single = native('single', { rows: 64, columns: 48 });
  const jp2 = (file) => {
    const raw = path.join(dir, 'single.rawl');
    execFileSync('gdcmraw', ['-i', single, '-o', raw, '-t', '7fe0,0010']);
    execFileSync('opj_compress', ['-i', raw, '-o', path.join(dir, 'single.jp2'), '-F', '48,64,1,12,u']);
    const j2kSingle = tool('gdcm-j2k-single', 'gdcmconv', ['--j2k'], single).file;
    return writeEncapsulated(j2kSingle, file, { fragments: [fs.readFileSync(path.join(dir, 'single.jp2'))] });
  };
  const kinds = [
    tool('jpeg12', 'dcmcjpeg', ['+ee'], gray),
    tool('ybr', 'dcmcjpeg', ['+eb'], colour),
    // 1 KB fragments: each frame in several, with the offset table or without.
    tool('fragments-table', 'dcmcjpeg', ['+e1', '+fs', '1'], gray),
    tool('fragments-no-table', 'dcmcjpeg', ['+e1', '+fs', '1', '-ot'], gray),
    made('misplaced-entry', noisy, misplacedEntry),
    tool('jpegls', 'dcmcjpls', [], gray),
    tool('jpegls-colour', 'dcmcjpls', [], colour),
    tool('jpegls-fragments-table', 'dcmcjpls', ['+fs', '1'], noisy),
    tool('jpegls-fragments-no-table', 'dcmcjpls', ['+fs', '1', '-ot'], noisy),
    tool('rle', 'dcmcrle', [], gray),
    tool('rle-fragments-table', 'dcmcrle', ['+fs', '1'], noisy),
    tool('rle-fragments-no-table', 'dcmcrle', ['+fs', '1', '-ot'], noisy),
    tool('gdcm-jpegls', 'gdcmconv', ['--jpegls'], colour),
    j2k,
    made('j2k-fragments-table', gray, (file) => splitFrames(j2k.file, file, 3, true)),
    made('j2k-fragments-no-table', gray, (file) => splitFrames(j2k.file, file, 3, false)),
    made('j2k-jp2', single, jp2),
    tool('gdcm-j2k-colour', 'gdcmconv', ['--j2k'], colour),
    tool('gdcm-rle', 'gdcmconv', ['--rle'], colour),
    tool('gdcm-rle-frames', 'gdcmconv', ['--rle'], gray),
  ];
  for (const kind of kinds) {
    const r = await recompressInChild(kind.file, Xfer.explicitLittle);
    assert.equal(r.final.status, 'success', `${kind.name}: ${JSON.stringify(r.final)}`);
    const written = writtenFile(r.out);
    assert.equal(transferSyntaxOf(written), Xfer.explicitLittle, kind.name);
    if (kind.lossless) assert.equal(pixelMd5(written), pixelMd5(kind.source), kind.name);
  }
});

// 8-bit YBR_FULL_422 of two samples a pixel, each pair of pixels Y1 Y2 Cb Cr: smooth
// luminance, chroma varying from frame to frame.
function ybr422Pixels(rows, columns, frames) {
  const data = Buffer.alloc(rows * columns * 2 * frames);
  let at = 0;
  for (let f = 0; f < frames; f++) {
    for (let y = 0; y < rows; y++) {
      for (let x = 0; x < columns; x += 2) {
        data[at++] = 40 + 2 * x + y;
        data[at++] = 41 + 2 * x + y;
        data[at++] = 100 + 10 * f + y;
        data[at++] = 150 - 10 * f + x;
      }
    }
  }
  return data;
}

// A frame as the toolkit's image layer renders it (its JPEG decoders registered): PPM samples.
function rendered(file, frame) {
  const output = `${file}.${frame}.ppm`;
  execFileSync('dcmj2pnm', ['+F', String(frame), file, output]);
  const ppm = fs.readFileSync(output);
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
  assert.ok(header, `no PPM from ${file}`);
  return ppm.subarray(header[0].length);
}

function psnr(a, b) {
  assert.equal(a.length, b.length);
  let squares = 0;
  for (let i = 0; i < a.length; i++) squares += (a[i] - b[i]) ** 2;
  return squares === 0 ? Infinity : 10 * Math.log10((255 * 255 * a.length) / squares);
}

test('native YBR_FULL_422 of two samples a pixel converts to JPEG Baseline and Extended', async () => {
  const dir = newFolder('ybr422');
  for (const frames of [1, 3]) {
    const source = writeInstance(path.join(dir, `ybr-${frames}.dcm`), {
      sopClass: SopClass.SC, rows: 48, columns: 64, bits: 8, samples: 3, frames, photometric: 'YBR_FULL_422',
      pixelData: ybr422Pixels(48, 64, frames),
    }).file;
    for (const xfer of [Xfer.jpegBaseline, Xfer.jpegExtended]) {
      const label = `${frames} frame(s) -> ${xfer}`;
      const r = await recompressInChild(source, xfer);
      assert.equal(r.final.status, 'success', `${label}: ${JSON.stringify(r.final)}`);
      const written = writtenFile(r.out);
      assert.equal(transferSyntaxOf(written), xfer, label);
      for (let frame = 1; frame <= frames; frame++) {
        const quality = psnr(rendered(source, frame), rendered(written, frame));
        assert.ok(quality > 35, `${label}, frame ${frame}: ${quality.toFixed(1)} dB`);
      }
    }
  }
});

test('a file of 10,000 frames in two fragments each, with an offset table, converts', async () => {
  const dir = newFolder('frames');
  const source = writeInstance(path.join(dir, 'frames.native'), { rows: 1, columns: 1, frames: 10000 }).file;
  const file = splitFrames(compress(source, path.join(dir, 'frames.jpeg'), 'jpegLossless'),
    path.join(dir, 'frames.dcm'), 2, true);
  const started = Date.now();
  const r = await recompressInChild(file, Xfer.explicitLittle);
  const seconds = (Date.now() - started) / 1000;
  assert.equal(r.final.status, 'success', JSON.stringify(r.final));
  assert.equal(pixelMd5(writtenFile(r.out)), pixelMd5(source));
  // Generous (the toolkit's own decoder takes 0.6 s): a check that seeks every frame
  // through the offset table from the first item takes most of an hour.
  assert.ok(seconds < 60, `${seconds} s`);
});
