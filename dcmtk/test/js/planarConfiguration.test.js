'use strict';
// Colour images stored colour-by-plane (Planar Configuration 1), of one frame and of
// several, to the JPEG syntaxes: by recompress and by the Query/Retrieve server's
// "writeTransfer", each output decoded by the toolkit's dcmdjpeg and, where lossless,
// by GDCM, and compared with the source's pixels taken pixel by pixel.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob, newFolder: newFolderIn } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const {
  SopClass, Xfer, eachInParallel, writeInstance, compress, attributeOf, transferSyntaxOf, pixelMd5s,
} = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const newFolder = (name) => newFolderIn(workDir, name);
const recompress = (request) => runJob(dcmtk.recompress, { enableRecompression: true, ...request });

const jpeg = [
  { xfer: Xfer.jpegBaseline, lossless: false },
  { xfer: Xfer.jpegExtended, lossless: false },
  { xfer: '1.2.840.10008.1.2.4.57', lossless: true },
  { xfer: Xfer.jpegLossless, lossless: true },
];

// Smooth planes (lossy coding keeps them well) that differ from each other and from
// frame to frame, so that samples taken from another plane or frame show.
function planes({ rows, columns, frames }) {
  const data = Buffer.alloc(rows * columns * 3 * frames);
  let at = 0;
  for (let f = 0; f < frames; f++) {
    for (let s = 0; s < 3; s++) {
      for (let y = 0; y < rows; y++) {
        for (let x = 0; x < columns; x++) {
          data[at++] = [40 + 2 * x + y + 20 * f, 200 - x - 2 * y + 10 * f, 130 + x + y - 15 * f][s];
        }
      }
    }
  }
  return data;
}

// The same samples colour-by-pixel, frame by frame.
function byPixel(data, { rows, columns, frames }) {
  const pixels = rows * columns;
  const out = Buffer.alloc(pixels * 3 * frames);
  for (let f = 0; f < frames; f++) {
    const frame = f * pixels * 3;
    for (let s = 0; s < 3; s++) for (let i = 0; i < pixels; i++) out[frame + 3 * i + s] = data[frame + s * pixels + i];
  }
  return out;
}

