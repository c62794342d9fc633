'use strict';
// Opens one table path over and over for a while, reading every record of
// each open, and prints one JSON line: how often PX_open_file gave each
// result. Run by files.test.js while another process swaps what the path
// names, in a process of its own so that a hang shows as a timeout.
//   node swapped-opens.js <table> <seconds>
const { tabulon, readRecords } = require('./helpers');

const [table, seconds] = [process.argv[2], Number(process.argv[3])];
const results = {};
const end = Date.now() + seconds * 1000;
while (Date.now() < end) {
  const doc = tabulon.PX_new();
  const result = tabulon.PX_open_file(doc, table);
  if (result === 0) readRecords(doc);
  results[result] = (results[result] || 0) + 1;
  tabulon.PX_delete(doc);
}
process.stdout.write(`${JSON.stringify(results)}\n`);
