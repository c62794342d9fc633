'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { SopClass, writeInstance, compress } = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const parse = (sourcePath) => runJob(dcmtk.parseFile, { sourcePath });
const dcm2json = (file) => JSON.parse(execFileSync('dcm2json', [file], { encoding: 'utf8' }));
const file = (name) => path.join(workDir, name);

// Attributes of most VRs, a sequence and a multi-valued text.
const manyVrs = [
  '(0008,0020) DA 20240229',
  '(0008,0030) TM 101500.25',
  '(0018,0050) DS 1.25',
  '(0020,0032) DS -12.5\\3\\7.25',
  '(0020,0013) IS 7',
  '(0018,1020) LO SoftA\\SoftB',
  '(0018,9089) FD 0.25\\1\\-2',
  '(0028,0009) AT (0018,1063)',
  '(0008,1140) SQ (Sequence with undefined length #=1)',
  '  (fffe,e000) na (Item with undefined length #=2)',
  '    (0008,1150) UI =CTImageStorage',
  '    (0008,1155) UI [1.2.826.0.1.3680043.9.7433.5]',
  '  (fffe,e00d) na (ItemDelimitationItem)',
  '(fffe,e0dd) na (SequenceDelimitationItem)',
];

test('a file reads as one JSON object equal to what dcm2json prints', async () => {
  const make = (name, options, convert) => {
    const out = writeInstance(file(name), options).file;
    if (!convert) return out;
    execFileSync('dcmconv', [...convert, out, `${out}.conv`]);
    return `${out}.conv`;
  };
  const cases = [
    // Pixel data beyond the 4096 bytes that are read at once.
    make('ct.dcm', { rows: 64, columns: 64, extra: manyVrs }),
    make('rgb.dcm', { sopClass: SopClass.SC, bits: 8, samples: 3 }),
    make('latin1.dcm', { charset: 'ISO_IR 100', patientName: 'M\u00fcller^Jos\u00e9' }),
    make('cyrillic.dcm', { charset: 'ISO_IR 144', patientName: '\u00c8\u00d2\u00d0' }),
    make('utf8.dcm', { charset: 'ISO_IR 192', patientName: Buffer.from('Ωμέγα^Łukasz').toString('latin1') }),
    make('implicit.dcm', {}, ['+ti']),
    make('big-endian.dcm', { extra: manyVrs }, ['+tb']),
    make('bare-dataset.dcm', {}, ['-F']),
  ];
  for (const sourcePath of cases) {
    const r = await parse(sourcePath);
    assert.equal(r.final.status, 'success', `${sourcePath}: ${r.final.message}`);
    assert.equal(typeof r.final.container, 'string');
    const json = JSON.parse(r.final.container);
    assert.deepEqual(json, dcm2json(sourcePath), sourcePath);
    assert.ok(!Object.keys(json).some((tag) => tag.startsWith('0002')), 'meta header in the result');
  }
  const name = async (f) => JSON.parse((await parse(file(f))).final.container)['00100010'].Value[0].Alphabetic;
  assert.equal(await name('latin1.dcm'), 'M\u00fcller^Jos\u00e9');
  assert.equal(await name('cyrillic.dcm'), '\u0428\u0432\u0430');
  assert.equal(await name('utf8.dcm'), 'Ωμέγα^Łukasz');
});

test('paths that hold no DICOM file', async () => {
  fs.writeFileSync(file('text.txt'), 'not DICOM at all\n');
  fs.mkdirSync(file('folder'));
  execFileSync('mkfifo', [file('fifo')]);
  const invalid = 'Invalid source path set, no DICOM files found';
  const cases = [
    ['', 'No source path set'],
    [file('missing.dcm'), invalid],
    [file('folder'), invalid],
    [file('text.txt'), invalid],
    // Opening a named pipe would wait for a writer.
    [file('fifo'), invalid],
  ];
  for (const [sourcePath, message] of cases) {
    const r = await parse(sourcePath);
    assert.deepEqual(r.final, { code: 2, container: null, message, status: 'failure' }, sourcePath);
  }
  const r = await runJob(dcmtk.parseFile, {});
  assert.equal(r.final.message, 'No source path set');
});

