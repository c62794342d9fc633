'use strict';
// Waiting, with a limit, for what a host process says and for its end.

// Resolves with the milliseconds until predicate(its output so far) holds, or with null
// when child's output closes first (it may exit before its last lines are read) or
// limitMs pass.
function outputWithin(child, predicate, limitMs) {
  const started = Date.now();
  return new Promise((resolve) => {
    let output = '';
    const done = (value) => {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.off('close', onClose);
      resolve(value);
    };
    const onData = (d) => { output += d; if (predicate(output)) done(Date.now() - started); };
    const onClose = () => done(null);
    const timer = setTimeout(() => done(null), limitMs);
    child.stdout.on('data', onData);
    child.once('close', onClose);
  });
}

// Resolves with { code, signal, ms } once child has exited and its output has been
// read to the end, or with null after limitMs.
function exitWithin(child, limitMs) {
  const started = Date.now();
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      return resolve({ code: child.exitCode, signal: child.signalCode, ms: 0 });
    }
    const timer = setTimeout(() => resolve(null), limitMs);
    child.once('close', (code, signal) => { clearTimeout(timer); resolve({ code, signal, ms: Date.now() - started }); });
  });
}

module.exports = { outputWithin, exitWithin };
