'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir, loadAddon, runJob } = require('./helpers/addon');
const { startPeer } = require('./helpers/peers');

const { dcmtk, workDir } = loadAddon();

// In the order they are set on the exports object.
const EXPORTS = ['echoScu', 'findScu', 'getScu', 'moveScu', 'storeScu', 'startScp', 'shutdownScu', 'parseFile', 'recompress'];

test('exports the job functions, unnamed, in order', () => {
  assert.deepEqual(Object.keys(dcmtk), EXPORTS);
  for (const name of EXPORTS) {
    assert.equal(typeof dcmtk[name], 'function');
    assert.equal(dcmtk[name].name, '');
  }
});

test('bad arguments throw at the call and never call back', async () => {
  let called = false;
  const callback = () => { called = true; };
  for (const name of EXPORTS) {
    const fn = dcmtk[name];
    assert.throws(() => fn(), { name: 'TypeError', message: 'A string was expected' });
    assert.throws(() => fn(5, callback), { name: 'TypeError' });
    assert.throws(() => fn(5, 6), { name: 'TypeError' });
    assert.throws(() => fn('{}'), (e) => e.constructor === Error);
    assert.throws(() => fn('{}', {}), (e) => e.constructor === Error);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(called, false);
});

test('a request that is not JSON ends with one Error and no text', async () => {
  const calls = [];
  const result = dcmtk.echoScu('not json', function (value) { calls.push({ value, self: this }); });
  assert.equal(result, undefined);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(calls.length, 1);
  assert.ok(calls[0].value instanceof Error);
  assert.match(calls[0].value.message, /parse error/);
  assert.equal(typeof calls[0].self, 'object');
});

test('a third argument changes nothing', async () => {
  const text = await new Promise((resolve) => {
    dcmtk.echoScu('{}', resolve, 'extra');
  });
  assert.equal(text, '{"code":2,"container":null,"message":"Source not set","status":"failure"}');
});

test('toolkit log lines go to dicom.log in the working folder, not to the console', async () => {
  const peer = await startPeer('storescp', (port) => [String(port)]);
  const port = peer.port;
  const script = `
    const dcmtk = require(${JSON.stringify(path.join(buildDir, 'dcmtk.node'))});
    dcmtk.echoScu(JSON.stringify({ verbose: true,
      source: { aet: 'A', ip: '127.0.0.1', port: 1 },
      target: { aet: 'B', ip: '127.0.0.1', port: ${port} } }), (t) => {});`;
  const dir = fs.mkdtempSync(path.join(workDir, 'log-'));
  const child = spawnSync(process.execPath, ['-e', script], { cwd: dir, encoding: 'utf8' });
  await peer.stop();
  assert.equal(child.status, 0);
  assert.equal(child.stdout + child.stderr, '');
  const lines = fs.readFileSync(path.join(dir, 'dicom.log'), 'utf8').trimEnd().split('\n');
  assert.ok(lines.length > 0);
  for (const line of lines)
    assert.match(line, /^(TRACE|DEBUG|INFO |WARN |ERROR|FATAL) \[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d:\d{3}\]: /);
});