test('what cannot be written as DICOM JSON fails clearly instead of cut-off text', async () => {
  const plain = writeInstance(file('to-compress.dcm')).file;
  const cases = [
    [compress(plain, file('rle.dcm'), 'rle'), /^Cannot write the data set as DICOM JSON: .*compressed pixel data/],
    [compress(plain, file('jpegls.dcm'), 'jpegls'), /^Cannot write the data set as DICOM JSON: .*compressed pixel data/],
  ];
  for (const [sourcePath, message] of cases) {
    const r = await parse(sourcePath);
    assert.equal(r.final.status, 'failure', sourcePath);
    assert.equal(r.final.container, null);
    assert.match(r.final.message, message);
  }
});

test('values in character sets that cannot be converted lose only their unreadable bytes', async () => {
  // ISO 2022 texts: escape sequences switch between ASCII and the two-byte JIS sets.
  const esc = '\x1b';
  const jis87 = `Yamada^Tarou=${esc}$B;3ED${esc}(B^${esc}$BB@O:${esc}(B`;
  const jis159 = `Sato=${esc}$(D+k+l${esc}(B`;
  const unreadable = (n) => '\ufffd'.repeat(n);
  const itemWith = (charset, name) => [
    '(0040,0275) SQ (Sequence with undefined length #=1)',
    '  (fffe,e000) na (Item with undefined length #=2)',
    `    (0008,0005) CS [${charset}]`,
    `    (0010,0010) PN [${name}]`,
    '  (fffe,e00d) na (ItemDelimitationItem)',
    '(fffe,e0dd) na (SequenceDelimitationItem)',
  ];
  const utf8 = Buffer.from('Ωμέγα^Łukasz').toString('latin1');
  const cases = [
    // The top level converts; only the item in a set this build cannot convert suffers.
    ['mixed.dcm', { charset: 'ISO_IR 192', patientName: utf8, extra: itemWith('\\ISO 2022 IR 87', jis87) },
      { Alphabetic: 'Ωμέγα^Łukasz' }, { Alphabetic: 'Yamada^Tarou', Ideographic: `${unreadable(4)}^${unreadable(4)}` }],
    ['jis87.dcm', { charset: '\\ISO 2022 IR 87', patientName: jis87 },
      { Alphabetic: 'Yamada^Tarou', Ideographic: `${unreadable(4)}^${unreadable(4)}` }],
    ['jis159.dcm', { charset: '\\ISO 2022 IR 159', patientName: jis159, extra: itemWith('ISO_IR 100', 'J\xfcrg') },
      { Alphabetic: 'Sato', Ideographic: unreadable(4) }, { Alphabetic: 'J\u00fcrg' }],
    ['unknown.dcm', { charset: 'BOGUS', patientName: 'M\xfcller' }, { Alphabetic: `M${unreadable(1)}ller` }],
    // No declared set means ASCII.
    ['undeclared.dcm', { patientName: 'M\xfcller' }, { Alphabetic: `M${unreadable(1)}ller` }],
  ];
  for (const [name, options, topName, itemName] of cases) {
    const r = await parse(writeInstance(file(name), options).file);
    assert.equal(r.final.status, 'success', `${name}: ${r.final.message}`);
    const json = JSON.parse(r.final.container);
    assert.deepEqual(json['00100010'].Value, [topName], name);
    if (options.charset) assert.deepEqual(json['00080005'].Value, ['ISO_IR 192'], name);
    if (itemName) {
      const [item] = json['00400275'].Value;
      assert.deepEqual(item['00100010'].Value, [itemName], name);
      assert.deepEqual(item['00080005'].Value, ['ISO_IR 192'], name);
    }
  }
});

test('decimal strings with a point and no digits after it stay numbers', async () => {
  // The toolkit's writer prints such values as they are ("1."), which JSON does not accept.
  const cases = [
    ['1.', [1]],
    ['1.E5\\-2.\\.5', [100000, -2, 0.5]],
    ['+12.e-1', [1.2]],
    // Not numbers: written as text, unchanged.
    ['1.x', ['1.x']],
  ];
  for (const [value, expected] of cases) {
    const sourcePath = writeInstance(file('decimal.dcm'), { extra: [`(0018,0050) DS [${value}]`] }).file;
    const r = await parse(sourcePath);
    assert.equal(r.final.status, 'success', `${value}: ${r.final.message}`);
    assert.deepEqual(JSON.parse(r.final.container)['00180050'].Value, expected, value);
  }
});
