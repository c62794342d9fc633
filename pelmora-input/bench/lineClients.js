'use strict';
// Clients that report each line typed into them, for the benchmarks: the
// project's probe, xterm reading its terminal, and the tests' real applications
// (a GTK 3 text view, a Qt 5 text edit, a Chromium textarea, a Swing text area
// and a Tk text widget), each focused on a private Xvfb. `readLine()` resolves
// with the text of the next line once the client has handled its line ending.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { setTimeout: sleep } = require('node:timers/promises');
const { startProbe } = require('../test/js/xserver');
const { textClients } = require('../test/js/textClients');

const python = '/usr/bin/python3';

// Lines of a file that another process appends to.
function fileLines(file) {
  let taken = 0;
  return async () => {
    for (;;) {
      const lines = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').slice(0, -1) : [];
      if (lines.length > taken) return JSON.parse(lines[taken++]);
      await sleep(5);
    }
  };
}

const clients = {
  probe: async (display) => {
    const probe = await startProbe(display);
    return {
      readLine: async () => {
        let text = '';
        for (;;) {
          const press = await probe.next((e) => e.event === 'keyPress' && !/^(Shift|Caps_Lock)/.test(e.keysym));
          if (press.keysym === 'Return' || press.keysym === 'Linefeed') return text;
          text += press.text;
        }
      },
      stop: () => probe.stop(),
    };
  },
  xterm: async (display) => {
    const report = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-lines-')), 'report');
    const child = spawn('xterm', ['-u8', '-geometry', '120x40+0+0', '-e', python, path.join(__dirname, 'clients', 'tty_lines.py'), report],
      { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    const readLine = fileLines(report);
    await readLine();
    execFileSync('xdotool', ['search', '--sync', '--class', 'xterm', 'windowfocus', '--sync'], { env: { ...process.env, DISPLAY: display } });
    return { readLine, stop: () => child.kill() };
  },
  // The real applications of the tests.
  ...Object.fromEntries(Object.entries(textClients).map(([name, start]) => [name, async (display) => {
    const client = await start(display, { windowManager: false });
    return { readLine: client.nextText, stop: client.stop };
  }])),
};

module.exports = { clients };
