'use strict';
// Parses one file with a sequence of many items (each with two UIDs and a Latin-1
// text) with the toolkit's dcm2json and with parseFile, and prints both times and their
// ratio (parseFile / dcm2json), best of three runs each.
// Usage: node dcmtk/bench/parse.bench.js [build folder] [items]   (default: ./build 100000)
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const ITEMS = Number(process.argv[3] || 100000);
const RUNS = 3;

// A CT-like data set whose Referenced Image Sequence holds ITEMS items.
function writeFile(folder) {
  const lines = ['(0008,0005) CS [ISO_IR 100]', '(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]',
    '(0008,0018) UI [1.2.3.4]', '(0010,0010) PN [M\xfcller^J\xfcrg]',
    '(0008,1140) SQ (Sequence with undefined length #=0)'];
  for (let i = 0; i < ITEMS; i++) {
    lines.push('  (fffe,e000) na (Item with undefined length #=0)',
      '    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]',
      `    (0008,1155) UI [1.2.826.0.1.3680043.9.7433.${i}]`,
      `    (0040,a160) UT [Bild ${i} \xfcber dem Sch\xe4del]`,
      '  (fffe,e00d) na (ItemDelimitationItem)');
  }
  lines.push('(fffe,e0dd) na (SequenceDelimitationItem)');
  const dump = path.join(folder, 'items.dump');
  const file = path.join(folder, 'items.dcm');
  fs.writeFileSync(dump, `${lines.join('\n')}\n`, 'latin1');
  execFileSync('dump2dcm', ['+te', dump, file]);
  return file;
}

// Best wall-clock and CPU (user + system) seconds of a command over RUNS runs, each in a
// process of its own, measured by bash's time.
function secondsOf(command, args) {
  let best = { wall: Infinity, cpu: Infinity };
  for (let i = 0; i < RUNS; i++) {
    const r = spawnSync('bash', ['-c', 'TIMEFORMAT="%R %U %S"; time "$@" >/dev/null', 'bash', command, ...args],
      { encoding: 'utf8', maxBuffer: 1 << 30 });
    if (r.status !== 0) throw new Error(`${command} failed: ${r.stderr}`);
    const [wall, user, system] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
    best = { wall: Math.min(best.wall, wall), cpu: Math.min(best.cpu, user + system) };
  }
  return best;
}

// parseFile on file in a fresh Node process, failing unless the job succeeds.
function parseArgs(file) {
  const script = `require(${JSON.stringify(path.join(buildDir, 'dcmtk.node'))}).parseFile(` +
    `JSON.stringify({ sourcePath: ${JSON.stringify(file)} }), (t) => { ` +
    `if (JSON.parse(t).status !== 'success') { console.error(t); process.exit(1); } })`;
  return ['-e', script];
}

function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'parse-bench-'));
  try {
    const file = writeFile(folder);
    const reference = secondsOf('dcm2json', [file]);
    const addon = secondsOf(process.execPath, parseArgs(file));
    const row = (name, t) => `${name.padEnd(12)} ${t.wall.toFixed(2).padStart(7)} ${t.cpu.toFixed(2).padStart(7)}`;
    console.log(`items ${ITEMS}     wall s   CPU s`);
    console.log(row('dcm2json', reference));
    console.log(row('parseFile', addon));
    console.log(row('ratio', { wall: addon.wall / reference.wall, cpu: addon.cpu / reference.cpu }));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main();
