'use strict';
// Another program that holds SQLite's write lock on a database file: a sqlite3 process
// in the middle of BEGIN IMMEDIATE.
const { spawn } = require('node:child_process');

// Resolves once the lock is taken: { release() (rolls back; resolves once sqlite3 has
// ended), kill() }.
async function holdWriteLock(db) {
  const sqlite = spawn('sqlite3', [db], { stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  sqlite.stderr.on('data', (d) => { output += d; });
  await new Promise((resolve, reject) => {
    sqlite.stdout.on('data', (d) => { output += d; if (/locked/.test(output)) resolve(); });
    sqlite.once('exit', () => reject(new Error(`sqlite3 ended: ${output}`)));
    sqlite.stdin.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  });
  const exited = new Promise((resolve) => sqlite.once('exit', resolve));
  return {
    release: () => {
      if (sqlite.stdin.writable) sqlite.stdin.end('ROLLBACK;\n');
      return exited;
    },
    kill: () => sqlite.kill('SIGKILL'),
  };
}

module.exports = { holdWriteLock };
