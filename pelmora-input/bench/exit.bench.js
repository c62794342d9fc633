'use strict';
// How long a process takes to end after typeText returned, with a spare key code
// to give back and without one, into each client of lineClients on a private
// Xvfb: the project's probe, which takes no time over a key press, xterm, and
// the real applications, which answer pings but for the Swing text area. Each
// text ends its line. Figures are the median of five runs, in milliseconds.
// Usage: node pelmora-input/bench/exit.bench.js [build folder]   (default: ./build)
const path = require('node:path');
const { spawn } = require('node:child_process');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb } = require('../test/js/xserver');
const { clients } = require('./lineClients');

const RUNS = 5;
const TEXTS = [
  ['on the layout', 'x'.repeat(3000)],
  ['"é" on a spare at the end', `${'x'.repeat(2995)} Café`],
  ['"é" on a spare at both ends', `é${'x'.repeat(2994)} Café`],
  ['"é" alone', 'é'],
];

// { typing, ending }: typeText's own time, and from its return to the process's end.
function typeAndEnd(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    const started = Date.now();
    input.typeText(${JSON.stringify(text)});
    console.log(started, Date.now());`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', program],
      { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' }, stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.on('error', reject);
    child.on('exit', (code) => {
      const ended = Date.now();
      const [started, returned] = output.trim().split(' ').map(Number);
      if (code !== 0 || !returned) reject(new Error(`typing process ended with ${code}`));
      else resolve({ typing: returned - started, ending: ended - returned });
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  console.log(`${'client'.padEnd(20)}${'text'.padEnd(30)}${'typeText ms'.padStart(14)}${'end after it ms'.padStart(18)}`);
  for (const [name, start] of Object.entries(clients)) {
    const server = await startXvfb();
    const client = await start(server.display);
    try {
      for (const [label, text] of TEXTS) {
        const runs = [];
        for (let run = 0; run < RUNS; ++run) {
          runs.push(await typeAndEnd(server.display, `${text}\n`));
          await client.readLine();
        }
        console.log(`${name.padEnd(20)}${label.padEnd(30)}${String(median(runs.map((r) => r.typing))).padStart(14)}` +
          `${String(median(runs.map((r) => r.ending))).padStart(18)}`);
      }
    } finally {
      client.stop();
      server.stop();
    }
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
