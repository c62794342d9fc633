'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const { addonPath, FLAGS, scratchDir, withEnvironment, record, readEvents } = require('./helpers');

let dir;
before(() => { dir = scratchDir(); });
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const brief = (events) => events.map((event) => [event.type, event.keyCode ?? event.clickCount ?? event.wheel1, event.flags]);

test('each thread has its own instance, held keys, flags, click counts and scroll remainders', async () => {
  const mainEvents = path.join(dir, 'main.jsonl');
  const input = await withEnvironment(
    { PELMORA_INPUT_RECORD: mainEvents, PELMORA_INPUT_DOUBLE_CLICK_MS: '600000' }, () => {
      const addon = require(addonPath);
      addon.key('ShiftLeft', true);  // creates this thread's instance
      addon.mouseButton(1, true);
      addon.mouseButton(1, false);
      addon.scroll(0, 60);
      return addon;
    });

  const worker = await record(dir, (other) => {
    other.scroll(0, 60);  // half a step of its own: nothing yet
    other.mouseButton(1, true);
    other.mouseButton(1, false);
    other.key('MetaLeft', true);  // still held when the thread ends
  }, { env: { PELMORA_INPUT_DOUBLE_CLICK_MS: '600000' } });

  input.mouseButton(1, true);
  input.mouseButton(1, false);
  input.scroll(0, 60);
  input.key('ShiftLeft', false);

  assert.deepEqual(brief(worker.events), [
    ['leftMouseDown', 1, 0], ['leftMouseUp', 1, 0],
    ['keyDown', 55, FLAGS.command], ['keyUp', 55, 0],
  ]);
  assert.deepEqual(brief(readEvents(mainEvents)), [
    ['keyDown', 56, FLAGS.shift],
    ['leftMouseDown', 1, FLAGS.shift], ['leftMouseUp', 1, FLAGS.shift],
    ['leftMouseDown', 2, FLAGS.shift], ['leftMouseUp', 2, FLAGS.shift],
    ['scrollWheel', -1, FLAGS.shift],
    ['keyUp', 56, 0],
  ]);
});

test('keys and buttons still held are released when the thread ends', async () => {
  const { events } = await record(dir, (input) => {
    input.key('ControlLeft', true);
    input.key('KeyC', true);
    input.mouseButton(3, true);
  });
  assert.deepEqual(brief(events), [
    ['keyDown', 59, FLAGS.control], ['keyDown', 8, FLAGS.control],
    ['rightMouseDown', 1, FLAGS.control],
    ['rightMouseUp', 1, FLAGS.control], ['keyUp', 8, FLAGS.control], ['keyUp', 59, 0],
  ]);
});

test('keys still held are released when the process exits normally', () => {
  const scripts = {
    'the main thread at the end of its work': `
      input.key('KeyZ', true);`,
    'the main thread at process.exit': `
      input.key('KeyZ', true);
      setTimeout(() => process.exit(0), 0);
      setInterval(() => {}, 1000);`,
    'a worker still running at process.exit': `
      const { Worker } = require('node:worker_threads');
      const worker = new Worker(\`
        const input = require(${JSON.stringify(addonPath)});
        input.key('KeyZ', true);
        require('node:worker_threads').parentPort.postMessage('held');
        setInterval(() => {}, 1000);\`, { eval: true });
      worker.on('message', () => process.exit(0));`,
  };
  for (const [label, script] of Object.entries(scripts)) {
    const events = path.join(dir, `exit-${label.replace(/\W+/g, '-')}.jsonl`);
    const child = spawnSync(process.execPath,
      ['-e', `const input = require(${JSON.stringify(addonPath)});${script}`],
      { env: { ...process.env, PELMORA_INPUT_RECORD: events }, encoding: 'utf8', timeout: 60000 });
    assert.equal(child.status, 0, child.stderr);
    assert.deepEqual(brief(readEvents(events)), [['keyDown', 6, 0], ['keyUp', 6, 0]], label);
  }
});
