'use strict';
// How parse reads text in the declared character sets: character by character, so that
// only what cannot be read becomes U+FFFD, against fixtures written byte for byte and
// against pydicom's reading of the standard's example files.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon, runJob } = require('./helpers/addon');
const { writeInstance } = require('./helpers/fixtures');

const { dcmtk, workDir } = loadAddon();
const unreadable = '\ufffd';
const esc = '\x1b';
// Bytes of a text as the latin1 string that the fixtures write byte for byte.
const utf8 = (text) => Buffer.from(text, 'utf8').toString('latin1');
const gbk = (text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: text }).toString('latin1');

// Parses a file holding (0008,0005) charset and the dump lines of extra: its JSON object,
// or the failure message.
async function parsed(name, charset, extra) {
  const options = { charset, extra, patientName: null, pixels: false };
  const { file } = writeInstance(path.join(workDir, name), options);
  const r = await runJob(dcmtk.parseFile, { sourcePath: file });
  if (r.final.status !== 'success') return r.final.message;
  const json = JSON.parse(r.final.container);
  if (charset !== undefined) assert.deepEqual(json['00080005'].Value, ['ISO_IR 192'], name);
  return json;
}

// Each case: [name, charset, tag, VR, raw value (bytes as latin1), expected JSON values].
// All cases are compared at once, so that a failure shows every case.
async function checkValues(cases) {
  const actual = [];
  for (const [name, charset, tag, vr, raw] of cases) {
    const json = await parsed(`${name}.dcm`, charset, [`(${tag.slice(0, 4)},${tag.slice(4)}) ${vr} [${raw}]`]);
    actual.push([name, typeof json === 'string' ? json : json[tag].Value]);
  }
  assert.deepEqual(actual, cases.map(([name, , , , , expected]) => [name, expected]));
}

test('one unreadable byte costs one character, not the value', async () => {
  await checkValues([
    ['utf8', 'ISO_IR 192', '00081030', 'LO', `${utf8('Müller')}\xff${utf8('Straße')}`, ['Müller\ufffdStraße']],
    // A sequence cut short costs its readable beginning only, once.
    ['utf8-cut', 'ISO_IR 192', '00081030', 'LO', `${utf8('Ω')}\xe2\x82${utf8('Ω')}`, ['Ω\ufffdΩ']],
    // 0xAE has no character in ISO 8859-7.
    ['greek', 'ISO_IR 126', '00081030', 'LO', '\xc1\xe8\xde\xed\xe1 \xae', ['Αθήνα \ufffd']],
    // Trail bytes 0x5E and 0x5C are no delimiters: one value, two groups.
    ['gbk', 'GBK', '00100010', 'PN', `Wang^Xiao=${gbk('王乛')}^${gbk('小乗')}\xff`,
      [{ Alphabetic: 'Wang^Xiao', Ideographic: `王乛^小乗${unreadable}` }]],
    ['gb18030', 'GB18030', '00100010', 'PN', `Wang^Xiao=${gbk('王乛')}\x81\x30\xff\x30`,
      [{ Alphabetic: 'Wang^Xiao', Ideographic: `王乛${unreadable}0${unreadable}0` }]],
    // A Korean name whose second character is no KS X 1001 character.
    ['korean', '\\ISO 2022 IR 149', '00100010', 'PN', `Hong=${esc}$)C\xc8\xab\xa1\x21`,
      [{ Alphabetic: 'Hong', Ideographic: `홍${unreadable}!` }]],
  ]);
});

test('every string value is decoded, whatever its VR, and the result stays JSON', async () => {
  await checkValues([
    ['cs-latin1', 'ISO_IR 100', '00180015', 'CS', 'SCH\xc4DEL', ['SCHÄDEL']],
    ['cs-undeclared', undefined, '00180015', 'CS', 'SCH\xc4DEL', [`SCH${unreadable}DEL`]],
    ['ae-utf8', 'ISO_IR 192', '00080054', 'AE', utf8('ÄRCHIV'), ['ÄRCHIV']],
    ['ds-undeclared', undefined, '00180050', 'DS', '1.5\xff', [`1.5${unreadable}`]],
    ['lt-greek', 'ISO_IR 126', '00204000', 'LT', 'A\\\xc1', ['A\\Α']],
  ]);
});

