'use strict';
// How fast real X clients handle key presses and keymap notices on a private
// Xvfb, the figures that typeText's model of the focused client stands on: xterm
// (a program reading its terminal), a GTK 3 text view, a Swing text area, a Tk
// text widget and the project's probe, on an idle machine and beside a busy loop
// per processor.
// - Presses: each client gets the same on-layout text typed by typeText at full
//   speed, and the time from typeText's start to the client having handled the
//   last press is taken, median of five runs, with typeText's own sending time
//   beside it. Texts: lines of 60 characters, and one line of 3,500 (a GTK text
//   view lays its whole line out again at each key).
// - Notices: 19 spare codes get a symbol each, one request a code as typeText
//   gives them, and "x" is pressed right after; the time from the server having
//   taken the changes to the client having handled the press is taken. A client
//   handles the notices in order with its key events, so it has handled every
//   notice by then: median and highest of 15 runs.
// Needs xterm, GTK 3's introspection data, a JDK and Tk (Debian: xterm
// gir1.2-gtk-3.0 openjdk-17-jdk python3-tk).
// Usage: node pelmora-input/bench/clients.bench.js [build folder]   (default: ./build)
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFile, execFileSync } = require('node:child_process');
const { once } = require('node:events');
const { setTimeout: sleep } = require('node:timers/promises');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath, busyLoops } = require('../test/js/helpers');
const { startXvfb, startProbe, probePath } = require('../test/js/xserver');

const RUNS = 5;
// The highest of the notices' times matters: more runs.
const NOTICE_RUNS = 15;
const TEXTS = [
  ['6000 in lines of 60', `${'x'.repeat(59)}\n`.repeat(100)],
  ['3500 on one line', 'x'.repeat(3500)],
];
const python = '/usr/bin/python3';
const SPARES = 19;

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
  'Tk text widget': (display, presses) => reportingClient(display, 'the text widget', presses, python,
    [path.join(__dirname, 'clients', 'tk_text.py')]),
  'probe (test/tools/xprobe.cpp)': async (display, presses) => {
    const probe = await startProbe(display);
    return {
      handled: async () => { await probe.nextPresses(presses); return Date.now(); },
      stop: () => probe.stop(),
    };
  },
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Remaps the spares and presses "x"; resolves with { changedAt, restore }, restore
// taking the symbols off again.
async function remapSpares(display) {
  const child = spawn(probePath, ['remap', String(SPARES)],
    { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(readline.createInterface({ input: child.stdout }), 'line');
  return {
    changedAt: Number(line),
    restore: async () => {
      child.stdin.end('\n');
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

// Runs `measure(client)` `runs` times for each machine state, with a client
// started for `presses` presses on an idle machine each time, and hands the
// results to `print`.
async function measureEachWay(server, start, presses, runs, measure, print) {
  for (const busy of [false, true]) {
    const results = [];
    for (let run = 0; run < runs; ++run) {
      // Started on an idle machine: the load is on the presses only.
      const client = await start(server.display, presses);
      const stopLoops = busy ? busyLoops() : async () => {};
      try {
        if (busy) await sleep(500);
        results.push(await measure(client));
      } finally {
        await stopLoops();
        client.stop();
      }
      await sleep(200);
    }
    print(busy, results);
  }
}

async function main() {
  const server = await startXvfb();
  try {
    console.log(`on-layout presses typed at once; median of ${RUNS} runs`);
    console.log(`${'client'.padEnd(32)}${'presses'.padEnd(22)}${'machine'.padEnd(8)}${'handled all, ms'.padStart(16)}` +
      `${'µs per press'.padStart(14)}${'typeText ms'.padStart(13)}`);
    for (const [name, start] of Object.entries(clients)) {
      for (const [label, text] of TEXTS) {
        await measureEachWay(server, start, text.length, RUNS, async (client) => {
          const done = client.handled();
          const typed = await typeText(server.display, text);
          return { handled: (await done) - typed.started, sending: typed.sending };
        }, (busy, results) => {
          const ms = median(results.map((result) => result.handled));
          console.log(`${name.padEnd(32)}${label.padEnd(22)}${(busy ? 'busy' : 'idle').padEnd(8)}` +
            `${ms.toFixed(0).padStart(16)}${(ms * 1000 / text.length).toFixed(0).padStart(14)}` +
            `${String(median(results.map((result) => result.sending))).padStart(13)}`);
        });
      }
    }
    console.log(`\n${SPARES} keymap notices, one a code, then a press; median and highest of ${NOTICE_RUNS} runs`);
    console.log(`${'client'.padEnd(32)}${'machine'.padEnd(8)}${'handled, ms'.padStart(12)}${'highest'.padStart(9)}`);
    for (const [name, start] of Object.entries(clients)) {
      await measureEachWay(server, start, 1, NOTICE_RUNS, async (client) => {
        const done = client.handled();
        const remapped = await remapSpares(server.display);
        try {
          return (await done) - remapped.changedAt;
        } finally {
          await remapped.restore();
        }
      }, (busy, results) => {
        console.log(`${name.padEnd(32)}${(busy ? 'busy' : 'idle').padEnd(8)}${median(results).toFixed(1).padStart(12)}` +
          `${Math.max(...results).toFixed(1).padStart(9)}`);
      });
    }
  } finally {
    server.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
