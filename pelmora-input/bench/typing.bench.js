'use strict';
// Types texts into a focused client of a private Xvfb with typeText, and prints
// characters per second for each (typeText's own time), with how many characters
// the client read right: the project's probe, xterm, a Swing text area and a Tk
// text widget, which answer no pings, and a GTK 3 text view, a Qt 5 text edit and
// a Chromium textarea, which do; into the probe also with `xdotool type --delay 0`.
// Each text starts on a line of its own, with the spare codes free.
// Usage: node pelmora-input/bench/typing.bench.js [build folder]   (default: ./build)
// Needs xterm besides the tests' clients (Debian: xterm).
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb, keyMapping, runOnDisplay } = require('../test/js/xserver');
const { clients } = require('./lineClients');

const LENGTH = 1000;
const fill = (pattern) => pattern.repeat(Math.ceil(LENGTH / [...pattern].length)).slice(0, LENGTH);
const ideographs = Array.from({ length: LENGTH }, (_, i) => String.fromCodePoint(0x4E00 + i)).join('');
const TEXTS = [
  ['on the layout', fill('The quick brown fox jumps over the lazy dog, 0123456789! ')],
  ['off the layout, 12 distinct', fill('αβγδεζηθικλμ')],
  ['off the layout, Russian', fill('Съешь же ещё этих мягких французских булок, да выпей чаю. ')],
  ['off the layout, all distinct', ideographs],
];

const countRight = (text, arrived) => [...text].filter((character, i) => [...arrived][i] === character).length;

// In a child process, so that this one keeps reading the client's reports while
// the child waits for them to be handled before it gives its spare keys back.
function typeWithAddon(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.typeText('');
    const started = performance.now();
    input.typeText(${JSON.stringify(text)});
    console.log(performance.now() - started);
    input.typeText('\\n');`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program], { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' } },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`)) : resolve(Number(stdout))));
  });
}

// Spares that an earlier process left mapped, for presses a slow client might
// still be handling, go back to the next instance that lends one once they are
// handled. Each text starts with every spare free, as xdotool's do.
async function freeSpares(display, client, spares) {
  const records = execFileSync('xprop', ['-root'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const freeAfter = Math.max(0, ...[...records.matchAll(/\\n\d+ \d+ (\d+)(?: \d+ \d+)*(?=\\n)/g)].map((line) => Number(line[1])));
  await new Promise((resolve) => { setTimeout(resolve, Math.max(0, freeAfter - Date.now())); });
  while (keyMapping(display).unmapped.length < spares) {
    await new Promise((resolve) => { setTimeout(resolve, 500); });
    await runOnDisplay(display, addonPath, (input) => input.typeText('Ω\n'));
    await client.readLine();
  }
}

function typeWithXdotool(display, text) {
  const started = performance.now();
  execFileSync('xdotool', ['type', '--delay', '0', `${text}\n`], { env: { ...process.env, DISPLAY: display } });
  return performance.now() - started;
}

const cell = (text, ms, arrived) => `${Math.round(text.length / (ms / 1000))} (${countRight(text, arrived)})`;

async function main() {
  const columns = [...Object.keys(clients), 'xdotool (probe)'];
  const cells = TEXTS.map(() => ({}));
  for (const [name, start] of Object.entries(clients)) {
    const server = await startXvfb();
    const client = await start(server.display);
    const spares = keyMapping(server.display).unmapped.length;
    try {
      for (const [row, [, text]] of TEXTS.entries()) {
        await freeSpares(server.display, client, spares);
        const [ms, arrived] = await Promise.all([typeWithAddon(server.display, text), client.readLine()]);
        cells[row][name] = cell(text, ms, arrived);
        if (name !== 'probe') continue;
        await freeSpares(server.display, client, spares);
        const theirs = typeWithXdotool(server.display, text);
        cells[row]['xdotool (probe)'] = cell(text, theirs, await client.readLine());
      }
    } finally {
      client.stop();
      server.stop();
    }
  }
  console.log(`${LENGTH} characters each; characters per second (right as read by the client)`);
  console.log(`${'text'.padEnd(32)}${columns.map((column) => column.padStart(18)).join('')}`);
  for (const [row, [name]] of TEXTS.entries()) {
    console.log(`${name.padEnd(32)}${columns.map((column) => cells[row][column].padStart(18)).join('')}`);
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
