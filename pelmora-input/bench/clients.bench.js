'use strict';
// How fast real X clients handle key presses on a private Xvfb: xterm (a program
// reading its terminal), a GTK 3 text view and the project's probe each get the
// same on-layout text typed by typeText at full speed, and the time from the
// first press to the client having handled the last one is taken. The figures
// are the median of five runs; typeText's own sending time is shown beside them.
// Usage: node pelmora-input/bench/clients.bench.js [build folder]   (default: ./build)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFile, execFileSync } = require('node:child_process');
const { setTimeout: sleep } = require('node:timers/promises');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb, startProbe } = require('../test/js/xserver');

const RUNS = 5;
const PRESSES = Number(process.env.PRESSES || 20000);
const python = '/usr/bin/python3';

// { sent, started }: wall-clock ms when typeText started, and its own duration.
function typeText(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.key('ShiftLeft', false);
    const started = Date.now();
    input.typeText(${JSON.stringify(text)});
    console.log(started, Date.now() - started);`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program], { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' } },
      (error, stdout, stderr) => {
        if (error) reject(new Error(`${error.message}${stderr}`));
        const [started, sending] = stdout.trim().split(' ').map(Number);
        resolve({ started, sending });
      });
  });
}

async function waitForReport(file, predicate, what) {
  for (let waited = 0; waited < 120000; waited += 2) {
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim() : '';
    if (predicate(text)) return text;
    await sleep(2);
  }
  throw new Error(`no report from ${what}`);
}

// A client in a child process that writes "ready", then the time it has handled
// `PRESSES` presses, into a report file.
async function reportingClient(display, name, command, args) {
  const report = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-clients-')), 'report');
  const child = spawn(command, [...args, report, String(PRESSES)].map(String),
    { env: { ...process.env, DISPLAY: display, GTK_IM_MODULE: 'gtk-im-context-simple', NO_AT_BRIDGE: '1' }, stdio: 'ignore' });
  await waitForReport(report, (text) => text === 'ready', name);
  return {
    focus: () => {},
    handled: async () => Number(await waitForReport(report, (text) => /^\d/.test(text), name)),
    stop: () => { if (child.exitCode === null) child.kill('SIGTERM'); },
  };
}

const clients = {
  xterm: async (display) => {
    const client = await reportingClient(display, 'xterm', 'xterm',
      ['-geometry', '120x40+0+0', '-e', python, path.join(__dirname, 'clients', 'tty_reader.py')]);
    const env = { ...process.env, DISPLAY: display };
    execFileSync('xdotool', ['search', '--sync', '--class', 'xterm', 'windowfocus', '--sync'], { env });
    return client;
  },
  'GTK 3 text view': (display) => reportingClient(display, 'the text view', python,
    [path.join(__dirname, 'clients', 'gtk_text_view.py')]),
  'probe (test/tools/xprobe.cpp)': async (display) => {
    const probe = await startProbe(display);
    return {
      handled: async () => { await probe.nextPresses(PRESSES); return Date.now(); },
      stop: () => probe.stop(),
    };
  },
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const server = await startXvfb();
  try {
    console.log(`${PRESSES} presses of an on-layout key typed at once; median of ${RUNS} runs`);
    console.log(`${'client'.padEnd(32)}${'handled all, ms'.padStart(16)}${'µs per press'.padStart(14)}${'typeText ms'.padStart(13)}`);
    for (const [name, start] of Object.entries(clients)) {
      const handled = [];
      const sending = [];
      for (let run = 0; run < RUNS; ++run) {
        const client = await start(server.display);
        try {
          const done = client.handled();
          const typed = await typeText(server.display, process.env.LINES ? ('x'.repeat(59) + '\n').repeat(PRESSES / 60) : 'x'.repeat(PRESSES));
          handled.push((await done) - typed.started);
          sending.push(typed.sending);
        } finally {
          client.stop();
        }
        await sleep(200);
      }
      const ms = median(handled);
      console.log(`${name.padEnd(32)}${String(ms).padStart(16)}${(ms * 1000 / PRESSES).toFixed(1).padStart(14)}` +
        `${String(median(sending)).padStart(13)}`);
    }
  } finally {
    server.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
