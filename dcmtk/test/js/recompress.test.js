'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob, newFolder: newFolderIn, logDuring: logDuringIn } = require('./helpers/addon');
const {
  SopClass, Xfer, writeInstance, compress, attributeOf, transferSyntaxOf, pixelMd5, pixelMd5s,
  folderWithLinksAndPipe, fragmentsOf, decodedPixels,
} = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const recompress = (request) => runJob(dcmtk.recompress, { enableRecompression: true, ...request });
const failure = (message) => ({ code: 2, container: null, message, status: 'failure' });
const success = (written) => ({
  code: 0, container: { failed: 0, kept: 0, written }, message: 'request succeeded', status: 'success',
});

// The result of fn and the log lines written while it ran.
async function logDuring(fn) {
  const { result, log } = await logDuringIn(workDir, fn);
  return { result, lines: log.split('\n') };
}

const newFolder = (name) => newFolderIn(workDir, name);

// A folder with the same three images (16-bit, 8-bit RGB, 16-bit multi-frame) in
// one transfer syntax: kind is 'plain', a compressor kind of the fixtures, or 'j2k'
// (made by GDCM, independent of the add-on's encoder).
const images = [
  ['mono16', { rows: 64, columns: 48 }],
  ['rgb8', { sopClass: SopClass.SC, bits: 8, samples: 3, rows: 24, columns: 40 }],
  ['frames', { frames: 3, rows: 32, columns: 32 }],
];
const originals = new Map(images.map(([name, options]) =>
  [name, writeInstance(path.join(newFolder('original'), `${name}.dcm`), options)]));
const originalMd5 = new Map([...originals].map(([name, i]) => [name, pixelMd5(i.file)]));

function folderOf(kind) {
  const dir = newFolder(kind);
  for (const [name, instance] of originals) {
    const file = path.join(dir, `${name}.dcm`);
    if (kind === 'plain') fs.copyFileSync(instance.file, file);
    else if (kind === 'j2k') execFileSync('gdcmconv', ['--j2k', instance.file, file]);
    else compress(instance.file, file, kind);
  }
  return dir;
}

test('lossless conversions between the compressed syntaxes keep every pixel', async () => {
  const targets = [Xfer.explicitLittle, Xfer.rle, Xfer.jpegLossless, Xfer.jpegls, Xfer.j2kLossless];
  const sources = new Map(['plain', 'rle', 'jpegLossless', 'jpegls', 'j2k'].map((k) => [k, folderOf(k)]));
  for (const [kind, sourcePath] of sources) {
    for (const writeTransfer of targets) {
      const out = newFolder(`out-${kind}`);
      const r = await recompress({ sourcePath, storagePath: out, writeTransfer });
      assert.deepEqual(r.final, success(images.length), `${kind} -> ${writeTransfer}`);
      const md5 = pixelMd5s(out);
      for (const [name, instance] of originals) {
        const file = path.join(out, instance.sopInstanceUid);
        assert.equal(transferSyntaxOf(file), writeTransfer, `${kind} ${name} -> ${writeTransfer}`);
        assert.equal(md5.get(file), originalMd5.get(name), `${kind} ${name} -> ${writeTransfer}`);
      }
    }
  }
});

test('JPEG Baseline to JPEG-LS near-lossless, again and in parallel: every output decodes', async () => {
  // Sizes whose bitstreams have odd lengths, so that padding is needed.
  const dir = newFolder('baseline');
  const sources = [
    ['rgb', { sopClass: SopClass.SC, bits: 8, samples: 3, rows: 24, columns: 40 }],
    ['mono', { sopClass: SopClass.SC, bits: 8, rows: 33, columns: 17 }],
    ['frames', { sopClass: SopClass.SC, bits: 8, samples: 3, frames: 2, rows: 16, columns: 16 }],
    ['mono16', { rows: 31, columns: 17 }],
  ].map(([name, options]) => {
    const plain = writeInstance(path.join(newFolder('plain'), `${name}.dcm`), options).file;
    const file = compress(plain, path.join(dir, `${name}.dcm`), 'jpegBaseline');
    return { file, uid: attributeOf(file, '0008,0018'), pixels: decodedPixels(file, 'dcmdjpeg') };
  });
  const near = '1.2.840.10008.1.2.4.81';
  const convert = async () => {
    const out = newFolder('near-lossless');
    const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: near });
    assert.deepEqual(r.final, success(sources.length));
    return out;
  };
  const outputs = [await convert(), await convert(), await convert(), ...await Promise.all([1, 2, 3, 4].map(convert))];
  for (const out of outputs) {
    for (const source of sources) {
      const file = path.join(out, source.uid);
      assert.equal(transferSyntaxOf(file), near);
      // Each frame ends with its end-of-image marker (padded as FF FF D9 when odd).
      for (const fragment of fragmentsOf(file)) assert.equal(fragment.subarray(-2).toString('hex'), 'ffd9', file);
      const pixels = decodedPixels(file, 'dcmdjpls');
      assert.equal(pixels.length, source.pixels.length);
      // The toolkit's default near-lossless bound is 2.
      assert.ok(pixels.every((value, i) => Math.abs(value - source.pixels[i]) <= 2), file);
    }
  }
});

