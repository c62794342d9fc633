'use strict';
// JPEG-LS encoding (1.2.840.10008.1.2.4.80 and .81) by recompress and by the
// Query/Retrieve server's "writeTransfer": small, odd and noisy frames, each output
// decoded by the toolkit's dcmdjpls and by GDCM.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon, runJob } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const {
  SopClass, eachInParallel, writeInstances, compress, attributeOf, transferSyntaxOf, fragmentsOf, pixelMd5s,
} = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const recompress = (request) => runJob(dcmtk.recompress, { enableRecompression: true, ...request });
const success = (written) => ({
  code: 0, container: { failed: 0, kept: 0, written }, message: 'request succeeded', status: 'success',
});
const freshDir = (name) => fs.mkdtempSync(path.join(workDir, `${name}-`));
const Jls = { lossless: '1.2.840.10008.1.2.4.80', near: '1.2.840.10008.1.2.4.81' };

// Every size with 8 and 16 bits, 1 and 3 samples, 1 and 3 frames.
const sizes = [[1, 1], [3, 3], [5, 5], [7, 9], [33, 17], [100, 101]];
const kinds = sizes.flatMap(([rows, columns]) => [8, 16].flatMap((bits) => [1, 3].flatMap((samples) =>
  [1, 3].map((frames) => ({ rows, columns, bits, samples, frames })))));
const nameOf = (k) => `${k.rows}x${k.columns}-${k.bits}bit-${k.samples}s-${k.frames}f`;

// The value of the pixel data element of a native Explicit VR Little Endian file,
// cut to the pixels of kind (without padding).
function storedPixels(file, kind) {
  const data = fs.readFileSync(file);
  const at = Math.max(...['OW', 'OB'].map((vr) => data.lastIndexOf(Buffer.concat([
    Buffer.from('e07f1000', 'hex'), Buffer.from(vr), Buffer.alloc(2)]))));
  if (at < 0) throw new Error(`no native pixel data in ${file}`);
  const length = kind.rows * kind.columns * kind.samples * kind.frames * (kind.bits / 8);
  return data.subarray(at + 12, at + 12 + length);
}

// A folder with one file of every kind: [{ kind, file, uid, pixels }].
async function smallFrames() {
  const dir = freshDir('small');
  const instances = await writeInstances(kinds.map((k) => [path.join(dir, `${nameOf(k)}.dcm`),
    { ...k, sopClass: k.samples === 3 ? SopClass.SC : SopClass.CT }]));
  const md5 = pixelMd5s(dir);
  return {
    dir,
    sources: instances.map((instance, i) => ({
      kind: kinds[i], file: instance.file, uid: instance.sopInstanceUid,
      pixels: storedPixels(instance.file, kinds[i]), md5: md5.get(path.resolve(instance.file)),
    })),
  };
}

// Every frame of a file is one fragment of even length that ends with the
// end-of-image marker (FF FF D9 when the bitstream itself is odd).
function assertPadded(file, frames) {
  const fragments = fragmentsOf(file);
  assert.equal(fragments.length, frames, file);
  for (const fragment of fragments) {
    assert.equal(fragment.length % 2, 0, file);
    assert.equal(fragment.subarray(-2).toString('hex'), 'ffd9', file);
  }
}

// GDCM (3.0.21) decodes no 16-bit colour JPEG-LS file of several frames, not even
// what dcmcjpls +pr writes.
const gdcmDecodes = (kind) => !(kind.bits === 16 && kind.samples === 3 && kind.frames > 1);

// Every output (in folder, named by outputOf) decodes to its source: by dcmdjpls,
// and by GDCM (gdcminfo's MD5 of the decoded pixels).
async function assertDecodesToSources(folder, outputOf, sources, xfer) {
  const gdcmMd5 = pixelMd5s(folder);
  const decoded = freshDir('decoded');
  await eachInParallel(sources, async (source) => {
    const file = outputOf(source);
    const label = `${nameOf(source.kind)} -> ${xfer}`;
    assert.equal(transferSyntaxOf(file), xfer, label);
    assertPadded(file, source.kind.frames);
    const native = path.join(decoded, `${nameOf(source.kind)}.dcm`);
    const r = await run('dcmdjpls', [file, native]);
    assert.equal(r.code, 0, `${label}: ${r.stderr}`);
    assert.ok(storedPixels(native, source.kind).equals(source.pixels), `${label} by dcmdjpls`);
    if (gdcmDecodes(source.kind)) assert.equal(gdcmMd5.get(path.resolve(file)), source.md5, `${label} by GDCM`);
  });
}

