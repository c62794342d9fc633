'use strict';
// Loads dcmtk.node from a fresh working folder, so that each suite has its own
// dicom.log and data folders, and runs jobs to their final callback.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = process.env.NATIVE_BUILD_DIR || path.resolve(__dirname, '../../../../build');

function loadAddon() {
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'dcmtk-test-'));
  process.chdir(workDir);
  const dcmtk = require(path.join(buildDir, 'dcmtk.node'));
  return { dcmtk, workDir };
}

// Calls fn(request, callback) and resolves once the final call arrives:
// { pending: [parsed pending envelopes], final: parsed envelope, or the Error }.
function runJob(fn, request) {
  const text = typeof request === 'string' ? request : JSON.stringify(request);
  return new Promise((resolve) => {
    const pending = [];
    fn(text, (result) => {
      if (result instanceof Error) return resolve({ pending, final: result });
      const envelope = JSON.parse(result);
      if (envelope.status === 'pending') pending.push(envelope);
      else resolve({ pending, final: envelope, raw: result });
    });
  });
}

let folderCount = 0;
// A new folder of a name not used before, below dir.
function newFolder(dir, name) {
  const folder = path.join(dir, `${name}-${++folderCount}`);
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// What the add-on wrote to dir's dicom.log while fn ran: { result, log }.
async function logDuring(dir, fn) {
  const log = path.join(dir, 'dicom.log');
  const before = fs.existsSync(log) ? fs.statSync(log).size : 0;
  const result = await fn();
  return { result, log: fs.readFileSync(log, 'latin1').slice(before) };
}

module.exports = { buildDir, loadAddon, runJob, newFolder, logDuring };