test('target syntax by request: default, recompression off, lossy quality', async () => {
  const plain = folderOf('plain');
  const j2k = folderOf('j2k');
  const mono = originals.get('mono16');
  const rgb = originals.get('rgb8');
  const cases = [
    // An empty "writeTransfer" means Implicit VR Little Endian.
    [{ sourcePath: mono.file }, Xfer.implicit],
    // Recompression off: compressed files keep their syntax, uncompressed ones convert.
    [{ sourcePath: path.join(j2k, 'mono16.dcm'), writeTransfer: Xfer.rle, enableRecompression: false }, Xfer.j2kLossless],
    [{ sourcePath: path.join(plain, 'mono16.dcm'), writeTransfer: Xfer.rle, enableRecompression: false }, Xfer.rle],
    // Toolkit names work as well as UIDs.
    [{ sourcePath: mono.file, writeTransfer: 'JPEG-LS Lossless' }, Xfer.jpegls],
  ];
  for (const [request, xfer] of cases) {
    const out = newFolder('out');
    const r = await recompress({ storagePath: out, ...request });
    assert.deepEqual(r.final, success(1), JSON.stringify(request));
    const file = path.join(out, mono.sopInstanceUid);
    assert.equal(transferSyntaxOf(file), xfer);
    assert.equal(pixelMd5(file), originalMd5.get('mono16'));
    // A new meta header: the toolkit's own implementation, not the input's writer.
    assert.match(attributeOf(file, '0002,0012'), /^1\.2\.276\.0\.7230010\.3\./);
  }

  const sizes = [];
  for (const lossyQuality of [20, 95]) {
    const out = newFolder('lossy');
    const r = await recompress({
      sourcePath: rgb.file, storagePath: out, writeTransfer: Xfer.jpegBaseline, lossyQuality,
    });
    assert.deepEqual(r.final, success(1));
    const file = path.join(out, rgb.sopInstanceUid);
    assert.equal(transferSyntaxOf(file), Xfer.jpegBaseline);
    sizes.push(fs.statSync(file).size);
  }
  assert.ok(sizes[0] < sizes[1], `quality 20 gave ${sizes[0]} bytes, 95 gave ${sizes[1]}`);
});

test('files the target cannot hold, and files that cannot be named, are counted', async () => {
  const dir = newFolder('mixed');
  const mono = writeInstance(path.join(dir, 'mono16.dcm'));
  // JPEG lossless and JPEG-LS code at most 16 bits.
  const wide = writeInstance(path.join(dir, 'wide32.dcm'), { sopClass: SopClass.SC, bits: 32, rows: 4, columns: 4 });
  for (const uid of ['../escaped', 'a/b', '1.2..3']) {
    writeInstance(path.join(dir, `bad-${uid.replace(/\W/g, '_')}.dcm`), { sopInstanceUid: uid, rows: 2, columns: 2 });
  }
  const out = newFolder('out');
  const { result: r, lines } = await logDuring(
    () => recompress({ sourcePath: dir, storagePath: out, writeTransfer: Xfer.jpegLossless }));
  assert.deepEqual(r.final, failure(
    'Not every file was recompressed: 1 written, 1 kept in their original transfer syntax, 3 failed'));
  assert.ok(lines.some((l) => l.includes(`Failed compressing file: ${wide.file} keeping original: `)));
  assert.deepEqual(fs.readdirSync(out).sort(), [mono.sopInstanceUid, wide.sopInstanceUid].sort());
  assert.equal(transferSyntaxOf(path.join(out, mono.sopInstanceUid)), Xfer.jpegLossless);
  assert.equal(transferSyntaxOf(path.join(out, wide.sopInstanceUid)), Xfer.explicitLittle);
  assert.ok(!fs.existsSync(path.join(path.dirname(out), 'escaped')));

  // Nothing reached the target syntax: a failure, though the kept file is written.
  const keptOnly = newFolder('out');
  const k = await recompress({ sourcePath: wide.file, storagePath: keptOnly, writeTransfer: Xfer.jpegls });
  assert.deepEqual(k.final, failure('No valid DICOM files found or there was an issue: ' +
    '0 written, 1 kept in their original transfer syntax, 0 failed'));
  assert.equal(pixelMd5(path.join(keptOnly, wide.sopInstanceUid)), pixelMd5(wide.file));
});

