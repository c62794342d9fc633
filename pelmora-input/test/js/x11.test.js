'use strict';
// Smoke tests of the X11 sink against a private Xvfb with XTest.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const { addonPath, withEnvironment, onFreshThread } = require('./helpers');
const { startXvfb, startProbe, serverState } = require('./xserver');

let server;
let probe;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display);
});
after(() => {
  probe?.stop();
  server?.stop();
});

// Runs a scenario on a fresh thread posting to the private X server.
async function onServer(scenario, ...args) {
  const outcome = await withEnvironment({ DISPLAY: server.display, PELMORA_INPUT_RECORD: undefined },
    () => onFreshThread(scenario, ...args));
  assert.equal(outcome.error, undefined, outcome.error?.message);
  return outcome.result;
}

const keyEvent = (type, keysym) => (event) => event.event === type && event.keysym === keysym;

test('a key press and release reach the focused window', async () => {
  await onServer((input) => { input.key('KeyA', true); input.key('KeyA', false); });
  await probe.next(keyEvent('keyPress', 'a'));
  await probe.next(keyEvent('keyRelease', 'a'));
});

test('typed text arrives as it is, characters without a key included, Shift held or not', async () => {
  const cases = [
    [false, 'aZ€ж'],
    [true, 'bQ1!é'],
  ];
  for (const [shiftHeld, text] of cases) {
    await onServer((input, t, shift) => {
      if (shift) input.key('ShiftLeft', true);
      input.typeText(t);
    }, text, shiftHeld);
    for (const character of text) {
      const event = await probe.next((e) => e.event === 'keyPress' && e.text !== '', `"${character}"`);
      assert.equal(event.text, character, `${text}, Shift held: ${shiftHeld}`);
    }
  }
});

test('the pointer moves to the position and clicks there', async () => {
  await onServer((input) => {
    input.moveMouse(123, 45);
    input.mouseButton(1, true);
    input.mouseButton(1, false);
    input.scroll(0, 240);
  });
  const motion = await probe.next((e) => e.event === 'motion' && e.x === 123 && e.y === 45, 'the move');
  assert.ok(motion);
  const press = await probe.next((e) => e.event === 'buttonPress');
  assert.deepEqual([press.button, press.x, press.y], [1, 123, 45]);
  assert.equal((await probe.next((e) => e.event === 'buttonRelease')).button, 1);
  // Two line steps down are two clicks of wheel button 5.
  for (let i = 0; i < 2; ++i) assert.equal((await probe.next((e) => e.event === 'buttonPress')).button, 5);
  const location = execFileSync('xdotool', ['getmouselocation'], { env: { ...process.env, DISPLAY: server.display }, encoding: 'utf8' });
  assert.match(location, /^x:123 y:45 /);
});

test('nothing stays down after a thread or a process that held keys and buttons ends', async () => {
  const hold = (input) => {
    input.key('ShiftLeft', true);
    input.key('KeyQ', true);
    input.mouseButton(3, true);
  };
  await onServer(hold);
  const afterThread = serverState(server.display);
  assert.deepEqual([afterThread.keysDown, afterThread.buttonMask], [[], 0]);

  const child = spawnSync(process.execPath, ['-e', `(${hold})(require(${JSON.stringify(addonPath)}))`],
    { env: { ...process.env, DISPLAY: server.display, PELMORA_INPUT_RECORD: '' }, encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  const afterProcess = serverState(server.display);
  assert.deepEqual([afterProcess.keysDown, afterProcess.buttonMask], [[], 0]);
});

test('an X server that cannot be reached fails creation', async () => {
  const outcome = await withEnvironment({ DISPLAY: ':65000', PELMORA_INPUT_RECORD: undefined },
    () => onFreshThread((input) => input.moveMouse(0, 0)));
  assert.deepEqual(outcome.error, {
    code: 'GenericFailure',
    message: 'InputSimulator init failed: no connection could be established: (failed creating event source)',
    isError: true,
  });
});
