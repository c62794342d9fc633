'use strict';
// A process stopped (SIGSTOP, as Ctrl+Z or a debugger does) at any moment while
// it types leaves the X server answering every other client.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { setTimeout: sleep } = require('node:timers/promises');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startPinger } = require('./xserver');

const STOPS = 20;
const ANSWER_MS = 1000;

let server;
let pinger;
before(async () => {
  server = await startXvfb();
  pinger = startPinger(server.display);
  await pinger.ping();
});
after(() => {
  pinger?.stop();
  server?.stop();
});

// How long the connected client waited for its answer at each stop, Infinity
// past ANSWER_MS; the stopped process goes on after each.
async function answersWhileStopped(loop) {
  const child = spawn(process.execPath, ['-e', `const input = require(${JSON.stringify(addonPath)}); for (;;) { ${loop} }`],
    { env: { ...process.env, DISPLAY: server.display, PELMORA_INPUT_RECORD: '' }, stdio: 'ignore' });
  const waits = [];
  try {
    await sleep(300);
    for (let stop = 0; stop < STOPS; ++stop) {
      await sleep(5 + Math.random() * 40);
      process.kill(child.pid, 'SIGSTOP');
      const answer = pinger.ping();
      waits.push(await Promise.race([answer, sleep(ANSWER_MS, Infinity)]));
      process.kill(child.pid, 'SIGCONT');
      await answer;
    }
  } finally {
    child.kill('SIGKILL');
    await once(child, 'exit');
  }
  return waits;
}

test('another client is answered within a second whenever a typing process is stopped', async (t) => {
  const loops = {
    'key()': "input.key('KeyA', true); input.key('KeyA', false);",
    'typeText with characters off the layout': "input.typeText('Café ж');",
  };
  for (const [label, loop] of Object.entries(loops)) await t.test(label, async () => {
    const waits = await answersWhileStopped(loop);
    const late = waits.filter((ms) => ms > ANSWER_MS).length;
    assert.equal(late, 0, `${late} of ${STOPS} stops left the client without an answer for over ${ANSWER_MS} ms`);
  });
});
