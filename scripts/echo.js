#!/usr/bin/env node
'use strict';
// Verifies a DICOM peer with the add-on: node scripts/echo.js [AET host port].
const path = require('node:path');
const dcmtk = require(path.resolve(__dirname, '../build/dcmtk.node'));

const [aet = 'ANY-SCP', ip = '127.0.0.1', port = '104'] = process.argv.slice(2);
const request = {
  source: { aet: 'ECHOSCU', ip: '127.0.0.1', port: 1 },
  target: { aet, ip, port: Number(port) },
};
dcmtk.echoScu(JSON.stringify(request), (text) => {
  const response = JSON.parse(text);
  if (response.status === 'pending') return;
  console.log(response.status === 'success' ? `${aet}@${ip}:${port} answered the echo` : response.message);
  process.exitCode = response.status === 'success' ? 0 : 1;
});
