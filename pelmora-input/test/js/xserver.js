'use strict';
// A private Xvfb for the X11 smoke tests and a probe window that reports what the
// server delivered. Both are stopped by their process ids.
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFile, execFileSync } = require('node:child_process');
const { once } = require('node:events');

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

// Stops the child for `ms`, as a busy machine may.
async function stall(child, ms) {
  process.kill(child.pid, 'SIGSTOP');
  try {
    await new Promise((resolve) => { setTimeout(resolve, ms); });
  } finally {
    process.kill(child.pid, 'SIGCONT');
  }
}

// Also when the suite ends without reaching its own clean-up.
function stopAtExit(child) {
  const atExit = () => stop(child);
  process.on('exit', atExit);
  child.once('exit', () => process.off('exit', atExit));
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
  // `stall(ms)` stops the server for that long.
  return { display: `:${number}`, stop: () => stop(server), stall: (ms) => stall(server, ms) };
}

const isModifierKey = (keysym) => /^(Shift|Control|Alt|Meta|Super|Caps_Lock|Num_Lock|ISO_)/.test(keysym);

// Runs the probe's focused window, which spends `msPerPress` on each key press
// and answers pings when `pings` is 'answer' ('hold': only once `answerPings()`
// was called); with `keymapLagMs` it looks keys up in a keymap kept on a second
// connection that handles its events only that often. With `lookupOnReadAfterMs`
// it reads its connection that long after data comes and looks each press up as
// soon as it reads it, before it handles the keymap notices read with it, as Tk
// does. `next(predicate)` resolves with the first event not yet taken that
// matches, skipping the ones before it; `stall(ms)` stops the probe for that long.
async function startProbe(display, { msPerPress = 0, pings, keymapLagMs, lookupOnReadAfterMs } = {}) {
  const options = [...(pings ? [pings] : []), ...(keymapLagMs ? [String(keymapLagMs)] : [])];
  const mode = lookupOnReadAfterMs === undefined ? ['watch', String(msPerPress), ...options]
    : ['watch-on-read', String(lookupOnReadAfterMs)];
  const probe = stopAtExit(spawn(probePath, mode,
    { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'inherit'] }));
  const events = [];
  let taken = 0;
  let waiting = null;
  readline.createInterface({ input: probe.stdout }).on('line', (line) => {
    events.push(JSON.parse(line));
    if (waiting) waiting();
  });
  // Hands the events not yet taken, in order, to `take` until it returns true, and
  // resolves with that event. Fails when `what()` took STARTUP_MS, or with
  // `eachEvent` when no event came for that long.
  function takeUntil(take, what, { eachEvent = false } = {}) {
    return new Promise((resolve, reject) => {
      let timer;
      const arm = () => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          waiting = null;
          reject(new Error(`timed out waiting for ${what()}`));
        }, STARTUP_MS);
      };
      const look = () => {
        let tookAny = false;
        while (taken < events.length) {
          const event = events[taken++];
          tookAny = true;
          // Taken from the front without shifting the rest: a long text's events
          // come faster than they are taken.
          if (taken === events.length) {
            events.length = 0;
            taken = 0;
          }
          if (take(event)) {
            clearTimeout(timer);
            waiting = null;
            resolve(event);
            return;
          }
        }
        if (eachEvent && tookAny) arm();
        waiting = look;
      };
      arm();
      look();
    });
  }
  const next = (predicate, what = 'an X event') => takeUntil(predicate, () => what);
  // The next `count` presses of keys that are no modifiers, in order.
  async function nextPresses(count) {
    const presses = [];
    if (count > 0) {
      await takeUntil((e) => e.event === 'keyPress' && !isModifierKey(e.keysym) && presses.push(e) === count,
        () => `key press ${presses.length + 1} of ${count}`, { eachEvent: true });
    }
    return presses;
  }
  const { window } = await next((event) => event.event === 'ready', 'the probe window');
  return {
    window,
    next,
    nextPresses,
    answerPings: () => process.kill(probe.pid, 'SIGUSR1'),
    stall: (ms) => stall(probe, ms),
    stop: () => stop(probe),
    ended: () => (probe.exitCode !== null || probe.signalCode !== null ? Promise.resolve() : once(probe, 'exit')),
  };
}