test('broken DICOM files count as failed, with their reason in the log', async () => {
  const dir = newFolder('broken');
  const good = writeInstance(path.join(dir, 'good.dcm'));
  const cut = (file, bytes) => fs.truncateSync(file, fs.statSync(file).size - bytes);
  const truncated = writeInstance(path.join(dir, 'truncated.dcm')).file;
  cut(truncated, 100);
  // Its last fragment's item length runs past the end of the file.
  const j2k = path.join(dir, 'j2k.dcm');
  execFileSync('gdcmconv', ['--j2k', writeInstance(path.join(newFolder('plain'), 'j2k.dcm')).file, j2k]);
  cut(j2k, 20);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'not DICOM');

  const out = newFolder('out');
  const { result: r, lines } = await logDuring(
    () => recompress({ sourcePath: dir, storagePath: out, writeTransfer: Xfer.rle }));
  assert.deepEqual(r.final, failure(
    'Not every file was recompressed: 1 written, 0 kept in their original transfer syntax, 2 failed'));
  assert.deepEqual(fs.readdirSync(out), [good.sopInstanceUid]);
  for (const file of [truncated, j2k]) {
    assert.ok(lines.some((l) => new RegExp(`Failed loading file: ${file}: \\w`).test(l)), `${file} reason not logged`);
  }
});

test('rewriting a file onto itself, under any spelling of its path, keeps it whole', async () => {
  const dir = newFolder('in-place');
  const link = path.join(workDir, `link-${path.basename(dir)}`);
  fs.symlinkSync(dir, link);
  const mono = originals.get('mono16');
  const own = path.join(dir, mono.sopInstanceUid);
  const spellings = [
    [own, dir],
    [own, `${dir}/`],
    [own, `${dir}/./`],
    [own, path.relative(process.cwd(), dir)],
    [`${dir}//${mono.sopInstanceUid}`, link],
    [path.join(link, mono.sopInstanceUid), dir],
  ];
  for (const [sourcePath, storagePath] of spellings) {
    fs.copyFileSync(mono.file, own);
    const r = await recompress({ sourcePath, storagePath, writeTransfer: Xfer.rle });
    assert.deepEqual(r.final, success(1), `${sourcePath} -> ${storagePath}`);
    assert.deepEqual(fs.readdirSync(dir), [mono.sopInstanceUid], 'leftover files');
    assert.equal(transferSyntaxOf(own), Xfer.rle);
    assert.equal(pixelMd5(own), originalMd5.get('mono16'), `${sourcePath} -> ${storagePath}`);
  }

  // Already in the wanted syntax: the file is not touched.
  const before = fs.statSync(own);
  const r = await recompress({ sourcePath: own, storagePath: link, writeTransfer: Xfer.rle });
  assert.deepEqual(r.final, success(1));
  const after = fs.statSync(own);
  assert.equal(after.ino, before.ino);
  assert.equal(after.mtimeMs, before.mtimeMs);
});

test('each regular file is rewritten once, whatever links and pipes the folder holds', async () => {
  const { dir, instances } = folderWithLinksAndPipe(newFolder('links'));
  const out = newFolder('out');
  const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: Xfer.rle });
  assert.deepEqual(r.final, success(instances.length));
  assert.deepEqual(fs.readdirSync(out).sort(), instances.map((i) => i.sopInstanceUid).sort());

  const pipe = await recompress({ sourcePath: path.join(dir, 'fifo'), storagePath: out });
  assert.deepEqual(pipe.final, failure('Invalid source path set, no DICOM files found'));
});

test('requests without usable paths', async () => {
  const dicomAndText = newFolder('dicom-and-text');
  writeInstance(path.join(dicomAndText, 'one.dcm'), { rows: 2, columns: 2 });
  const textOnly = newFolder('text-only');
  for (const dir of [dicomAndText, textOnly]) {
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'not DICOM');
    fs.writeFileSync(path.join(dir, '.DS_Store'), Buffer.alloc(64, 1));
  }
  const out = newFolder('out');
  const missing = path.join(workDir, 'missing');
  const cases = [
    [{ storagePath: out }, failure('No source path set')],
    [{ sourcePath: textOnly }, failure('No target path set')],
    [{ sourcePath: missing, storagePath: missing }, failure('Invalid source path set, no DICOM files found')],
    [{ sourcePath: dicomAndText, storagePath: missing }, failure('Invalid storage path set, directory does not exist')],
    [{ sourcePath: textOnly, storagePath: out }, failure('No valid DICOM files found or there was an issue')],
    [{ sourcePath: dicomAndText, storagePath: out }, success(1)],
  ];
  for (const [request, expected] of cases) {
    const r = await recompress(request);
    assert.deepEqual(r.final, expected, JSON.stringify(request));
  }
  assert.ok(!fs.existsSync(missing), 'the output folder is never created');
});
