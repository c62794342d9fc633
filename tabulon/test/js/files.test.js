'use strict';
// How tables and blob files are opened: once, read-only, and the file that is
// checked is the file that pxlib reads.
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const os = require('node:os');
const { buildDir, makeFixtures, removeFixtures, readTable } = require('./helpers');

let dir;
before(() => { dir = makeFixtures(); });
after(() => removeFixtures(dir));

// Runs a command to its end, or kills it after `timeout` ms; gives its status and output.
function run(command, args, timeout, env = process.env) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err = (err + d).slice(-2000); });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, out, err });
    });
  });
}

// Swaps the two paths with renameat2(RENAME_EXCHANGE) as fast as it can, for `seconds`.
const swapper = `
import ctypes, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, end = sys.argv[1].encode(), sys.argv[2].encode(), time.time() + float(sys.argv[3])
while time.time() < end:
    if libc.renameat2(-100, a, -100, b, 2) != 0:
        sys.exit('renameat2: errno %d' % ctypes.get_errno())
`;

test('a table swapped with one whose blocks loop, while it is opened, never hangs the host', async () => {
  const seconds = 20;
  const root = fs.mkdtempSync(path.join(dir, 'swap-'));
  const table = path.join(root, 'T.DB');
  const looping = path.join(root, 'L.DB');
  const sound = fs.readFileSync(path.join(dir, 'types.DB'));
  fs.writeFileSync(table, sound);
  // The first block links to itself.
  const loop = Buffer.from(sound);
  const blockSize = loop[0x05] * 1024;
  const first = loop.readUInt16LE(0x0e);
  loop.writeUInt16LE(first, loop.readUInt16LE(0x02) + (first - 1) * blockSize);
  fs.writeFileSync(looping, loop);

  const [swaps, opens] = await Promise.all([
    run('python3', ['-c', swapper, table, looping, String(seconds)], (seconds + 60) * 1000),
    run(process.execPath, [path.join(__dirname, 'swapped-opens.js'), table, String(seconds)], (seconds + 60) * 1000),
  ]);
  assert.deepEqual([swaps.code, swaps.signal], [0, null], swaps.err);
  assert.deepEqual([opens.code, opens.signal], [0, null], `the opening host hung or ended\n${opens.err}`);
  const results = JSON.parse(opens.out.trim().split('\n').pop());
  assert.deepEqual(Object.keys(results).filter((r) => r !== '0' && r !== '-1'), [], opens.out);
});

test('a table and blob file that may be read but not written read as pxlib reads them', async () => {
  // A folder that an unprivileged user may enter, outside the private fixture folder.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tabulon-read-only-'));
  try {
    fs.chmodSync(root, 0o755);
    for (const name of ['types.DB', 'types.MB']) {
      fs.copyFileSync(path.join(dir, name), path.join(root, name));
      fs.chmodSync(path.join(root, name), 0o444);
    }
    // The checkout may lie below a folder that only root may enter: the reader loads copies.
    fs.copyFileSync(path.join(__dirname, 'helpers.js'), path.join(root, 'helpers.js'));
    fs.copyFileSync(path.join(buildDir, 'tabulon.node'), path.join(root, 'tabulon.node'));
    const reader = `const { readTable } = require(${JSON.stringify(path.join(root, 'helpers.js'))});
      process.stdout.write(JSON.stringify(readTable(process.argv[1])));`;
    const node = [process.execPath, '-e', reader, path.join(root, 'types.DB')];
    // root may write any file: read as nobody then.
    const [command, ...args] = process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', ...node] : node;
    const read = await run(command, args, 120000, { ...process.env, NATIVE_BUILD_DIR: root });
    assert.deepEqual([read.code, read.signal], [0, null], read.err);
    assert.equal(read.out.slice(read.out.indexOf('[')), JSON.stringify(readTable(path.join(dir, 'types.DB'))));
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('a folder or a missing path is no blob file, and the error handler says why', async () => {
  const root = fs.mkdtempSync(path.join(dir, 'folder-'));
  const table = path.join(root, 'T.DB');
  const folder = path.join(root, 'T.MB');
  const missing = path.join(root, 'missing.MB');
  fs.copyFileSync(path.join(dir, 'memo.DB'), table);
  fs.mkdirSync(folder);
  // Each step prints its result and the second memo's length (null while no
  // blob file is attached); pxlib's error handler prints its messages on
  // standard output between them.
  const steps = `const { tabulon, openTable } = require(${JSON.stringify(path.join(__dirname, 'helpers.js'))});
    const [table, folder, missing, blob] = process.argv.slice(1);
    const memo = () => tabulon.PX_retrieve_record(doc, 1)[1].value?.length ?? null;
    const doc = openTable(table);
    console.log('opened', memo());
    for (const file of [folder, missing, blob, folder, missing]) console.log('attach', tabulon.PX_set_blob_file(doc, file), memo());`;
  const read = await run(process.execPath, ['-e', steps, table, folder, missing, path.join(dir, 'memo.MB')], 120000);
  assert.deepEqual([read.code, read.signal], [0, null], read.err);
  const lines = read.out.trim().split('\n').filter((line) => !line.startsWith('PXLib: ') || line.includes(' is refused: '));
  assert.deepEqual(lines, [
    `PXLib: Blob file ${folder} is refused: it is a folder`,
    'opened null',
    `PXLib: Blob file ${folder} is refused: it is a folder`,
    'attach -1 null',
    `PXLib: Blob file ${missing} is refused: it cannot be opened: No such file or directory`,
    'attach -1 null',
    'attach 0 800',
    `PXLib: Blob file ${folder} is refused: it is a folder`,
    'attach -1 800',
    `PXLib: Blob file ${missing} is refused: it cannot be opened: No such file or directory`,
    'attach -1 800',
  ]);
});

test('a folder or a named pipe is no table or blob file: refused at once, with the reason', async () => {
  const root = fs.mkdtempSync(path.join(dir, 'not-a-table-'));
  const folder = path.join(root, 'folder.DB');
  const pipe = path.join(root, 'pipe.DB');
  const table = path.join(root, 'T.DB');
  fs.mkdirSync(folder);
  execFileSync('mkfifo', [pipe, path.join(root, 'T.MB')]);
  fs.copyFileSync(path.join(dir, 'memo.DB'), table);
  const steps = `const { tabulon } = require(${JSON.stringify(path.join(__dirname, 'helpers.js'))});
    for (const table of process.argv.slice(1)) console.log('open', tabulon.PX_open_file(tabulon.PX_new(), table));`;
  // Opening a pipe for reading would wait for a writer that never comes.
  const read = await run(process.execPath, ['-e', steps, folder, pipe, table], 60000);
  assert.deepEqual([read.code, read.signal], [0, null], read.err);
  assert.deepEqual(read.out.trim().split('\n'), [
    `PXLib: Paradox table ${folder} is refused: it is a folder`,
    'open -1',
    `PXLib: Paradox table ${pipe} is refused: it is not a regular file`,
    'open -1',
    `PXLib: Blob file ${path.join(root, 'T.MB')} is refused: it is not a regular file`,
    'open 0',
  ]);
});
