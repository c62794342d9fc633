'use strict';
// Types texts into a focused window of a private Xvfb with typeText and with
// `xdotool type --delay 0`, and prints characters per second for each, with how
// many characters the window read right.
// Usage: node pelmora-input/bench/typing.bench.js [build folder]   (default: ./build)
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb, startProbe, keyMapping, runOnDisplay } = require('../test/js/xserver');

const LENGTH = 1000;
const fill = (pattern) => pattern.repeat(Math.ceil(LENGTH / [...pattern].length)).slice(0, LENGTH);
const ideographs = Array.from({ length: LENGTH }, (_, i) => String.fromCodePoint(0x4E00 + i)).join('');
const TEXTS = [
  ['on the layout', fill('The quick brown fox jumps over the lazy dog, 0123456789! ')],
  ['off the layout, 12 distinct', fill('αβγδεζηθικλμ')],
  ['off the layout, Russian', fill('Съешь же ещё этих мягких французских булок, да выпей чаю. ')],
  ['off the layout, all distinct', ideographs],
];

async function countRight(probe, text) {
  let right = 0;
  for (const character of text) {
    const press = await probe.next((e) => e.event === 'keyPress' && !/^(Shift|Caps_Lock)/.test(e.keysym));
    if (press.text === character) ++right;
  }
  return right;
}

// In a child process, so that this one keeps reading the window's reports while
// the child waits for them to be handled before it gives its spare keys back.
function typeWithAddon(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    const started = performance.now();
    input.typeText(${JSON.stringify(text)});
    console.log(performance.now() - started);`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program], { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' } },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`)) : resolve(Number(stdout))));
  });
}

// Spares that an earlier process left mapped, for presses a slow client might
// still be handling, go back to the next instance that lends one once that time
// has passed. Each text starts with every spare free, as xdotool's do.
async function freeSpares(display, probe, spares) {
  const records = execFileSync('xprop', ['-root'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const freeAfter = Math.max(0, ...[...records.matchAll(/\\n\d+ \d+ (\d+)(?=\\n)/g)].map((line) => Number(line[1])));
  await new Promise((resolve) => { setTimeout(resolve, Math.max(0, freeAfter - Date.now())); });
  while (keyMapping(display).unmapped.length < spares) {
    await new Promise((resolve) => { setTimeout(resolve, 500); });
    await runOnDisplay(display, addonPath, (input) => input.typeText('Ω'));
    await probe.nextPresses(1);
  }
}

function typeWithXdotool(display, text) {
  const started = performance.now();
  execFileSync('xdotool', ['type', '--delay', '0', text], { env: { ...process.env, DISPLAY: display } });
  return performance.now() - started;
}

async function main() {
  const server = await startXvfb();
  const probe = await startProbe(server.display);
  const spares = keyMapping(server.display).unmapped.length;
  try {
    console.log(`${LENGTH} characters each; characters per second (right as read by the window)`);
    console.log(`${'text'.padEnd(32)}${'typeText'.padStart(20)}${'xdotool type'.padStart(20)}`);
    for (const [name, text] of TEXTS) {
      await freeSpares(server.display, probe, spares);
      const [ours, oursRight] = await Promise.all([typeWithAddon(server.display, text), countRight(probe, text)]);
      const theirs = typeWithXdotool(server.display, text);
      const theirsRight = await countRight(probe, text);
      const cell = (ms, right) => `${Math.round(text.length / (ms / 1000))} (${right})`.padStart(20);
      console.log(`${name.padEnd(32)}${cell(ours, oursRight)}${cell(theirs, theirsRight)}`);
    }
  } finally {
    probe.stop();
    server.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
