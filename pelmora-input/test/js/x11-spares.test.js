'use strict';
// Spare key codes shared by instances on a private Xvfb that keeps its keymap
// from one client to the next, for a client that answers no pings: instances
// typing at once, and instances that end abnormally or with presses still to be
// handled. The project's probe reads the text, looking each press up when it
// handles it, behind by every press sent before it, in the keymap read again
// after each notice of a change, as applications do; it takes 14 to 28 µs over
// a press, idle or beside a busy loop per processor, far within the time that
// typeText's model allows a client that does not answer pings.
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const {
  startXvfb, startProbe, runOnDisplay, startTyping: startTypingOn, keyMapping, symbolsOn, listedSpares,
} = require('./xserver');

let server;
let probe;
let sparesAtStart;
before(async () => {
  server = await startXvfb();
  probe = await startProbe(server.display);
  sparesAtStart = keyMapping(server.display).unmapped;
});
after(() => {
  probe?.stop();
  server?.stop();
});

const onServer = (scenario, ...args) => runOnDisplay(server.display, addonPath, scenario, ...args);
const characters = (first, count) => Array.from({ length: count }, (_, i) => String.fromCodePoint(first + i)).join('');
const typedText = async (length) => (await probe.nextPresses(length)).map((press) => press.text).join('');

const listed = () => listedSpares(server.display);

function assertSparesFree(what) {
  assert.deepEqual(keyMapping(server.display).unmapped, sparesAtStart, `${what}: every spare code free again`);
}

const startTyping = (text) => startTypingOn(server.display, addonPath, text);

