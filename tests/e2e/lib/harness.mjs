// What the end-to-end tests share: a private home for each run of the program, the program
// itself, the demo service, and the outside views of the program (its X11 windows, the URLs it
// handed to the desktop, its files).
import { spawn as spawnChild, execFileSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach } from 'node:test';
import { startDevServer } from '../../../tools/devserver/server.mjs';

export { startDevServer };

const OBRIN_BIN = process.env.OBRIN_BIN;
const X11_TOOL = process.env.OBRIN_E2E_X11;
if (!OBRIN_BIN || !X11_TOOL || !process.env.DISPLAY) throw new Error('run these tests through tests/e2e/run');

// The demo program's built-in addresses (tools/devserver/chat.env and src/startup/CMakeLists.txt).
export const DEMO_CHAT_PORT = 47810;
export const DEMO_SITE_PORT = 47811;

// Every process a test starts through this kit runs in a process group of its own (with what it
// starts in turn), and no group outlives its test: the groups still there when the next test
// begins (after this test's own clean-up hooks) are killed, and so are all of them when the test
// file's process exits, whatever ended it. Subtests share their test's processes.
const groups = new Set();
let testsRunning = 0;

function endGroups() {
  for (const pid of groups) {
    for (const descendant of descendantsOf(pid)) signal(descendant, 'SIGKILL');
    signal(-pid, 'SIGKILL');
  }
  groups.clear();
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // gone already
  }
}

beforeEach(() => {
  if (testsRunning++ === 0) endGroups();
});
afterEach(() => {
  testsRunning = Math.max(0, testsRunning - 1);
});
process.on('exit', endGroups);

// child_process.spawn, in a group of the kit's.
export function spawn(bin, args, options = {}) {
  const child = spawnChild(bin, args, { ...options, detached: true });
  if (child.pid) groups.add(child.pid);
  return child;
}

