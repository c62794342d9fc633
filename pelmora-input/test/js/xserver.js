'use strict';
// A private Xvfb for the X11 smoke tests and a probe window that reports what the
// server delivered. Both are stopped by their process ids.
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFileSync } = require('node:child_process');

const probePath = path.join(process.env.NATIVE_BUILD_DIR || path.resolve(__dirname, '../../../build'),
  'pelmora-input', 'test', 'pelmora-input-xprobe');

const STARTUP_MS = 30000;

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

function stop(child) {
  if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
}

// Also when the suite ends without reaching its own clean-up.
function stopAtExit(child) {
  process.on('exit', () => stop(child));
  return child;
}

// Xvfb picks a free display number itself and writes it to fd 3.
async function startXvfb() {
  const server = stopAtExit(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] }));
  let stderr = '';
  server.stderr.on('data', (chunk) => { stderr += chunk; });
  const number = await withTimeout(new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${stderr}`)));
  }), STARTUP_MS, 'Xvfb');
  return { display: `:${number}`, stop: () => stop(server) };
}

// Runs the probe's focused window, which spends `msPerPress` on each key press;
// `next(predicate)` resolves with the first event not yet taken that matches,
// skipping the ones before it.
async function startProbe(display, { msPerPress = 0 } = {}) {
  const probe = stopAtExit(spawn(probePath, ['watch', String(msPerPress)],
    { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'inherit'] }));
  const events = [];
  let waiting = null;
  readline.createInterface({ input: probe.stdout }).on('line', (line) => {
    events.push(JSON.parse(line));
    if (waiting) waiting();
  });
  function next(predicate, what = 'an X event') {
    return withTimeout(new Promise((resolve) => {
      const look = () => {
        while (events.length > 0) {
          const event = events.shift();
          if (predicate(event)) { waiting = null; resolve(event); return; }
        }
        waiting = look;
      };
      look();
    }), STARTUP_MS, what);
  }
  await next((event) => event.event === 'ready', 'the probe window');
  return { next, stop: () => stop(probe) };
}

// Keys, buttons and modifiers down (or locked) on the server now, and the pointer position.
function serverState(display) {
  return JSON.parse(execFileSync(probePath, ['state'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }));
}

module.exports = { startXvfb, startProbe, serverState };
