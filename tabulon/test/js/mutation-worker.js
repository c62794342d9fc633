'use strict';
// Reads randomly damaged copies of the fixture tables through the add-on.
// Run by damaged.test.js in a child process, so that a crash or a hang of
// pxlib shows as this process's end, with the seed that caused it:
//   node mutation-worker.js <fixture folder> <first seed> <count>
const fs = require('node:fs');
const path = require('node:path');
const { tabulon } = require('./helpers');

const [fixtures, firstSeed, count] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
const bases = ['types', 'memo', 'block', 'inline', 'dates', 'secret'];

// mulberry32: a small seeded generator, so that every failure can be replayed.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function mutate(bytes, random) {
  const below = (n) => Math.floor(random() * n);
  if (random() < 0.1) return bytes.subarray(0, below(bytes.length));
  const copy = Buffer.from(bytes);
  // Headers decide most of what pxlib trusts: aim half of the edits there.
  const edits = 1 + below(4);
  for (let i = 0; i < edits; i++) {
    const offset = random() < 0.5 ? below(Math.min(copy.length, 0x200)) : below(copy.length);
    copy[offset] = random() < 0.3 ? [0, 0xff, 1, 0x80][below(4)] : below(256);
  }
  return copy;
}

function readEverything(table) {
  let doc;
  try {
    doc = tabulon.PX_new();
    if (tabulon.PX_open_file(doc, table) !== 0) return;
    const fields = tabulon.PX_get_num_fields(doc);
    for (let i = 0; i < fields; i++) tabulon.PX_get_field(doc, i);
    tabulon.PX_get_codepage(doc);
    const records = Math.min(tabulon.PX_get_num_records(doc), 1000);
    for (let i = 0; i < records; i++) tabulon.PX_retrieve_record(doc, i);
  } finally {
    if (doc) tabulon.PX_delete(doc);
  }
}

const scratch = fs.mkdtempSync(path.join(fixtures, 'mutations-'));
for (let seed = firstSeed; seed < firstSeed + count; seed++) {
  process.stdout.write(`seed ${seed}\n`);
  const random = generator(seed);
  const base = bases[Math.floor(random() * bases.length)];
  const table = path.join(scratch, 'T.DB');
  const blob = path.join(scratch, 'T.MB');
  const tableBytes = fs.readFileSync(path.join(fixtures, `${base}.DB`));
  const blobBytes = fs.existsSync(path.join(fixtures, `${base}.MB`)) ? fs.readFileSync(path.join(fixtures, `${base}.MB`)) : null;
  const target = blobBytes && random() < 0.4 ? 'blob' : 'table';
  fs.writeFileSync(table, target === 'table' ? mutate(tableBytes, random) : tableBytes);
  fs.rmSync(blob, { force: true });
  if (blobBytes) fs.writeFileSync(blob, target === 'blob' ? mutate(blobBytes, random) : blobBytes);
  readEverything(table);
}
fs.rmSync(scratch, { recursive: true, force: true });
process.stdout.write('done\n');
