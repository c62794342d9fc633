'use strict';
// Spare key codes for a client that answers _NET_WM_PING, on a private Xvfb that
// keeps its keymap from one client to the next. The project's probe takes 0.7 ms
// over each key press, as a GTK text view does on one long line: beyond the time
// typeText's model allows a client, so that only its answers to pings, sent in
// order with its key events, keep the text right.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const {
  probePath, startXvfb, startProbe, runOnDisplay, startTyping: startTypingOn, keyMapping, symbolsOn, listedSpares,
} = require('./xserver');

const MS_PER_PRESS = 0.7;
const PANGRAM = 'Съешь же ещё этих мягких французских булок да выпей чаю';
const GREEK = 'αβγδεζηθικλμνξοπρστ';

let server;
let probe;
let sparesAtStart;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display, { msPerPress: MS_PER_PRESS, pings: 'answer' });
  sparesAtStart = keyMapping(server.display).unmapped;
  assert.equal([...GREEK].length, sparesAtStart.length);
});
after(() => {
  probe?.stop();
  server?.stop();
});

const onServer = (scenario, ...args) => runOnDisplay(server.display, addonPath, scenario, ...args);
const typeText = (text) => onServer((input, typed) => input.typeText(typed), text);
const typedText = async (length) => (await probe.nextPresses(length)).map((press) => press.text).join('');

// Another probe in place of the first, with its own window.
async function replaceProbe(options) {
  probe.stop();
  await probe.ended();
  probe = await startProbe(server.display, { msPerPress: MS_PER_PRESS, ...options });
}

const startTyping = (text) => startTypingOn(server.display, addonPath, text);

test('a spare is remapped only once the client has answered a ping sent after its presses, by any process', async (t) => {
  const cases = {
    'the same text': [() => {}, `${'x'.repeat(3500)}${PANGRAM}`],
    'typeText on the layout in another process': [(input) => input.typeText('x'.repeat(3500)), PANGRAM],
    'a key() loop in another process': [(input) => { for (let i = 0; i < 3500; ++i) { input.key('KeyX', true); input.key('KeyX', false); } }, PANGRAM],
  };
  for (const [label, [typeEarlier, text]] of Object.entries(cases)) await t.test(label, async () => {
    await onServer(typeEarlier);
    await typeText(text);
    assert.equal(await typedText(3500 + [...PANGRAM].length), `${'x'.repeat(3500)}${PANGRAM}`);
  });
});

test('spare codes of a process that ended abnormally while typing are taken back by the next one', async (t) => {
  // Every spare lent, then a wait for the client before the last character
  // remaps one: the client holds its answers until the process has ended there.
  const typed = `${GREEK}${'x'.repeat(3000)}${GREEK}`;
  for (const signal of ['SIGKILL', 'SIGTERM', 'SIGINT']) await t.test(signal, async () => {
    await replaceProbe({ pings: 'hold' });
    const child = startTyping(`${typed}υ`);
    try {
      assert.equal(await typedText([...typed].length), typed);
      await probe.next((event) => event.event === 'pingHeld', 'a ping');
    } finally {
      child.kill(signal);
      await once(child, 'exit');
    }
    assert.equal(keyMapping(server.display).unmapped.length, 0, 'every spare code left mapped');
    const leftBehind = symbolsOn(server.display, sparesAtStart);
    probe.answerPings();
    await typeText('Ωé→ш');
    assert.equal(await typedText(4), 'Ωé→ш');
    const kept = symbolsOn(server.display, sparesAtStart).filter((keysym) => leftBehind.includes(keysym));
    assert.deepEqual(kept, [], `${signal}: the ended process's spares taken back`);
    // Its record stays while its presses may still be queued, listing codes that
    // carry its symbols no more: they go to the next instance all the same.
    await typeText(GREEK);
    assert.equal(await typedText(GREEK.length), GREEK);
  });
  await replaceProbe({ pings: 'answer' });
});

test("a window manager's pings to the client are not taken for the instance's own", async () => {
  // Its pings, answered while the client is still behind with the presses sent
  // before the instance's own ping, would let a spare change too soon.
  const windowManager = spawn(probePath, ['wmping', String(probe.window), '2'],
    { env: { ...process.env, DISPLAY: server.display }, stdio: 'ignore' });
  try {
    const text = `${'x'.repeat(1500)}${PANGRAM}${'x'.repeat(1500)}${PANGRAM}`;
    await typeText(text);
    assert.equal(await typedText([...text].length), text);
  } finally {
    windowManager.kill();
  }
});

test('a client that does not answer holds its spares: the exit waits a second, the next instance pings again', async () => {
  await replaceProbe({ pings: 'hold' });
  const started = Date.now();
  await typeText('é');
  const took = Date.now() - started;
  assert.equal(await typedText(1), 'é');
  const [left] = listedSpares(server.display).filter((spare) => spare.keysym === 0xE9);
  assert.deepEqual(left?.windows, [probe.window], 'the spare of "é" listed, awaiting the client');
  assert.ok(took >= 1000, `the process ended ${took} ms after it started`);

  // All spares needed: the one of "é" once the client answers.
  probe.answerPings();
  await typeText(GREEK);
  assert.equal(await typedText(GREEK.length), GREEK);
  assert.ok(!symbolsOn(server.display, sparesAtStart).includes('eacute'), 'the spare of "é" taken back');
});

test('a client whose window is destroyed while an instance waits for its answer ends the wait at once', async () => {
  await replaceProbe({ pings: 'hold' });
  // The pangram needs more spares than there are: a wait for the client after the
  // first run. Without the window the rest goes nowhere, and the text is done.
  const typing = typeText(PANGRAM);
  await probe.next((event) => event.event === 'pingHeld', 'a ping');
  probe.stop();
  await typing;
  // Every spare needed, those of the pangram among them.
  await replaceProbe({ pings: 'answer' });
  await typeText(GREEK);
  assert.equal(await typedText(GREEK.length), GREEK);
});

test('a client that looks keys up in a keymap on another connection reads each remapped spare with its new symbol', async () => {
  // As Chromium hands each press to GTK's input method, which looks it up in
  // GDK's keymap: that connection takes the notice of a change, and answers
  // pings in order with it, only every 20 ms.
  await replaceProbe({ pings: 'answer', keymapLagMs: 20 });
  const ideographs = Array.from({ length: 120 }, (_, i) => String.fromCodePoint(0x4E00 + 37 * i)).join('');
  await typeText(ideographs);
  assert.equal(await typedText(120), ideographs);
  await replaceProbe({ pings: 'answer' });
});

test('a client that never answers ends the text with an error naming its window and the characters sent', async () => {
  await replaceProbe({ pings: 'hold' });
  const error = await typeText(PANGRAM).then(() => null, (rejected) => rejected);
  const window = `0x${probe.window.toString(16)}`;
  const stated = new RegExp(`input error: simulating input failed: \\(failed creating event to enter the text: `
    + `the focused window ${window} did not answer a ping within 30 s; (\\d+) of ${[...PANGRAM].length} characters sent\\)`);
  const [, sent] = stated.exec(error?.message) ?? assert.fail(`not the error expected: ${error?.message}`);
  assert.equal(await typedText(Number(sent)), [...PANGRAM].slice(0, Number(sent)).join(''));
  probe.answerPings();
  await replaceProbe({ pings: 'answer' });
});
