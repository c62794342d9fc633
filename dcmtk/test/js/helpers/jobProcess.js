'use strict';
// Runs one job of the add-on in a child Node process, so that its peak memory
// (VmHWM) is the job's own and a limit (prlimit) guards only that process.
const { execFile } = require('node:child_process');
const path = require('node:path');
const { buildDir } = require('./addon');

const childScript = `
  const dcmtk = require(process.argv[1]);
  dcmtk[process.argv[2]](process.argv[3], (t) => {
    if (!(t instanceof Error) && JSON.parse(t).status === 'pending') return;
    const status = require('node:fs').readFileSync('/proc/self/status', 'utf8');
    process.stdout.write(JSON.stringify({
      final: t instanceof Error ? { error: t.message } : JSON.parse(t),
      peakKiB: Number(/^VmHWM:\\s+(\\d+)/m.exec(status)[1]),
    }));
  });`;

// Resolves with { final, peakKiB, stderr }; final is { error } when the child gave no
// envelope. options: cwd (where dicom.log is written), prefix (a command and its
// arguments run before node, such as prlimit).
function runJobInChild(job, request, { cwd, prefix = [] } = {}) {
  const args = [process.execPath, '-e', childScript, path.join(buildDir, 'dcmtk.node'), job, JSON.stringify(request)];
  const command = [...prefix, ...args];
  return new Promise((resolve) => {
    execFile(command[0], command.slice(1), { cwd, encoding: 'utf8', timeout: 120000, env: { ...process.env, TCP_NODELAY: '1' } },
      (error, stdout, stderr) => {
        if (stdout) return resolve({ ...JSON.parse(stdout), stderr });
        resolve({ final: { error: `no envelope: ${error ? error.message : 'exit 0'}` }, peakKiB: null, stderr });
      });
  });
}

module.exports = { runJobInChild };