test('small and odd frames to JPEG-LS: every output decodes to its source', async () => {
  const { dir, sources } = await smallFrames();
  for (const xfer of [Jls.lossless, Jls.near]) {
    const out = freshDir('out');
    const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: xfer });
    assert.deepEqual(r.final, success(sources.length), xfer);
    await assertDecodesToSources(out, (s) => path.join(out, s.uid), sources, xfer);
  }
});

test('a Query/Retrieve server writing JPEG-LS files the same frames and stays up', async () => {
  const { dir, sources } = await smallFrames();
  for (const xfer of [Jls.lossless, Jls.near]) {
    const storage = freshDir('archive');
    const server = await startServer({
      storagePath: storage, writeTransfer: xfer, peers: [{ aet: 'CLIENT', ip: '127.0.0.1', port: 1 }],
    });
    try {
      const sent = await run('storescu', ['-aet', 'CLIENT', '-aec', 'SCP', '+sd', '127.0.0.1', String(server.port), dir]);
      assert.equal(sent.code, 0, sent.stderr);
      const echo = await run('echoscu', ['-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(server.port)]);
      assert.equal(echo.code, 0, `server gone after storing: ${echo.stderr} ${server.stderr()}`);
      // The stored files, linked into one folder under their SOP Instance UIDs.
      const stored = freshDir('stored');
      for (const f of fs.readdirSync(storage, { recursive: true })) {
        const file = path.join(storage, f);
        if (f !== 'image.db' && fs.statSync(file).isFile()) fs.linkSync(file, path.join(stored, attributeOf(file, '0008,0018')));
      }
      await assertDecodesToSources(stored, (s) => path.join(stored, s.uid), sources, xfer);
    } finally {
      await server.stop();
    }
  }
});

test('noisy JPEG Baseline frames to near-lossless, again and in another process: identical outputs', async () => {
  const dir = freshDir('baseline');
  const plain = freshDir('plain');
  // Frames whose bitstreams are longer than the frames themselves.
  const instances = await writeInstances([[2, 1, 35], [3, 3, 42], [4, 1, 49], [1, 3, 56]].map(([frames, samples, noise]) =>
    [path.join(plain, `m${noise}.dcm`), { sopClass: SopClass.SC, bits: 8, rows: 64, columns: 64, frames, samples, noise }]));
  // The lossy baseline files have UIDs of their own.
  const uids = instances.map((i) => attributeOf(compress(i.file, path.join(dir, path.basename(i.file)), 'jpegBaseline'), '0008,0018'));

  const convert = async () => {
    const out = freshDir('near');
    const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: Jls.near });
    assert.deepEqual(r.final, success(uids.length));
    return out;
  };
  const inChildProcess = () => {
    const out = freshDir('near-child');
    const request = JSON.stringify({ sourcePath: dir, storagePath: out, writeTransfer: Jls.near, enableRecompression: true });
    execFileSync(process.execPath, ['-e', `require(process.argv[1]).recompress(process.argv[2], () => {})`,
      path.join(buildDir, 'dcmtk.node'), request], { cwd: freshDir('child-cwd') });
    return out;
  };
  const outputs = [await convert(), await convert(), await convert(), await convert(), inChildProcess()];
  for (const uid of uids) {
    const [first, ...others] = outputs.map((out) => path.join(out, uid));
    execFileSync('dcmdjpls', [first, path.join(freshDir('decoded'), 'decoded.dcm')]);
    for (const other of others) assert.ok(fs.readFileSync(other).equals(fs.readFileSync(first)), `${other} differs`);
  }
});

test('an image the encoder cannot take is kept, with the reason in the log', async () => {
  const dir = freshDir('wide');
  const [wide] = await writeInstances([[path.join(dir, 'wide32.dcm'), { sopClass: SopClass.SC, bits: 32, rows: 3, columns: 3 }]]);
  const log = path.join(workDir, 'dicom.log');
  const before = fs.existsSync(log) ? fs.statSync(log).size : 0;
  for (const xfer of [Jls.lossless, Jls.near]) {
    const out = freshDir('out');
    const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: xfer });
    assert.equal(r.final.message, 'No valid DICOM files found or there was an issue: ' +
      '0 written, 1 kept in their original transfer syntax, 0 failed');
    assert.equal(transferSyntaxOf(path.join(out, wide.sopInstanceUid)), '1.2.840.10008.1.2.1');
  }
  const lines = fs.readFileSync(log, 'latin1').slice(before).split('\n')
    .filter((l) => l.includes(`Failed compressing file: ${wide.file} keeping original: `));
  assert.equal(lines.length, 2);
  for (const line of lines) assert.match(line, /keeping original: Unsupported bit depth in JPEG-LS transfer syntax$/);
});
