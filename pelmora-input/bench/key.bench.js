'use strict';
// What one key() call costs: presses and releases of a layout key on a private
// Xvfb with a focused window that takes no time over a key press, by key() and by
// `xdotool key --delay 0` in the same run. Figures are the median of five runs.
// Usage: node pelmora-input/bench/key.bench.js [build folder]   (default: ./build)
const path = require('node:path');
const { execFile, execFileSync } = require('node:child_process');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb, startProbe } = require('../test/js/xserver');

const RUNS = 5;
const PRESSES = 2000;

// Microseconds per call (a press or a release), the instance created beforehand.
function keyCallMicroseconds(display) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.key('KeyA', true);
    input.key('KeyA', false);
    const started = performance.now();
    for (let i = 0; i < ${PRESSES}; ++i) { input.key('KeyA', true); input.key('KeyA', false); }
    console.log((performance.now() - started) * 1000 / ${2 * PRESSES});`;
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['-e', program], { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' } },
      (error, stdout, stderr) => (error ? reject(new Error(`${error.message}${stderr}`)) : resolve(Number(stdout))));
  });
}

// xdotool sends a press and a release per key it is given.
function xdotoolMicroseconds(display) {
  const started = performance.now();
  execFileSync('xdotool', ['key', '--delay', '0', ...Array(PRESSES).fill('a')], { env: { ...process.env, DISPLAY: display } });
  return (performance.now() - started) * 1000 / (2 * PRESSES);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const server = await startXvfb();
  const probe = await startProbe(server.display);
  try {
    const ours = [];
    const theirs = [];
    for (let run = 0; run < RUNS; ++run) {
      ours.push(await keyCallMicroseconds(server.display));
      await probe.nextPresses(PRESSES + 1);
      theirs.push(xdotoolMicroseconds(server.display));
      await probe.nextPresses(PRESSES);
    }
    console.log(`${PRESSES} presses and releases of a layout key; microseconds per press or release`);
    console.log(`${'key()'.padStart(12)}${'xdotool key'.padStart(14)}`);
    console.log(`${median(ours).toFixed(1).padStart(12)}${median(theirs).toFixed(1).padStart(14)}`);
  } finally {
    probe.stop();
    server.stop();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