// An X client connected once; `ping()` makes a round trip to the server and
// resolves with the milliseconds it took.
function startPinger(display) {
  const pinger = stopAtExit(spawn(probePath, ['ping'],
    { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] }));
  const answers = [];
  readline.createInterface({ input: pinger.stdout }).on('line', () => answers.shift()?.());
  function ping() {
    const started = performance.now();
    return new Promise((resolve) => {
      answers.push(() => resolve(performance.now() - started));
      pinger.stdin.write('ping\n');
    });
  }
  return { ping, stop: () => stop(pinger) };
}

// Keys, buttons and modifiers down (or locked) on the server now, and the pointer position.
function serverState(display) {
  return JSON.parse(execFileSync(probePath, ['state'], onDisplay(display)));
}

// Runs `scenario(input, ...args)` in a child process posting to the X server on
// `display`; the instance ends with the child. The calling process stays free to
// read the probe meanwhile, which a worker thread's end would hold up.
function runOnDisplay(display, addonPath, scenario, ...args) {
  const program = `(${scenario})(require(${JSON.stringify(addonPath)}), ...${JSON.stringify(args)})`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program],
      { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' }, timeout: 120000 },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`)) : resolve(stdout)));
  });
}

// A child process that types `text` on `display` and stays until it is ended.
function startTyping(display, addonPath, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.typeText(${JSON.stringify(text)});
    setInterval(() => {}, 1000);`;
  return spawn(process.execPath, ['-e', program],
    { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' }, stdio: ['ignore', 'ignore', 'inherit'] });
}

const onDisplay = (display) => ({ env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

// Sets the server's layouts, one keyboard group each, as `setxkbmap -layout us,ru`.
function setLayouts(display, layouts) {
  execFileSync('setxkbmap', ['-layout', layouts], onDisplay(display));
}

// Locks keyboard group `group` (0 is the first).
function lockGroup(display, group) {
  execFileSync(probePath, ['group', String(group)], onDisplay(display));
}

// Key codes without a symbol, and the symbols of the others, as `xmodmap -pke` lists them.
function keyMapping(display) {
  const symbols = new Map();
  for (const line of execFileSync('xmodmap', ['-pke'], onDisplay(display)).split('\n')) {
    const match = /^keycode\s+(\d+) =(.*)$/.exec(line);
    if (match) symbols.set(Number(match[1]), match[2].trim().split(/\s+/).filter(Boolean));
  }
  const unmapped = [...symbols].filter(([, keysyms]) => keysyms.length === 0).map(([code]) => code);
  return { unmapped, symbols };
}

// The first symbol of each of `codes` that has one, as `xmodmap -pke` names it.
function symbolsOn(display, codes) {
  const { symbols } = keyMapping(display);
  return codes.map((code) => symbols.get(code)?.[0]).filter(Boolean);
}

// The spares listed in the records on the root window: code, symbol, when each is
// free, and the windows of the clients whose answer to a ping it awaits.
function listedSpares(display) {
  const records = execFileSync('xprop', ['-root'], onDisplay(display));
  return [...records.matchAll(/\\n(\d+) (\d+) (\d+)((?: \d+ \d+)*)(?=\\n)/g)]
    .map(([, code, keysym, freeAfter, awaited]) => ({
      code: Number(code),
      keysym: Number(keysym),
      freeAfter: Number(freeAfter),
      windows: awaited.trim().split(' ').filter((field, i) => field && i % 2 === 0).map(Number),
    }));
}

module.exports = {
  withTimeout, probePath, startXvfb, startProbe, startPinger, serverState, runOnDisplay, startTyping, setLayouts, lockGroup,
  keyMapping, symbolsOn, listedSpares,
};
