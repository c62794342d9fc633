'use strict';
// A host killed while an instance waits for its final name leaves the temporary file
// behind; the next server on that storage folder removes it when it starts, and
// nothing else: not a link, a folder or a file of another name, nor anything outside
// the study folders.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('./helpers/addon');
const { startServer, run } = require('./helpers/server');
const { strace, killTraced } = require('./helpers/traced');
const { newUid, writeInstance } = require('./helpers/fixtures');

const { workDir } = loadAddon();
const CLIENT = { aet: 'CLIENT', ip: '127.0.0.1', port: 1 };
const SUFFIX = '.0123456789abcdef.tmp';

const modes = [
  { name: 'store-only', request: { storeOnly: true, writeFile: true } },
  { name: 'Query/Retrieve', request: { peers: [CLIENT] } },
];

const temporaryNames = (folder) =>
  (fs.existsSync(folder) ? fs.readdirSync(folder) : []).filter((f) => f.endsWith('.tmp'));

async function untilFound(find) {
  for (let waited = 0; waited < 30000; waited += 20) {
    const found = find();
    if (found.length > 0) return found;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('nothing found');
}

for (const mode of modes) {
  test(`${mode.name}: a server removes the temporary files a killed host left`, async () => {
    const files = fs.mkdtempSync(path.join(workDir, 'files-'));
    const storage = fs.mkdtempSync(path.join(workDir, 'storage-'));
    const outside = fs.mkdtempSync(path.join(workDir, 'outside-'));
    const study = newUid();
    const studyFolder = path.join(storage, study);
    const killed = writeInstance(path.join(files, 'killed.dcm'), { studyUid: study });
    const next = writeInstance(path.join(files, 'next.dcm'), { studyUid: study });
    const request = { storagePath: storage, ...mode.request };
    const storescu = (port, file) => run('storescu', ['-v', '-aet', 'CLIENT', '-aec', 'SCP', '127.0.0.1', String(port), file]);

    // Renames are held up, so the host dies with the instance still under its temporary name.
    const server = await startServer(request, { prefix: strace(path.join(files, 'trace'), ['rename'], { delay: 60 }) });
    const storing = storescu(server.port, killed.file);
    const [leftover] = await untilFound(() => temporaryNames(studyFolder));
    await killTraced(server);
    await storing;

    const outsideFile = path.join(outside, `.outside${SUFFIX}`);
    fs.writeFileSync(outsideFile, 'kept');
    const others = [
      [path.join(studyFolder, `.link${SUFFIX}`), (f) => fs.symlinkSync(outsideFile, f)],
      [path.join(studyFolder, `.folder${SUFFIX}`), (f) => fs.mkdirSync(f)],
      [path.join(studyFolder, '.other.tmp'), (f) => fs.writeFileSync(f, 'kept')],
      [path.join(storage, `.top${SUFFIX}`), (f) => fs.writeFileSync(f, 'kept')],
      [path.join(storage, 'notes', `.note${SUFFIX}`), (f) => {
        fs.mkdirSync(path.dirname(f));
        fs.writeFileSync(f, 'kept');
      }],
      [path.join(storage, '1.2.3'), (f) => fs.symlinkSync(outside, f)],
    ];
    for (const [file, make] of others) make(file);

    const restarted = await startServer(request);
    try {
      // Served only once the start is over.
      assert.match((await storescu(restarted.port, next.file)).stderr, /Received Store Response \(Success\)/);
    } finally {
      await restarted.stop();
    }
    assert.ok(!fs.existsSync(path.join(studyFolder, leftover)), leftover);
    for (const [file] of [...others, [outsideFile]]) assert.ok(fs.lstatSync(file, { throwIfNoEntry: false }), file);
  });
}
