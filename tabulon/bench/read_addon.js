'use strict';
// Reads every record of a Paradox table through tabulon.node and prints
// "<records> <seconds> <bytes>", like read_pxlib.c.
//   node read_addon.js <build folder> <table>
const path = require('node:path');

const [buildDir, table] = process.argv.slice(2);
const tabulon = require(path.join(buildDir, 'tabulon.node'));
const doc = tabulon.PX_new();
if (tabulon.PX_open_file(doc, table) !== 0) process.exit(1);
const records = tabulon.PX_get_num_records(doc);
const start = process.hrtime.bigint();
let bytes = 0;
for (let r = 0; r < records; r++) {
  // Bytes of alpha texts and memos, as read_pxlib.c counts them (each
  // Windows-1252 byte is one UTF-16 unit); null values count nothing.
  for (const { type, value } of tabulon.PX_retrieve_record(doc, r)) {
    if (value !== null && (type === 1 || Buffer.isBuffer(value))) bytes += value.length;
  }
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`${records} ${seconds.toFixed(3)} ${bytes}`);
tabulon.PX_close(doc);
tabulon.PX_delete(doc);
