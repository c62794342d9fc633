'use strict';
// The keymap or the keyboard group changed by another program while instances
// type, on a private Xvfb that keeps its keymap from one client to the next, read
// by a client that looks each press up when it handles it.
const assert = require('node:assert/strict');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { test, before, after } = require('node:test');
const { addonPath } = require('./helpers');
const { startXvfb, startProbe, setLayouts, lockGroup, keyMapping } = require('./xserver');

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

const typedText = async (length) => (await probe.nextPresses(length)).map((press) => press.text).join('');

// A child process that types each text it reads on a line of its standard input
// and answers "typed" after each; it ends when its input does.
function startTyper() {
  const program = `const input = require(${JSON.stringify(addonPath)});
    require('node:readline').createInterface({ input: process.stdin }).on('line', (line) => {
      input.typeText(JSON.parse(line));
      console.log('typed');
    });`;
  const child = spawn(process.execPath, ['-e', program],
    { env: { ...process.env, DISPLAY: server.display, PELMORA_INPUT_RECORD: '' }, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = readline.createInterface({ input: child.stdout });
  return {
    type: (text) => {
      const typed = once(answers, 'line');
      child.stdin.write(`${JSON.stringify(text)}\n`);
      return typed;
    },
    end: async () => {
      child.stdin.end();
      await once(child, 'exit');
    },
  };
}

test('a spare code that a loaded layout gives a key keeps that key, while its instance lives and after', async () => {
  setLayouts(server.display, 'us');
  const typer = startTyper();
  let gammaCode;
  let jpKey;
  try {
    await typer.type('αβγ');
    assert.equal(await typedText(3), 'αβγ');
    [gammaCode] = [...keyMapping(server.display).symbols].find(([, keysyms]) => keysyms.includes('U03B3'));
    setLayouts(server.display, 'jp');
    jpKey = keyMapping(server.display).symbols.get(gammaCode);
    assert.ok(jpKey.length > 0, `code ${gammaCode}, γ's spare on us, is a key on jp`);

    await typer.type('δ');
    assert.equal(await typedText(1), 'δ');
    assert.deepEqual(keyMapping(server.display).symbols.get(gammaCode), jpKey, 'after another text');
  } finally {
    await typer.end();
  }
  assert.deepEqual(keyMapping(server.display).symbols.get(gammaCode), jpKey, 'after the process ended');
  setLayouts(server.display, 'us');
});

test('a layout or group switched while a text waits for spares changes only what is typed after it', async (t) => {
  // 39 distinct letters off the layout, each followed by "yz", whose keys differ
  // between us and de and are missing in ru: the text goes out in runs of as
  // many letters as there are spare codes, each run waiting until the client
  // has handled the one before.
  const greek = [...Array(25).keys()].map((i) => String.fromCodePoint(0x3B1 + i)).join('') +
    [...Array(14).keys()].map((i) => String.fromCodePoint(0x391 + i)).join('');
  const text = Array.from({ length: 80 }, (_, i) => `${[...greek][i % 39]}yz`).join('');
  const switches = {
    'us to de': { start: () => setLayouts(server.display, 'us'), change: () => setLayouts(server.display, 'de') },
    'us,ru from group 1 to group 2': {
      start: () => { setLayouts(server.display, 'us,ru'); lockGroup(server.display, 0); },
      change: () => lockGroup(server.display, 1),
    },
  };
  for (const [label, { start, change }] of Object.entries(switches)) await t.test(label, async () => {
    start();
    const spares = keyMapping(server.display).unmapped.length;
    const typer = startTyper();
    try {
      const typed = typer.type(text);
      // The first run read: the instance waits for the client before the next.
      const firstRun = await typedText(3 * spares);
      change();
      const rest = await typedText(text.length - 3 * spares);
      await typed;
      assert.equal(firstRun + rest, text);
    } finally {
      await typer.end();
    }
  });
  setLayouts(server.display, 'us');
});
