'use strict';
// Real applications with a focused text field, as clients of the tests: a GTK 3
// text view, a Qt 5 text edit, a Chromium page with a textarea, a Swing text area
// and a Tk text widget, each on an X display. Each reports every line typed into
// it once it has handled the line ending; `nextText()` resolves with the next line.
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFile } = require('node:child_process');
const { once } = require('node:events');
const { withTimeout } = require('./xserver');

const clientsDir = path.join(__dirname, '..', 'clients');
const python = '/usr/bin/python3';
const STARTUP_MS = 60000;

// Ends the child, or with `group` its whole process group, also when the suite
// ends without reaching its own clean-up.
function stopAtExit(child, { group = false } = {}) {
  const stop = () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    try {
      process.kill(group ? -child.pid : child.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
  };
  process.on('exit', stop);
  child.once('exit', () => process.off('exit', stop));
  return stop;
}

// Lines in order, each taken once.
function lineQueue() {
  const lines = [];
  const waiting = [];
  return {
    push(line) {
      if (waiting.length) waiting.shift()(line);
      else lines.push(line);
    },
    next() {
      return lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => { waiting.push(resolve); });
    },
  };
}

// A toolkit's test client that prints "ready", then one JSON string per line.
async function startPrinting(command, program, display, env) {
  const child = spawn(command, [path.join(clientsDir, program)], {
    env: { ...process.env, DISPLAY: display, NO_AT_BRIDGE: '1', ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const stop = stopAtExit(child);
  const lines = lineQueue();
  readline.createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  const ended = once(child, 'exit').then(() => { throw new Error(`${program} ended`); });
  ended.catch(() => {});
  const first = await withTimeout(Promise.race([lines.next(), ended]), STARTUP_MS, program);
  if (first !== 'ready') throw new Error(`${program} said ${first}`);
  return { nextText: async () => JSON.parse(await Promise.race([lines.next(), ended])), stop };
}

// Chromium's window is focused by the window manager, or else by xdotool.
async function startChromium(display, { windowManager }) {
  const page = fs.readFileSync(path.join(clientsDir, 'textarea.html'));
  const reports = new Map();
  let expected = 0;
  const lines = lineQueue();
  const states = lineQueue();
  // Reports may arrive out of order: each is numbered by the page.
  const take = ({ number, ...report }) => {
    reports.set(number, report);
    for (let next = reports.get(expected); next; next = reports.get(expected)) {
      reports.delete(expected++);
      if ('line' in next) lines.push(next.line);
      else states.push(next.loaded ? 'loaded' : 'ready');
    }
  };
  const server = http.createServer((request, response) => {
    if (request.method === 'GET') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
      return;
    }
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      take(JSON.parse(body));
      response.writeHead(204).end();
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmora-chromium-'));
  const child = spawn('chromium', [
    '--no-sandbox', '--ozone-platform=x11', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    '--password-store=basic', `--user-data-dir=${profile}`, `--app=http://127.0.0.1:${server.address().port}/`,
  ], {
    env: { ...process.env, DISPLAY: display, GTK_IM_MODULE: 'gtk-im-context-simple' }, stdio: 'ignore', detached: true,
  });
  // Chromium's helper processes write into the profile until they end with the group.
  const stopChild = stopAtExit(child, { group: true });
  child.on('exit', () => fs.rm(profile, { recursive: true, force: true, maxRetries: 10 }, () => {}));
  const stop = () => {
    stopChild();
    server.close();
  };
  try {
    await withTimeout(states.next(), STARTUP_MS, 'the page');
    if (!windowManager) {
      await new Promise((resolve, reject) => {
        execFile('xdotool', ['search', '--sync', '--onlyvisible', '--class', 'chromium', 'windowfocus', '--sync'],
          { env: { ...process.env, DISPLAY: display }, timeout: STARTUP_MS },
          (error) => (error ? reject(error) : resolve()));
      });
    }
    await withTimeout(states.next(), STARTUP_MS, 'the focus on the page');
  } catch (error) {
    stop();
    throw error;
  }
  return { nextText: () => lines.next(), stop };
}

const textClients = {
  'GTK text view': (display) => startPrinting(python, 'gtk_text_view.py', display, { GTK_IM_MODULE: 'gtk-im-context-simple' }),
  'Qt text edit': (display) => startPrinting(python, 'qt_text_edit.py', display, { QT_QPA_PLATFORM: 'xcb' }),
  'Chromium textarea': startChromium,
  // Swing and Tk answer no pings: typeText's time model covers them.
  'Swing text area': (display) => startPrinting('java', 'SwingTextArea.java', display, {}),
  'Tk text widget': (display) => startPrinting(python, 'tk_text.py', display, {}),
};

// Starts the client named `name` on `display`; `windowManager` tells that one runs there.
function startTextClient(name, display, { windowManager = false } = {}) {
  return textClients[name](display, { windowManager });
}

module.exports = { textClients, startTextClient };
