'use strict';
// Opens each table named on the command line in a document of its own, as a
// host that checks results would, and prints one JSON line: for each table
// the result of PX_open_file and, when it opened, how many records it read.
// Run by damaged.test.js, which also reads pxlib's messages in the output.
//   node open-tables.js <table>...
const { tabulon, readRecords } = require('./helpers');

const results = process.argv.slice(2).map((table) => {
  const doc = tabulon.PX_new();
  const result = tabulon.PX_open_file(doc, table);
  const records = result === 0 ? readRecords(doc).length : null;
  tabulon.PX_delete(doc);
  return { result, records };
});
process.stdout.write(`${JSON.stringify(results)}\n`);
