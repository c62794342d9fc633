'use strict';
// How fast real X clients handle key presses on a private Xvfb, the figures that
// typeText's model of the focused client stands on: xterm (a program reading its
// terminal), a GTK 3 text view, a Swing text area and the project's probe each get
// the same on-layout text typed by typeText at full speed, on an idle machine and
// beside a busy loop per processor, and the time from its first press to the
// client having handled the last one is taken: median of five runs, with
// typeText's own sending time beside it. Texts: lines of 60 characters, and one
// line of 3,500 (a GTK text view lays its whole line out again at each key).
// Needs xterm, GTK 3's introspection data and a JDK (Debian: xterm gir1.2-gtk-3.0
// openjdk-17-jdk).
// Usage: node pelmora-input/bench/clients.bench.js [build folder]   (default: ./build)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFile, execFileSync } = require('node:child_process');
const { setTimeout: sleep } = require('node:timers/promises');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath, busyLoops } = require('../test/js/helpers');
const { startXvfb, startProbe } = require('../test/js/xserver');

const RUNS = 5;
const TEXTS = [
  ['6000 in lines of 60', `${'x'.repeat(59)}\n`.repeat(100)],
  ['3500 on one line', 'x'.repeat(3500)],
];
const python = '/usr/bin/python3';

// { started, sending }: wall-clock ms when typeText started, and its own duration;
// the instance is created beforehand.
function typeText(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.typeText('');
    const started = Date.now();
    input.typeText(${JSON.stringify(text)});
    console.log(started, Date.now() - started);`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program], { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' } },
      (error, stdout, stderr) => {
        if (error) {
          reject(new Error(`${error.message}${stderr}`));
          return;
        }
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
// `presses` presses, into a report file.
async function reportingClient(display, name, presses, command, args) {
  const report = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-clients-')), 'report');
  const child = spawn(command, [...args, report, String(presses)].map(String),
    { env: { ...process.env, DISPLAY: display, GTK_IM_MODULE: 'gtk-im-context-simple', NO_AT_BRIDGE: '1' }, stdio: 'ignore' });
  await waitForReport(report, (text) => text === 'ready', name);
  return {
    handled: async () => Number(await waitForReport(report, (text) => /^\d/.test(text), name)),
    stop: () => { if (child.exitCode === null) child.kill('SIGTERM'); },
  };
}

const clients = {
  xterm: async (display, presses) => {
    const client = await reportingClient(display, 'xterm', presses, 'xterm',
      ['-geometry', '120x40+0+0', '-e', python, path.join(__dirname, 'clients', 'tty_reader.py')]);
    const env = { ...process.env, DISPLAY: display };
    execFileSync('xdotool', ['search', '--sync', '--class', 'xterm', 'windowfocus', '--sync'], { env });
    return client;
  },
  'GTK 3 text view': (display, presses) => reportingClient(display, 'the text view', presses, python,
    [path.join(__dirname, 'clients', 'gtk_text_view.py')]),
  'Swing text area': (display, presses) => reportingClient(display, 'the text area', presses, 'java',
    [path.join(__dirname, 'clients', 'SwingTextArea.java')]),
  'probe (test/tools/xprobe.cpp)': async (display, presses) => {
    const probe = await startProbe(display);
    return {
      handled: async () => { await probe.nextPresses(presses); return Date.now(); },
      stop: () => probe.stop(),
    };
  },
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const server = await startXvfb();
  try {
    console.log(`on-layout presses typed at once; median of ${RUNS} runs`);
    console.log(`${'client'.padEnd(32)}${'presses'.padEnd(22)}${'machine'.padEnd(8)}${'handled all, ms'.padStart(16)}` +
      `${'µs per press'.padStart(14)}${'typeText ms'.padStart(13)}`);
    for (const [name, start] of Object.entries(clients)) {
      for (const [label, text] of TEXTS) {
        for (const busy of [false, true]) {
          const handled = [];
          const sending = [];
          for (let run = 0; run < RUNS; ++run) {
            // Started on an idle machine: the load is on the presses only.
            const client = await start(server.display, text.length);
            const stopLoops = busy ? busyLoops() : async () => {};
            try {
              if (busy) await sleep(500);
              const done = client.handled();
              const typed = await typeText(server.display, text);
              handled.push((await done) - typed.started);
              sending.push(typed.sending);
            } finally {
              await stopLoops();
              client.stop();
            }
            await sleep(200);
          }
          const ms = median(handled);
          console.log(`${name.padEnd(32)}${label.padEnd(22)}${(busy ? 'busy' : 'idle').padEnd(8)}` +
            `${ms.toFixed(0).padStart(16)}${(ms * 1000 / text.length).toFixed(0).padStart(14)}` +
            `${String(median(sending)).padStart(13)}`);
        }
      }
    }
  } finally {
    server.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