// Colour-by-pixel samples as RGB (YBR_FULL by the standard's equations).
function rgbOf(data, photometric) {
  if (photometric === 'RGB') return data;
  assert.equal(photometric, 'YBR_FULL');
  const clamp = (v) => Math.min(255, Math.max(0, Math.round(v)));
  const out = Buffer.alloc(data.length);
  for (let i = 0; i < data.length; i += 3) {
    const [y, cb, cr] = [data[i], data[i + 1] - 128, data[i + 2] - 128];
    out[i] = clamp(y + 1.402 * cr);
    out[i + 1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
    out[i + 2] = clamp(y + 1.772 * cb);
  }
  return out;
}

const differing = (a, b) => a.reduce((n, v, i) => n + (v !== b[i]), 0);

function psnr(a, b) {
  let squares = 0;
  for (let i = 0; i < a.length; i++) squares += (a[i] - b[i]) ** 2;
  return squares === 0 ? Infinity : 10 * Math.log10((255 * 255 * a.length) / squares);
}

const md5 = (data) => crypto.createHash('md5').update(data).digest('hex');

// The sources, each in its own file of one folder; an RLE file of colour-by-plane frames
// decodes to them before the JPEG encoder takes them.
function sources() {
  const dir = newFolder('sources');
  const plain = newFolder('plain');
  const rows = [
    ['rgb-1', 'RGB', { rows: 32, columns: 48, frames: 1 }],
    ['rgb-2', 'RGB', { rows: 32, columns: 48, frames: 2 }],
    ['ybr-1', 'YBR_FULL', { rows: 24, columns: 40, frames: 1 }],
    ['ybr-3', 'YBR_FULL', { rows: 24, columns: 40, frames: 3 }],
    ['rgb-3-rle', 'RGB', { rows: 16, columns: 24, frames: 3 }, 'rle'],
  ];
  return {
    dir,
    sources: rows.map(([name, photometric, size, kind]) => {
      const file = path.join(kind ? plain : dir, `${name}.dcm`);
      const { sopInstanceUid } = writeInstance(file, {
        sopClass: SopClass.SC, bits: 8, samples: 3, photometric, planar: 1, pixelData: planes(size), ...size,
      });
      if (kind) compress(file, path.join(dir, `${name}.dcm`), kind);
      return { name, photometric, uid: sopInstanceUid, pixels: byPixel(planes(size), size) };
    }),
  };
}

// A number attribute (US or IS) of file, or null.
function numberOf(file, tag) {
  const match = /\) (?:US|IS) \[?(\d+)/.exec(execFileSync('dcmdump', ['+P', tag, file], { encoding: 'latin1' }));
  return match ? Number(match[1]) : null;
}

// dcmdjpeg's decoding of file, in the colour model coded: colour-by-pixel samples and
// their photometric interpretation.
async function decodedByToolkit(file) {
  const native = path.join(newFolder('decoded'), 'native.dcm');
  const decoded = await run('dcmdjpeg', ['+cn', file, native]);
  assert.equal(decoded.code, 0, decoded.stderr);
  const raw = `${native}.raw`;
  const extracted = await run('gdcmraw', ['-i', native, '-o', raw, '-t', '7fe0,0010']);
  assert.equal(extracted.code, 0, extracted.stderr);
  const [rows, columns, frames] = ['0028,0010', '0028,0011', '0028,0008'].map((tag) => numberOf(native, tag) ?? 1);
  const data = fs.readFileSync(raw).subarray(0, rows * columns * 3 * frames);
  return {
    photometric: attributeOf(native, '0028,0004'),
    pixels: numberOf(native, '0028,0006') === 1 ? byPixel(data, { rows, columns, frames }) : data,
  };
}

// What is wrong with the outputs of the sources in xfer (outputOf: a source's file):
// lossless ones must decode to the source's samples, lossy ones to at least 30 dB.
async function problemsOf(label, { xfer, lossless }, list, outputOf, folder) {
  const problems = [];
  const gdcm = pixelMd5s(folder);
  await eachInParallel(list, async (source) => {
    const file = outputOf(source);
    const at = `${source.name} ${label} ${xfer}`;
    if (transferSyntaxOf(file) !== xfer) return problems.push(`${at}: written in ${transferSyntaxOf(file)}`);
    const { photometric, pixels } = await decodedByToolkit(file);
    if (lossless) {
      if (photometric !== source.photometric) problems.push(`${at}: decoded as ${photometric}`);
      const wrong = differing(source.pixels, pixels);
      if (wrong || pixels.length !== source.pixels.length) {
        problems.push(`${at} by dcmdjpeg: ${wrong} of ${source.pixels.length} samples wrong`);
      }
      if (gdcm.get(path.resolve(file)) !== md5(source.pixels)) problems.push(`${at} by GDCM: other pixels`);
    } else {
      const quality = psnr(rgbOf(source.pixels, source.photometric), rgbOf(pixels, photometric));
      if (!(quality >= 30)) problems.push(`${at} by dcmdjpeg: ${quality.toFixed(1)} dB`);
    }
  });
  return problems.sort();
}

test('colour-by-plane frames to every JPEG syntax by recompress decode to their source', async () => {
  const { dir, sources: list } = sources();
  const problems = [];
  for (const syntax of jpeg) {
    const out = newFolder('out');
    const r = await recompress({ sourcePath: dir, storagePath: out, writeTransfer: syntax.xfer });
    assert.equal(r.final.message, 'request succeeded', syntax.xfer);
    problems.push(...await problemsOf('recompress', syntax, list, (s) => path.join(out, s.uid), out));
  }
  assert.deepEqual(problems, []);
});

test('a Query/Retrieve server writing JPEG Lossless files colour-by-plane frames as they were', async () => {
  const { dir, sources: list } = sources();
  const storage = newFolder('archive');
  const server = await startServer({
    storagePath: storage, writeTransfer: Xfer.jpegLossless, netTransferPrefer: Xfer.rle,
    peers: [{ aet: 'CLIENT', ip: '127.0.0.1', port: 1 }],
  });
  try {
    // Proposed RLE and taken so, the RLE file arrives as it is; the others in their own syntax.
    const sent = await run('storescu', ['-aet', 'CLIENT', '-aec', 'SCP', '-xr', '+sd', '127.0.0.1', String(server.port), dir]);
    assert.equal(sent.code, 0, sent.stderr);
  } finally {
    await server.stop();
  }
  const stored = newFolder('stored');
  for (const f of fs.readdirSync(storage, { recursive: true })) {
    const file = path.join(storage, f);
    if (f !== 'image.db' && fs.statSync(file).isFile()) fs.linkSync(file, path.join(stored, attributeOf(file, '0008,0018')));
  }
  const problems = await problemsOf('server', { xfer: Xfer.jpegLossless, lossless: true }, list,
    (s) => path.join(stored, s.uid), stored);
  assert.deepEqual(problems, []);
});

test('a colour-by-plane image the JPEG Lossless encoder refuses is kept as it was', async () => {
  // 32 bits allocated: more than the toolkit's lossless encoder takes.
  const dir = newFolder('wide');
  const size = { rows: 4, columns: 6, frames: 2 };
  const length = size.rows * size.columns * 3 * size.frames * 4;
  const pixelData = Buffer.from(Array.from({ length }, (_, i) => (i * 7) & 0xff));
  const source = writeInstance(path.join(dir, 'wide.dcm'), {
    sopClass: SopClass.SC, bits: 32, samples: 3, planar: 1, pixelData, ...size,
  });
  for (const { xfer } of jpeg.filter((s) => s.lossless)) {
    const out = newFolder('out');
    const r = await recompress({ sourcePath: source.file, storagePath: out, writeTransfer: xfer });
    assert.match(r.final.message, /0 written, 1 kept/, xfer);
    const kept = path.join(out, source.sopInstanceUid);
    assert.equal(transferSyntaxOf(kept), Xfer.explicitLittle, xfer);
    assert.equal(numberOf(kept, '0028,0006'), 1, xfer);
    const raw = path.join(out, 'kept.raw');
    await run('gdcmraw', ['-i', kept, '-o', raw, '-t', '7fe0,0010']);
    assert.ok(fs.readFileSync(raw).equals(pixelData), xfer);
  }
});
