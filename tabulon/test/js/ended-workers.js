'use strict';
// Starts Workers that read one table over and over and ends each of them
// while it reads, then prints "alive": run by workers.test.js in a process of
// its own, so that an add-on that ends the process shows as its exit status.
//   node ended-workers.js <table> <workers>
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { tabulon, readRecords } = require('./helpers');

if (isMainThread) {
  const [table, count] = [process.argv[2], Number(process.argv[3])];
  const endOne = () => new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: table });
    worker.once('error', reject);
    worker.once('exit', resolve);
    worker.once('message', () => setTimeout(() => worker.terminate(), 20));
  });
  (async () => {
    for (let i = 0; i < count; i++) await endOne();
    process.stdout.write('alive\n');
  })();
} else {
  const doc = tabulon.PX_new();
  tabulon.PX_open_file(doc, workerData);
  parentPort.postMessage('reading');
  for (;;) readRecords(doc);
}
