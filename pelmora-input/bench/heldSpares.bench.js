'use strict';
// How long the spare of a character typed at the end of one long line stays held
// for the client: one process types 3,500 "x" and "é" and ends, the next types as
// many distinct letters off the layout as there are spare codes, which needs that
// spare too. Printed, from the first process's typeText returning: when it ended,
// and when the second process had typed its text; and whether the client read
// both lines right. Clients: the project's probe (no pings) and a GTK 3 text view
// (answers pings, about 0.7 ms a press on such a line). Median of three runs.
// Usage: node pelmora-input/bench/heldSpares.bench.js [build folder]   (default: ./build)
const path = require('node:path');
const { spawn } = require('node:child_process');

process.env.NATIVE_BUILD_DIR = path.resolve(process.argv[2] || path.join(__dirname, '../../build'));
const { addonPath } = require('../test/js/helpers');
const { startXvfb, keyMapping } = require('../test/js/xserver');
const { clients } = require('./lineClients');

const RUNS = 3;
const LINE = `${'x'.repeat(3500)}é`;

// Resolves with the wall-clock ms when typeText returned and when the process ended.
function typeAndEnd(display, text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.typeText(${JSON.stringify(text)});
    console.log(Date.now());`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', program],
      { env: { ...process.env, DISPLAY: display, PELMORA_INPUT_RECORD: '' }, stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve({ returned: Number(output), ended: Date.now() })
      : reject(new Error(`typing process ended with ${code}`))));
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  console.log(`${'client'.padEnd(18)}${'first ends, ms'.padStart(16)}${'second typed, ms'.padStart(18)}${'right'.padStart(8)}`);
  for (const name of ['probe', 'GTK text view']) {
    const ends = [];
    const seconds = [];
    let right = 0;
    for (let run = 0; run < RUNS; ++run) {
      const server = await startXvfb();
      const client = await clients[name](server.display);
      const letters = Array.from({ length: keyMapping(server.display).unmapped.length },
        (_, i) => String.fromCodePoint(0x3B1 + i)).join('');
      try {
        const lines = (async () => [await client.readLine(), await client.readLine()])();
        const first = await typeAndEnd(server.display, `${LINE}\n`);
        const second = await typeAndEnd(server.display, `${letters}\n`);
        ends.push(first.ended - first.returned);
        seconds.push(second.returned - first.returned);
        const [one, two] = await lines;
        if (one === LINE && two === letters) ++right;
      } finally {
        client.stop();
        server.stop();
      }
    }
    console.log(`${name.padEnd(18)}${String(median(ends)).padStart(16)}${String(median(seconds)).padStart(18)}` +
      `${`${right}/${RUNS}`.padStart(8)}`);
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