test('a single code-extension term reads as the same set', async () => {
  await checkValues([
    ['ir100', 'ISO 2022 IR 100', '00100010', 'PN', 'M\xfcller^J\xfcrg', [{ Alphabetic: 'Müller^Jürg' }]],
    ['ir144', 'ISO 2022 IR 144', '00100010', 'PN', '\xc8\xd2\xd0', [{ Alphabetic: 'Шва' }]],
    ['ir126', 'ISO 2022 IR 126', '00081030', 'LO', '\xc1\xe8\xde\xed\xe1', ['Αθήνα']],
    ['ir13', 'ISO 2022 IR 13', '00100010', 'PN', '\xd4\xcf\xc0\xde^\xc0\xdb\xb3', [{ Alphabetic: 'ﾔﾏﾀﾞ^ﾀﾛｳ' }]],
    ['ir6', 'ISO 2022 IR 6', '00100010', 'PN', `${esc}(BDoe^J\xfcrg`, [{ Alphabetic: `Doe^J${unreadable}rg` }]],
  ]);
});

// A python3 that has pydicom, or null.
function pydicomPython() {
  for (const python of ['python3', '/usr/bin/python3']) {
    try {
      execFileSync(python, ['-c', 'import pydicom'], { stdio: 'ignore' });
      return python;
    } catch {
      // next one
    }
  }
  return null;
}

// The text of a JSON value as pydicom gives it: a name's groups joined by '='.
function comparable(value, vr) {
  if (value === null) return '';
  if (vr !== 'PN') return value.trim();
  const groups = typeof value === 'string' ? value.split('=')
    : [value.Alphabetic || '', value.Ideographic || '', value.Phonetic || ''];
  const trimmed = groups.map((group) => group.split('^').map((part) => part.trim()).join('^').replace(/\^+$/, ''));
  while (trimmed.length && trimmed[trimmed.length - 1] === '') trimmed.pop();
  return trimmed.join('=');
}

const python = pydicomPython();
test('the standard\'s example files read as pydicom reads them', { skip: !python && 'python3-pydicom is not installed' }, async () => {
  const folder = execFileSync(python, ['-c', 'import pydicom.data, os; print(os.path.dirname(pydicom.data.get_charset_files("chrX1.dcm")[0]))'],
    { encoding: 'utf8' }).trim();
  // The two-byte Japanese sets cannot be read by this build.
  const files = fs.readdirSync(folder).filter((name) => name.endsWith('.dcm')).map((name) => path.join(folder, name))
    .filter((file) => !execFileSync('dcmdump', ['+P', '0008,0005', file], { encoding: 'latin1' }).includes('IR 87'));
  assert.ok(files.length >= 10, `${files.length} example files`);
  const expected = JSON.parse(execFileSync(python, [path.join(__dirname, 'helpers', 'pydicomTexts.py'), ...files], { encoding: 'utf8' }));
  for (const file of files) {
    const r = await runJob(dcmtk.parseFile, { sourcePath: file });
    assert.equal(r.final.status, 'success', `${file}: ${r.final.message}`);
    const json = JSON.parse(r.final.container);
    for (const [where, values] of expected[file]) {
      const element = where.reduce((node, step) => (typeof step === 'number' ? node.Value[step] : node[step]), json);
      // Private attributes the dictionary does not know are written as binary.
      if (element.InlineBinary) continue;
      const readings = values.map((value) => comparable(value, element.vr));
      // A name of delimiters only is written without a value.
      assert.deepEqual((element.Value || readings.map(() => '')).map((value) => comparable(value, element.vr)),
        readings, `${path.basename(file)} ${where.join('/')}`);
    }
  }
});
