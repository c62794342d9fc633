'use strict';
// Runs startScp in a child Node process: a running server holds a worker-pool
// thread and keeps its process alive, so a test never runs one in its own
// process. Every callback text arrives as one parsed message.
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir } = require('./addon');
const { freePort } = require('./peers');

const childScript = `
  process.on('SIGXFSZ', () => {});  // a file size limit makes writes fail instead
  const dcmtk = require(process.argv[1]);
  dcmtk.startScp(process.argv[2], (t) => {
    process.stdout.write((t instanceof Error ? JSON.stringify({ error: t.message }) : t) + '\\n');
  });`;

function isListening(port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, '0')} `;
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let table = '';
    try { table = fs.readFileSync(file, 'utf8'); } catch { continue; }
    for (const line of table.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields[1] && `${fields[1].slice(fields[1].indexOf(':'))} `.startsWith(hex) && fields[3] === '0A') return true;
    }
  }
  return false;
}

// request.source.port is filled with a free port unless given. options: cwd,
// env (added to the child's), prefix (a command and arguments run before node,
// such as prlimit), waitForListen (default true).
async function startServer(request, options = {}) {
  const port = request.source && request.source.port ? request.source.port : await freePort();
  const full = { ...request, source: { aet: 'SCP', ip: '127.0.0.1', ...request.source, port } };
  const prefix = options.prefix || [];
  const args = [...prefix.slice(1), process.execPath, '-e', childScript,
    path.join(buildDir, 'dcmtk.node'), JSON.stringify(full)];
  const child = spawn(prefix[0] || process.execPath, prefix.length ? args : args.slice(1), {
    cwd: options.cwd,
    env: { ...process.env, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const messages = [];
  const waiters = [];
  let stderr = '';
  let buffered = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', (d) => {
    buffered += d;
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      messages.push(JSON.parse(buffered.slice(0, newline)));
      buffered = buffered.slice(newline + 1);
      for (const w of [...waiters]) w();
    }
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  // The child may exit before its last lines are read: it has said all once its
  // output is closed.
  let closed = false;
  child.once('close', () => {
    closed = true;
    for (const w of [...waiters]) w();
  });

  // Resolves with the first message from index `from` on that satisfies predicate.
  function waitFor(predicate, { from = 0, timeoutMs = 30000 } = {}) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = messages.slice(from).find(predicate);
        if (found) { done(); resolve(found); return true; }
        if (closed) {
          done();
          reject(new Error(`server exited (${child.signalCode ?? child.exitCode}): ${JSON.stringify(messages)} ${stderr}`));
          return true;
        }
        return false;
      };
      const timer = setTimeout(() => { done(); reject(new Error(`timed out: ${JSON.stringify(messages)} ${stderr}`)); }, timeoutMs);
      const done = () => { clearTimeout(timer); waiters.splice(waiters.indexOf(check), 1); };
      waiters.push(check);
      check();
    });
  }
  const final = () => waitFor((m) => m.status !== 'pending' || m.error !== undefined, { timeoutMs: 120000 });

  const server = {
    port,
    child,
    messages,
    stderr: () => stderr,
    waitFor,
    final,
    exited,
    stop: () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      return exited;
    },
  };
  if (options.waitForListen !== false) {
    const deadline = Date.now() + 20000;
    while (!isListening(port)) {
      if (child.exitCode !== null || Date.now() > deadline) {
        await server.stop();
        throw new Error(`server did not listen on ${port}: ${JSON.stringify(messages)} ${stderr}`);
      }
      await new Promise((r) => setTimeout(r, 25));
    }
  }
  return server;
}

// Runs a command to its end: { code, stdout, stderr } (never rejects on exit status).
function run(command, args, options = {}) {
  return new Promise((resolve) => {
    execFile(command, args, { encoding: 'utf8', timeout: 120000, maxBuffer: 1 << 26, ...options,
      env: { ...process.env, TCP_NODELAY: '1', ...options.env } },
    (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr }));
  });
}

module.exports = { startServer, run, isListening };
