'use strict';
// Runs a process under strace (Debian's): its calls are logged to a file with the
// paths of their descriptors (-y), and chosen calls can be held up.
const fs = require('node:fs');

// The command and arguments to put before a program: the calls named are logged to
// traceFile; options.delay holds each of them up that many seconds first.
function strace(traceFile, calls, { delay } = {}) {
  const set = calls.join(',');
  return ['strace', '-f', '-y', '-qq', '-e', 'signal=none', '-e', `trace=${set}`,
    ...(delay ? ['-e', `inject=${set}:delay_enter=${delay * 1000000}`] : []), '-o', traceFile];
}

// Whether the process is gone or only waits to be reaped.
function ended(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return /^ [ZX]/.test(stat.slice(stat.lastIndexOf(')') + 1));
  } catch {
    return true;
  }
}

// Kills the traced program itself (killing strace alone would leave it running), waits
// until it is gone and gives strace two seconds to write its log and end; a strace
// still holding up a call is killed then.
async function killTraced(server) {
  const pid = server.child.pid;
  const traced = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
  for (const child of traced) process.kill(Number(child), 'SIGKILL');
  while (!traced.every(ended)) await new Promise((r) => setTimeout(r, 10));
  await Promise.race([server.exited, new Promise((r) => setTimeout(r, 2000))]);
  await server.stop();
}

module.exports = { strace, killTraced };
