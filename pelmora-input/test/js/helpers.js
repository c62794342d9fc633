'use strict';
// Shared by the suites: the add-on's path, fresh threads, recordings, settings, load, messages.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { Worker } = require('node:worker_threads');

const buildDir = process.env.NATIVE_BUILD_DIR || path.resolve(__dirname, '../../../build');
const addonPath = path.join(buildDir, 'pelmora-input.node');

// Event flag bits of held modifiers, as recorded.
const FLAGS = { capsLock: 0x10000, shift: 0x20000, control: 0x40000, option: 0x80000, command: 0x100000 };

// One busy loop per processor, running until the function returned is called; it
// resolves once they have ended.
function busyLoops() {
  const loops = Array.from({ length: os.availableParallelism() },
    () => spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' }));
  return () => Promise.all(loops.map((loop) => { loop.kill('SIGKILL'); return once(loop, 'exit'); }));
}

// Long runs of one character shortened, for readable messages.
const shortened = (text) => text.replace(/(.)\1{19,}/gu, (run, character) => `${character}×${[...run].length}`);

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-input-'));
}

// Sets environment variables (undefined removes one) while `body` runs. The
// add-on reads them when a thread's input instance is created.
async function withEnvironment(vars, body) {
  const saved = {};
  for (const [name, value] of Object.entries(vars)) {
    saved[name] = process.env[name];
    if (value === undefined) delete process.env[name];
    else process.env[name] = value;
  }
  try {
    return await body();
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

// Runs `scenario(input, ...args)` on a new worker thread, so with an input
// instance of its own, and resolves once the thread has ended (and so released
// what it held) with { result } or { error: { code, message } }.
function onFreshThread(scenario, ...args) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       const input = require(workerData.addonPath);
       try {
         parentPort.postMessage({ result: (${scenario})(input, ...workerData.args) });
       } catch (error) {
         parentPort.postMessage({ error: { code: error.code, message: error.message, isError: error instanceof Error } });
       }`,
      { eval: true, workerData: { addonPath, args } });
    let outcome;
    worker.on('message', (message) => { outcome = message; });
    worker.on('error', reject);
    worker.on('exit', () => resolve(outcome));
  });
}

function readEvents(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// Runs a scenario on a fresh thread with the recording sink. `created` tells
// whether the thread's input instance came to exist (the recording file is
// created with it).
async function record(dir, scenario, { env = {}, args = [] } = {}) {
  const file = path.join(dir, `events-${record.count++}.jsonl`);
  const outcome = await withEnvironment({ PELMORA_INPUT_RECORD: file, ...env },
    () => onFreshThread(scenario, ...args));
  return { ...outcome, events: readEvents(file), created: fs.existsSync(file) };
}
record.count = 0;

module.exports = { addonPath, FLAGS, busyLoops, shortened, scratchDir, withEnvironment, onFreshThread, readEvents, record };
