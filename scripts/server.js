#!/usr/bin/env node
'use strict';
// Runs the add-on's Storage and Query/Retrieve server until interrupted (Ctrl-C or
// SIGTERM):
//   node scripts/server.js [port] [AE title]
// Instances received are filed in ./data/<Study Instance UID>/<SOP Instance UID> and
// indexed in ./data/image.db. Only the peers below may connect; DCMTK-CLIENT is also
// the C-MOVE destination (a storescp listening on port 11113).
const fs = require('node:fs');
const path = require('node:path');
const dcmtk = require(path.resolve(__dirname, '../build/dcmtk.node'));

const [port = '11112', aet = 'DCMTK-SCP'] = process.argv.slice(2);
const storage = path.resolve('data');
fs.mkdirSync(storage, { recursive: true });

const peers = [{ aet: 'DCMTK-CLIENT', ip: '127.0.0.1', port: 11113 }];
const request = {
  source: { aet, ip: '127.0.0.1', port: Number(port) },
  storagePath: storage,
  peers,
  permissive: false,
};
const at = `-aet DCMTK-CLIENT -aec ${aet} 127.0.0.1 ${port}`;
console.log(`${aet} listening on port ${port}; files go to ${storage}/<Study Instance UID>/, ` +
  `indexed in ${path.join(storage, 'image.db')}`);
console.log(`peers admitted: ${peers.map((p) => `${p.aet} (${p.ip}:${p.port})`).join(', ')}`);
console.log(`store:  storescu ${at} file.dcm`);
console.log(`find:   findscu -S ${at} -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k PatientName`);
console.log(`get:    getscu -S ${at} -od . -k QueryRetrieveLevel=STUDY -k StudyInstanceUID=<uid>`);
console.log(`move:   storescp -aet DCMTK-CLIENT -od moved 11113 &  movescu -S ${at} -aem DCMTK-CLIENT ` +
  '-k QueryRetrieveLevel=STUDY -k StudyInstanceUID=<uid>');
console.log(`stop:   termscu ${at}   (or Ctrl-C)`);
dcmtk.startScp(JSON.stringify(request), (text) => {
  if (text instanceof Error) {
    console.error(text.message);
    process.exit(1);
  }
  const response = JSON.parse(text);
  if (response.status === 'failure') {
    console.error(response.message);
    process.exitCode = 1;
  } else console.log(response.message);
});
// The add-on ends its server as the process exits, in an "exit" listener that it added
// when it was loaded: one added now runs once the server has stopped.
const stop = (signal) => {
  process.once('exit', () => console.log(`${aet} stopped (${signal})`));
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