test('a spare pressed again after thousands of presses is left until they are handled, and taken back soon after', async () => {
  // The second "é" is handled only once the client has handled the 10,000 presses
  // before it, by the time model 10.25 s after they were sent: well over the
  // second that an ending instance waits, however late the process ends after them.
  const text = `é${'x'.repeat(10000)}é`;
  await onServer((input, typed) => input.typeText(typed), text);
  const ended = Date.now();
  const { unmapped, symbols } = keyMapping(server.display);
  assert.deepEqual(sparesAtStart.filter((code) => !unmapped.includes(code)).map((code) => symbols.get(code)[0]), ['eacute']);
  const [left] = listed().filter((spare) => spare.keysym === 0xE9);
  assert.ok(left.freeAfter - ended < 12000, `free ${left.freeAfter - ended} ms after the process ended`);
  assert.equal(await typedText(text.length), text);

  // The next process lends free spares, and once that time has passed takes the
  // left one back, with the other free ones, for a text that needs its own spares
  // remapped as well.
  const first = characters(0x3B1, 16);
  const second = characters(0x410, sparesAtStart.length);
  await onServer((input, texts) => {
    input.typeText(texts[0]);
    // Each instance's record on the root window ends each spare's line with when it is free.
    const records = require('node:child_process').execFileSync('xprop', ['-root'], { encoding: 'utf8' });
    const freeAfter = Math.max(...[...records.matchAll(/\\n\d+ \d+ (\d+)(?: \d+ \d+)*(?=\\n)/g)].map((line) => Number(line[1])));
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
  // As many characters off the layout as there are spare codes, each typed again
  // after a long run of layout keys: the process then waits for those presses
  // before it may remap a spare for the last character, and ends there with
  // every spare lent.
  const lent = 'αβγδεζηθικλμνξοπρστ';
  assert.equal([...lent].length, sparesAtStart.length);
  const typed = `${lent}${'x'.repeat(3000)}${lent}`;
  for (const signal of ['SIGKILL', 'SIGTERM', 'SIGINT']) await t.test(signal, async () => {
    const child = startTyping(`${typed}υ`);
    try {
      assert.equal(await typedText(typed.length), typed);
    } finally {
      child.kill(signal);
      await once(child, 'exit');
    }
    assert.equal(keyMapping(server.display).unmapped.length, 0, 'every spare code left mapped');
    const leftBehind = symbolsOn(server.display, sparesAtStart);

    // Its own spares the next process may keep listed for a while, as the
    // queue of presses before them says; none of the ended one's stays.
    await onServer((input) => input.typeText('Ωé→ш'));
    assert.equal(await typedText(4), 'Ωé→ш');
    const kept = symbolsOn(server.display, sparesAtStart).filter((keysym) => leftBehind.includes(keysym));
    assert.deepEqual(kept, [], `${signal}: the ended process's spares taken back`);
  });
});

test('a spare lent again after an idle gap goes to another instance only once a client has read its last press', async () => {
  // The probe falls behind by the presses of the second text when the Worker,
  // ready beforehand, lends every spare, the one of "é" included.
  const greek = 'αβγδεζηθικλμνξοπρστ';
  assert.equal([...greek].length, sparesAtStart.length);
  const first = `${'x'.repeat(60)}é`;
  const second = `${'x'.repeat(30)}é`;
  for (let attempt = 0; attempt < 5; ++attempt) {
    await onServer((input, texts, path) => {
      const { Worker } = require('node:worker_threads');
      const go = new Int32Array(new SharedArrayBuffer(4));
      const worker = new Worker(`const { workerData } = require('node:worker_threads');
        const input = require(workerData.path);
        input.scroll(0, 1);
        Atomics.store(workerData.go, 0, 1);
        Atomics.notify(workerData.go, 0);
        Atomics.wait(workerData.go, 0, 1);
        input.typeText(workerData.text);`, { eval: true, workerData: { path, go, text: texts[2] } });
      Atomics.wait(go, 0, 0);
      input.typeText(texts[0]);
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1500);
      input.typeText(texts[1]);
      Atomics.store(go, 0, 2);
      Atomics.notify(go, 0);
      return worker;
    }, [first, second, greek], addonPath);
    assert.equal(await typedText(first.length + second.length + greek.length), first + second + greek, `attempt ${attempt + 1}`);
  }
  assertSparesFree('after the attempts');
});

test('a spare is remapped only once the presses sent before its own, by any process, are handled', async (t) => {
  // More distinct letters than spare codes: the text remaps its own spares while
  // the client is still over a second behind with the earlier presses.
  const pangram = 'Съешь же ещё этих мягких французских булок да выпей чаю';
  const typeTimed = (input, text) => {
    const started = Date.now();
    input.typeText(text);
    console.log(Date.now() - started);
  };
  const cases = {
    'typeText on the layout in another process': [(input) => input.typeText('x'.repeat(3500)), pangram],
    'a key() loop in another process': [(input) => { for (let i = 0; i < 3500; ++i) { input.key('KeyX', true); input.key('KeyX', false); } }, pangram],
    'the same text': [() => {}, `${'x'.repeat(3500)}${pangram}`],
  };
  for (const [label, [typeEarlier, text]] of Object.entries(cases)) await t.test(label, async () => {
    await onServer(typeEarlier);
    const took = Number(await onServer(typeTimed, text));
    assert.equal(await typedText(3500 + [...pangram].length), `${'x'.repeat(3500)}${pangram}`);
    assert.ok(took < 10000, `typeText took ${took} ms`);
  });
});

test('a long text typed again and again leaves its spares held no longer than the client needs for it', async () => {
  // 180,000 presses, which the time model gives 180 s from the first, behind
  // the few seconds still queued from the tests before.
  const text = 'αβγδεζηθικλμ'.repeat(3000);
  await onServer((input, typed) => { for (let i = 0; i < 5; ++i) input.typeText(typed); }, text);
  const ended = Date.now();
  const heldFor = Math.max(0, ...listed().map((spare) => spare.freeAfter - ended));
  assert.ok(heldFor < 200000, `spares held ${heldFor} ms after the process ended`);
  for (let i = 0; i < 5; ++i) assert.equal(await typedText(text.length), text, `text ${i + 1}`);
});
