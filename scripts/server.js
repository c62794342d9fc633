#!/usr/bin/env node
'use strict';
// Runs the add-on's store-only DICOM server until interrupted:
//   node scripts/server.js [port] [AE title]
// Instances received are filed in ./data/<Study Instance UID>/<SOP Instance UID>.dcm.
const fs = require('node:fs');
const path = require('node:path');
const dcmtk = require(path.resolve(__dirname, '../build/dcmtk.node'));

const [port = '11112', aet = 'DCMTK-SCP'] = process.argv.slice(2);
const storage = path.resolve('data');
fs.mkdirSync(storage, { recursive: true });

const request = {
  source: { aet, ip: '127.0.0.1', port: Number(port) },
  storagePath: storage,
  storeOnly: true,
};
console.log(`${aet} listening on port ${port}; files go to ${storage}/<Study Instance UID>/`);
console.log(`try: storescu -aec ${aet} 127.0.0.1 ${port} <file.dcm>   (Ctrl-C stops)`);
dcmtk.startScp(JSON.stringify(request), (text) => {
  if (text instanceof Error) {
    console.error(text.message);
    process.exit(1);
  }
  const response = JSON.parse(text);
  if (response.message === 'FILE_STORAGE') console.log(`stored ${response.container.Filepath}`);
  else if (response.status === 'failure') {
    console.error(response.message);
    process.exitCode = 1;
  } else console.log(response.message);
});
process.on('SIGINT', () => process.exit(0));
