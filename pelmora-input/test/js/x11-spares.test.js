'use strict';
// Spare key codes shared by instances on a private Xvfb that keeps its keymap
// from one client to the next: instances typing at once, and instances that end
// abnormally or with presses still to be handled. A client that takes its time
// over each key press reads the text.
const assert = require('node:assert/strict');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startProbe, runOnDisplay, keyMapping } = require('./xserver');

let server;
let probe;
let sparesAtStart;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display, { msPerPress: 1 });
  sparesAtStart = keyMapping(server.display).unmapped;
});
after(() => {
  probe?.stop();
  server?.stop();
});

const onServer = (scenario, ...args) => runOnDisplay(server.display, addonPath, scenario, ...args);
const characters = (first, count) => Array.from({ length: count }, (_, i) => String.fromCodePoint(first + i)).join('');
const typedText = async (length) => (await probe.nextPresses(length)).map((press) => press.text).join('');

function assertSparesFree(what) {
  assert.deepEqual(keyMapping(server.display).unmapped, sparesAtStart, `${what}: every spare code free again`);
}

// A child process that types `text` and reports "typed" once typeText returned.
function startTyping(text) {
  const program = `const input = require(${JSON.stringify(addonPath)});
    input.typeText(${JSON.stringify(text)});
    console.log('typed');
    setInterval(() => {}, 1000);`;
  const child = spawn(process.execPath, ['-e', program],
    { env: { ...process.env, DISPLAY: server.display, PELMORA_INPUT_RECORD: '' }, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  return { child, typed: once(lines, 'line') };
}

test('a spare whose presses cannot be handled within a second of the end is left, and taken back once they are', async () => {
  // A client taking 10 ms over each press would handle the second "é" 1.5 s
  // after the first.
  const text = `é${'x'.repeat(150)}é`;
  await onServer((input, typed) => input.typeText(typed), text);
  assert.equal(await typedText(152), text);
  const { unmapped, symbols } = keyMapping(server.display);
  assert.deepEqual(sparesAtStart.filter((code) => !unmapped.includes(code)).map((code) => symbols.get(code)[0]), ['eacute']);

  // The next process lends free spares, and once that time has passed takes the
  // left one back, with the other free ones, for a text that needs its own spares
  // remapped as well.
  const first = characters(0x3B1, 16);
  const second = characters(0x410, sparesAtStart.length);
  await onServer((input, texts) => {
    input.typeText(texts[0]);
    // The list of lent spares on the root window ends each spare's line with when it is free.
    const list = require('node:child_process').execFileSync('xprop', ['-root', '_PELMORA_INPUT_LENT_SPARES'], { encoding: 'utf8' });
    const freeAfter = Math.max(...[...list.matchAll(/(?:\S+ ){6}(\d+)\\n/g)].map((line) => Number(line[1])));
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, Math.max(0, freeAfter - Date.now() + 100));
    input.typeText(texts[1]);
  }, [first, second]);
  assert.equal(await typedText(first.length + second.length), first + second);
  assertSparesFree('after the next process');
});

test('instances typing at once, in two processes or two threads, each get their own spares', async (t) => {
  const texts = [characters(0x4E00, 120), characters(0xAC00, 120)];
  const inTwoThreads = (input, typed, path) => {
    const { Worker } = require('node:worker_threads');
    for (const text of typed) new Worker(`require(${JSON.stringify(path)}).typeText(${JSON.stringify(text)})`, { eval: true });
  };
  const cases = {
    'two processes': () => Promise.all(texts.map((text) => onServer((input, typed) => input.typeText(typed), text))),
    'two threads': () => onServer(inTwoThreads, texts, addonPath),
  };
  for (const [label, typeAtOnce] of Object.entries(cases)) await t.test(label, async () => {
    const [, presses] = await Promise.all([typeAtOnce(), probe.nextPresses(240)]);
    const arrived = presses.map((press) => press.text);
    for (const text of texts) {
      assert.equal(arrived.filter((character) => text.includes(character)).join(''), text, label);
    }
    assertSparesFree(label);
  });
});

test('spare codes of a process that ended abnormally while typing are taken back by the next one', async (t) => {
  // As many characters off the layout as there are spare codes, after a long run
  // of layout keys: the process then waits before it may remap a spare for the last
  // character, and ends there with every spare lent.
  const lent = 'αβγδεζηθικλμνξοπρστ';
  assert.equal([...lent].length, sparesAtStart.length);
  const text = `${'x'.repeat(1000)}${lent}υ`;
  for (const signal of ['SIGKILL', 'SIGTERM', 'SIGINT']) await t.test(signal, async () => {
    const { child } = startTyping(text);
    assert.equal(await typedText(1000 + sparesAtStart.length), `${'x'.repeat(1000)}${lent}`);
    child.kill(signal);
    await once(child, 'exit');
    assert.equal(keyMapping(server.display).unmapped.length, 0, 'every spare code left mapped');

    await onServer((input) => input.typeText('Ωé→ш'));
    assert.equal(await typedText(4), 'Ωé→ш');
    assertSparesFree(signal);
  });
});
