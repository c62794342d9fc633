'use strict';
// Runs one job of the add-on in a child process as the user "nobody": root reads every
// file whatever its mode, and CI runs the suites as root. A non-root user runs the
// child as itself. The child works in a folder of its own (its dicom.log is there).
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');
const { buildDir } = require('./addon');

const execFileAsync = promisify(execFile);

const child = `
const [build, name, request] = process.argv.slice(1);
require(build + '/dcmtk.node')[name](request, (result) => {
  if (JSON.parse(result).status !== 'pending') process.stdout.write(result);
});`;

// A folder that the child can read and write.
function sharedFolder(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${name}-`));
  fs.chmodSync(dir, 0o777);
  return dir;
}

// { final: parsed envelope, log: the child's dicom.log }
async function runJobAsNobody(name, request) {
  const cwd = sharedFolder('unprivileged-job');
  // The build folder may lie below one that only root may enter: the child loads a copy.
  fs.copyFileSync(path.join(buildDir, 'dcmtk.node'), path.join(cwd, 'dcmtk.node'));
  const node = [process.execPath, '-e', child, cwd, name, JSON.stringify(request)];
  const command = process.getuid() === 0
    ? ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', ...node]
    : node;
  const { stdout } = await execFileAsync(command[0], command.slice(1), { cwd });
  const log = fs.readFileSync(path.join(cwd, 'dicom.log'), 'latin1');
  fs.rmSync(cwd, { recursive: true, force: true });
  return { final: JSON.parse(stdout), log };
}

module.exports = { runJobAsNobody, sharedFolder };