// Polls a condition until it holds or the deadline passes; answers its last truthy value.
export async function waitFor(what, condition, { timeoutMs = 20000, everyMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await condition();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

// A fresh home with XDG folders, a runtime folder, and a desktop URL handler that records
// every address it is given in <root>/opened-urls.txt instead of opening a browser.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'obrin-e2e-'));
  const dirs = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'home/.config'),
    XDG_DATA_HOME: join(root, 'home/.local/share'),
    XDG_CACHE_HOME: join(root, 'home/.cache'),
    XDG_STATE_HOME: join(root, 'home/.local/state'),
    XDG_RUNTIME_DIR: join(root, 'run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);

  const opened = join(root, 'opened-urls.txt');
  const recorder = join(root, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  const apps = join(dirs.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'obrin-test-browser.desktop'),
    '[Desktop Entry]\nType=Application\nName=Recorder\n' +
      `Exec=${recorder} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  writeFileSync(
    join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}=obrin-test-browser.desktop\n`).join(''),
  );

  return {
    root,
    // The system's autostart folders are the test's own too.
    env: { ...dirs, XDG_DATA_DIRS: '/usr/local/share:/usr/share', XDG_CONFIG_DIRS: join(root, 'etc/xdg') },
    configDir: join(dirs.XDG_CONFIG_HOME, 'chat.obrin.client'),
    openedUrls: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    // The web view's helper processes may still be writing their profile for a moment after the
    // program ended.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  };
}

// Starts the program in a home; answers a handle that tells its exit and its output.
// bin: another build of the program; env: variables beside the home's.
export function startObrin(home, args = [], { bin = OBRIN_BIN, env = {} } = {}) {
  const child = spawn(bin, args, {
    env: { ...process.env, ...home.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let exitInfo = null;
  exited.then((info) => (exitInfo = info));
  return {
    child,
    pid: child.pid,
    exited,
    exitInfo: () => exitInfo,
    output: () => output,
    // Asks the program to end as the desktop session would, and waits for it.
    // Also waits for the web view's helper processes, which may still write to the home for a
    // moment after the program itself has gone.
    async stop() {
      const helpers = childrenOf(child.pid);
      if (!exitInfo) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      await waitFor('the web view helpers to end', () => helpers.every((pid) => !isRunning(pid)), {
        timeoutMs: 10000,
      }).catch(() => helpers.forEach((pid) => isRunning(pid) && process.kill(pid, 'SIGKILL')));
      return exited;
    },
  };
}

// Every process below pid, by the parent links in /proc.
function descendantsOf(pid) {
  const found = [];
  for (let parents = [pid]; parents.length; ) {
    const children = childrenOf(parents.pop());
    found.push(...children);
    parents.push(...children);
  }
  return found;
}

// The engine's web processes among the program's children.
export function webProcessesOf(pid) {
  return childrenOf(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

// Process ids whose parent is pid (read from /proc).
export function childrenOf(pid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// A "game": a copy of sleep installed in a Steam library with its manifest beside it.
export function startGame(root, folder, name) {
  const steamapps = join(root, 'games/steamapps');
  const dir = join(steamapps, 'common', folder);
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(steamapps, 'appmanifest_4242.acf'),
    `"AppState"\n{\n\t"appid"\t\t"4242"\n\t"name"\t\t"${name}"\n\t"installdir"\t\t"${folder}"\n}\n`,
  );
  const program = join(dir, 'game.bin');
  copyFileSync('/bin/sleep', program);
  const child = spawn(program, ['600'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { stop: () => (child.kill('SIGKILL'), exited) };
}

// A desktop panel on the test's session bus (tests/e2e/panel_tool.cpp): it owns the status-item
// watcher, hears the items' registrations and makes a panel's calls. registered(pid) resolves with
// the item's service of that program; command(text) with the tool's JSON answer.
// launcher holds the launcher counts it heard on the bus, as a dock does ({sender, path, app, count,
// "count-visible"}), in order.
export async function startPanel() {
  const registrations = [];
  const launcher = [];
  const tool = await startBusTool(process.env.OBRIN_E2E_PANEL, 'the panel', (message) => {
    if ('launcher' in message) {
      launcher.push(message.launcher);
      return true;
    }
    if (!('registered' in message)) return false;
    registrations.push(message.registered);
    return true;
  });
  return {
    registrations,
    launcher,
    // The registration of the program with that process id; later commands go to its item.
    async registered(pid) {
      const service = await waitFor('the item registered with the panel', () =>
        registrations.findLast((name) => name === `org.kde.StatusNotifierItem-${pid}-1`),
      );
      await this.command(`use ${service}`);
      return service;
    },
    command: tool.command,
    stop: tool.stop,
  };
}

// Starts a bus tool of the end-to-end tests (tests/e2e/bus_tool.h) and waits until it owns its
// name. report(message) takes the lines it reports by itself (true when taken); the other lines
// answer command(text), in order.
export async function startBusTool(bin, what, report, args = []) {
  const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  let ready = false;
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if ('ready' in message) ready = true;
    else if (!report(message)) waiting.shift()?.(message);
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(`${what} to own its name`, () => ready || child.exitCode !== null);
  if (!ready) throw new Error(`${what} did not start`);
  return {
    command(text) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(text + '\n');
      });
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

// The program's top-level windows: [{id, mapped, x, y, width, height, title}]; with
// { popups: true }, its open pop-up windows (menus) instead.
export function windowsOf(pid, { popups = false } = {}) {
  const text = execFileSync(X11_TOOL, [popups ? 'popups' : 'windows', String(pid)], { encoding: 'utf8', timeout: 5000 });
  return text
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [id, mapped, x, y, width, height, ...title] = line.split(' ');
      return { id, mapped: mapped === '1', x: +x, y: +y, width: +width, height: +height, title: title.join(' ') };
    });
}

// GTK also gives the program a small unmapped leader window with the same title; the main window
// is the larger one.
export function mainWindowOf(pid) {
  return windowsOf(pid)
    .filter((w) => w.title === 'OBRIN')
    .sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

export function askToClose(windowId) {
  execFileSync(X11_TOOL, ['close', windowId], { timeout: 5000 });
}

// Whether the window asks for the user's attention (its urgency hint).
export function isUrgent(windowId) {
  return execFileSync(X11_TOOL, ['urgent', windowId], { encoding: 'utf8', timeout: 5000 }).trim() === '1';
}

// Takes the keyboard focus from every window, as going to another program does.
export function unfocusAll() {
  execFileSync(X11_TOOL, ['unfocus', '-'], { timeout: 5000 });
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 5000 });
}

// The notes that fixture pages posted to the demo service.
export function notes(server) {
  return server
    .requests()
    .filter((r) => r.path === '/__devserver/note')
    .map((r) => JSON.parse(r.body));
}

// Document loads of the chat client ("/" fetched as a page, not by the connection page's probe).
export function chatPageLoads(server) {
  return server.requests().filter((r) => r.port === 'chat' && r.headers['sec-fetch-dest'] === 'document');
}

// The desktop's notification service on the test's session bus (tests/e2e/notify_tool.cpp):
// `calls` holds what the program asked of it ({notify: {...}} and {close: ID}) in order, `asked`
// each answer it gave to GetCapabilities; command(text) clicks or dismisses a notification and
// resolves with the tool's answer. capabilities: what it announces instead of "actions", "body".
export async function startNotifier({ capabilities } = {}) {
  const calls = [];
  const asked = [];
  const args = capabilities ? [`--capabilities=${capabilities.join(',')}`] : [];
  const tool = await startBusTool(process.env.OBRIN_E2E_NOTIFY, 'the notification service', (message) => {
    if ('capabilities' in message) return asked.push(message.capabilities), true;
    if (!('notify' in message || 'close' in message)) return false;
    calls.push(message);
    return true;
  }, args);
  return {
    calls,
    asked,
    notifications: () => calls.filter((c) => 'notify' in c).map((c) => c.notify),
    command: tool.command,
    stop: tool.stop,
  };
}
