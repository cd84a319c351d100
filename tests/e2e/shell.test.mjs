// The window shell end to end: the real program under a virtual display against the demo service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import {
  askToClose, chatPageLoads, mainWindowOf, makeHome, notes, startDevServer, startObrin, startPanel, waitFor, windowsOf, xdotool,
} from './lib/harness.mjs';
import { pressKeyInMainWindow } from './lib/user_input.mjs';

// One program run against one demo service, with a desktop panel for its tray (so that closing
// the window hides it), cleaned up when the test ends.
async function launch(t, { serverOptions = {}, args = (server) => [`--server=${server.chatUrl}`], home } = {}) {
  const server = await startDevServer(serverOptions);
  home ??= makeHome();
  const panel = await startPanel();
  const obrin = startObrin(home, args(server));
  t.after(async () => {
    await obrin.stop();
    await panel.stop();
    await server.close();
    home.remove();
  });
  await panel.registered(obrin.pid);
  return { server, home, obrin };
}

const mapped = (obrin) => () => mainWindowOf(obrin.pid)?.mapped;

test('the connection page moves on to the chat page and leaves no way back', async (t) => {
  const { server, obrin } = await launch(t, { args: (s) => [`--server=${s.chatUrl}e2e/history`] });
  const note = await waitFor('the history note', () => notes(server).find((n) => 'length' in n));
  assert.equal(note.length, 1);
  const window = mainWindowOf(obrin.pid);
  assert.ok(window.mapped);
  assert.equal(window.title, 'OBRIN');
});

test('the demo chat page signs in and the page scripts see its token-bearing requests', async (t) => {
  const { server } = await launch(t);
  await waitFor('the chat API read', () =>
    server.requests().find((r) => r.path === '/api/users/@me' && r.headers['x-session-token']),
  );
  assert.equal(chatPageLoads(server).length, 1);
});

test('an unreachable server keeps the connection page until the server comes up', async (t) => {
  // A port that takes connections and drops them at once: the probe fails and we see it fail.
  const refused = [];
  const dropper = net.createServer((socket) => {
    refused.push(Date.now());
    socket.destroy();
  });
  await new Promise((resolve) => dropper.listen(0, '127.0.0.1', resolve));
  const port = dropper.address().port;
  const home = makeHome();
  const obrin = startObrin(home, [`--server=http://127.0.0.1:${port}`]);
  let server = null;
  t.after(async () => {
    await obrin.stop();
    dropper.close();
    await server?.close();
    home.remove();
  });

  await waitFor('the first probe to fail', () => refused.length > 0);
  dropper.close();
  const cameUp = Date.now();
  server = await startDevServer({ chatPort: port });
  // The next probe comes when the 10 s countdown ends.
  await waitFor('the chat page after the server came up', () => chatPageLoads(server).length === 1, {
    timeoutMs: 30000,
  });
  assert.equal(refused.length, 1, 'no probe during the countdown');
  assert.ok(Date.now() - refused[0] >= 9000, 'the page waited for the countdown before probing again');
  assert.ok(Date.now() >= cameUp);
  assert.ok(mainWindowOf(obrin.pid).mapped);
});

test('closing hides the window; a second start shows it again, ends with 0 and keeps the server', async (t) => {
  const { server, obrin, home } = await launch(t);
  await waitFor('the window', mapped(obrin));
  await waitFor('the chat page', () => chatPageLoads(server).length === 1);

  askToClose(mainWindowOf(obrin.pid).id);
  await waitFor('the window hidden', () => mainWindowOf(obrin.pid)?.mapped === false);
  assert.equal(obrin.exitInfo(), null, 'closing does not end the program');

  const other = await startDevServer();
  t.after(() => other.close());
  const second = startObrin(home, [`--server=${other.chatUrl}`, '--autostart']);
  const { code } = await second.exited;
  assert.equal(code, 0);
  await waitFor('the window shown again', mapped(obrin));
  assert.equal(other.requests().length, 0, 'the second start never reached its server');
  assert.equal(chatPageLoads(server).length, 1, 'the chat page was not reloaded');
});

test('--autostart starts with the window hidden while the chat loads', async (t) => {
  const { server, obrin } = await launch(t, { args: (s) => [`--server=${s.chatUrl}`, '--autostart'] });
  await waitFor('the chat page', () => chatPageLoads(server).length === 1);
  const window = mainWindowOf(obrin.pid);
  assert.ok(window, 'the window exists');
  assert.equal(window.mapped, false);
});

test('links to other origins and window.open go to the desktop handler at the user\'s action; data addresses go nowhere', async (t) => {
  const away = 'https://example.org/elsewhere';
  const mail = 'mailto:someone@example.org';
  const data = 'data:text/html,<b>hi</b>';
  const sameHostOtherPort = 'http://127.0.0.1:47899/';
  const query = [data, sameHostOtherPort, away, mail].map((h) => 'href=' + encodeURIComponent(h)).join('&');
  const { server, home, obrin } = await launch(t, { args: (s) => [`--server=${s.chatUrl}e2e/click?${query}`] });
  await waitFor('the links page', () => notes(server).some((n) => n.ready));
  // One key of the user's for each link: each action opens one address. Each address is
  // recorded by a handler process of its own, which may write after the next one's: the next key
  // comes once the address before it is there.
  for (const href of [data, sameHostOtherPort, away, mail]) {
    await pressKeyInMainWindow(obrin.pid);
    await waitFor(`the click on ${href}`, () => notes(server).some((n) => n.clicked === href));
    if (href !== data) await waitFor(`${href} handed out`, () => home.openedUrls().includes(href));
  }
  assert.deepEqual(home.openedUrls(), [sameHostOtherPort, away, mail]);
  assert.equal(notes(server).filter((n) => 'clicked' in n).length, 4, 'the page stayed for every click');
  assert.ok(mainWindowOf(obrin.pid).mapped);

  const popup = 'https://example.org/popup';
  const opener = await launch(t, { args: (s) => [`--server=${s.chatUrl}e2e/open?href=${encodeURIComponent(popup)}`] });
  await waitFor('the window.open page', () => notes(opener.server).some((n) => n.ready));
  await pressKeyInMainWindow(opener.obrin.pid);
  const note = await waitFor('the window.open note', () => notes(opener.server).find((n) => 'opened' in n));
  assert.equal(note.returned, 'null');
  await waitFor('the popup address handed out', () => opener.home.openedUrls().includes(popup));
});

test('a frame of another site loads in place; a scripted move to another site goes to the browser', async (t) => {
  const frameAndMove = (s, go) =>
    [`--server=${s.chatUrl}e2e/frame?src=${encodeURIComponent(s.siteUrl + 'ideas')}&go=${encodeURIComponent(go)}`];

  // The other site answers: the move is refused when its answer shows it is the whole page.
  const answering = await launch(t, { args: (s) => frameAndMove(s, s.siteUrl + 'reviews') });
  const { server, home, obrin } = answering;
  await waitFor('the frame loaded', () => notes(server).find((n) => 'frameLoaded' in n));
  assert.equal(server.requests().filter((r) => r.port === 'site' && r.path === '/ideas').length, 1);
  const reviews = server.siteUrl + 'reviews';
  await pressKeyInMainWindow(obrin.pid);
  await waitFor('the scripted move handed out', () => home.openedUrls().includes(reviews));
  assert.deepEqual(home.openedUrls(), [reviews], 'the frame was not handed out');
  assert.equal(chatPageLoads(server).length, 1, 'the page stayed');
  assert.ok(mainWindowOf(obrin.pid).mapped);

  // The other site is unreachable: the move is decided when it fails, and the page stays.
  const gone = 'http://127.0.0.1:47898/moved';
  const failing = await launch(t, { args: (s) => frameAndMove(s, gone) });
  await waitFor('the frame loaded', () => notes(failing.server).find((n) => 'frameLoaded' in n));
  await pressKeyInMainWindow(failing.obrin.pid);
  await waitFor('the unreachable move handed out', () => failing.home.openedUrls().includes(gone));
  assert.equal(chatPageLoads(failing.server).length, 1, 'the page stayed');
});

test('the page globals carry the server with a trailing slash and the site origin', async (t) => {
  const { server } = await launch(t, {
    serverOptions: { rootPage: 'globals' },
    args: (s) => [`--server=${s.chatUrl.replace(/\/$/, '')}`],
  });
  const note = await waitFor('the globals note', () => notes(server).find((n) => 'server' in n));
  assert.equal(note.server, server.chatUrl);
  assert.ok(note.server.endsWith('/'));
  // The demo program's update address is http://127.0.0.1:47811/download/latest.json.
  assert.equal(note.site, 'http://127.0.0.1:47811');
});

test('the window geometry is written at exit in its file format and applied at the next start', async (t) => {
  const home = makeHome();
  const first = await launch(t, { home });
  await waitFor('the window', mapped(first.obrin));
  const { id } = mainWindowOf(first.obrin.pid);
  xdotool('windowsize', id, '1000', '640');
  xdotool('windowmove', id, '130', '90');
  await waitFor('the window moved and resized', () => {
    const w = mainWindowOf(first.obrin.pid);
    return w.width === 1000 && w.height === 640 && w.x === 130 && w.y === 90;
  });
  askToClose(id);  // a close request refreshes the record too
  await waitFor('the window hidden', () => mainWindowOf(first.obrin.pid)?.mapped === false);
  assert.equal((await first.obrin.stop()).code, 0);

  const file = join(home.configDir, '.window-state.json');
  const text = readFileSync(file, 'utf8');
  assert.equal(
    text,
    JSON.stringify(
      { main: { width: 1000, height: 640, x: 130, y: 90, prev_x: 0, prev_y: 0, maximized: false, visible: true,
                decorated: true, fullscreen: false } },
      null,
      2,
    ).replace(/"prev_x": 0/, `"prev_x": ${JSON.parse(text).main.prev_x}`)
     .replace(/"prev_y": 0/, `"prev_y": ${JSON.parse(text).main.prev_y}`),
  );
  assert.ok(!text.endsWith('\n'));

  const second = startObrin(home, [`--server=${first.server.chatUrl}`]);
  try {
    const restored = await waitFor('the window at its remembered place', () => {
      const w = mainWindowOf(second.pid);
      return w?.mapped && w.width === 1000 && w.height === 640 && w.x === 130 && w.y === 90 && w;
    });
    assert.ok(restored);
  } finally {
    await second.stop();  // before the home goes
  }
});

test('a damaged geometry file gives the default window', async (t) => {
  const home = makeHome();
  mkdirSync(home.configDir, { recursive: true });
  writeFileSync(join(home.configDir, '.window-state.json'), '{"main": {"width": 12');
  const { obrin } = await launch(t, { home });
  const window = await waitFor('the window', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  assert.equal(window.width, 1280);
  assert.equal(window.height, 800);
  assert.equal((await obrin.stop()).code, 0);
  assert.ok(JSON.parse(readFileSync(join(home.configDir, '.window-state.json'), 'utf8')).main);
});

test('an unusable built-in server address ends the start with status 1; the next start is not swallowed', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const started = Date.now();
  const broken = startObrin(home, [], { bin: process.env.OBRIN_BAD_SERVER_BIN });
  const timer = setTimeout(() => broken.child.kill('SIGKILL'), 15000);
  const { code } = await broken.exited;
  clearTimeout(timer);
  const took = Date.now() - started;
  assert.equal(code, 1, broken.output());
  assert.match(broken.output(), /^OBRIN_SERVER_URL/m);
  assert.ok(took < 3000, `ended after ${took} ms`);
  await broken.stop();

  // The failed copy released the instance: the next start in the same home runs on its own.
  const { server, obrin } = await launch(t, { home });
  await waitFor('the chat page of the next start', () => chatPageLoads(server).length === 1);
  assert.ok(mainWindowOf(obrin.pid)?.mapped);
  assert.equal(obrin.exitInfo(), null);
});

test('an unusable --server= falls back silently to the built-in server', async (t) => {
  // The demo program's built-in address is usable; a bad "--server=" falls back to it.
  const home = makeHome();
  const builtin = await startDevServer({ chatPort: 47810, sitePort: 0 }).catch(() => null);
  if (!builtin) return t.skip('port 47810 is taken on this machine');
  const obrin = startObrin(home, ['--server=not a url', '--server=http://127.0.0.1:47899/']);
  t.after(async () => {
    await obrin.stop();
    await builtin.close();
    home.remove();
  });
  await waitFor('the built-in server reached', () => chatPageLoads(builtin).length === 1);
  assert.deepEqual(ownLines(obrin.output()), []);
});

// The program's own lines of output: without the warnings the engine's helper processes print about
// the desktop around them (such as an accessibility bus that has gone away), which are not the
// program's words.
function ownLines(output) {
  return output.split('\n').filter((line) => line !== '' && !/^\*\* \(WebKit\w+:\d+\): WARNING \*\*/.test(line));
}

test('a second start during the start-up of the first shows the window once it exists', async (t) => {
  const server = await startDevServer();
  const home = makeHome();
  // The first copy starts hidden; the second comes as soon as the first holds the instance.
  const first = startObrin(home, [`--server=${server.chatUrl}`, '--autostart']);
  t.after(async () => {
    await first.stop();
    await server.close();
    home.remove();
  });
  const socket = join(home.env.XDG_RUNTIME_DIR, 'chat.obrin.client.socket');
  await waitFor('the first copy to hold the instance', () => existsSync(socket), { everyMs: 5 });
  const second = startObrin(home, [`--server=${server.chatUrl}`]);
  const windowExistedAtHandOver = Boolean(mainWindowOf(first.pid));
  assert.equal((await second.exited).code, 0);
  await waitFor('the window shown', mapped(first));
  t.diagnostic(`the window existed when the second copy came: ${windowExistedAtHandOver}`);
});

test('a second start passes its start-up id on to the window it shows', async (t) => {
  const { server, obrin, home } = await launch(t);
  await waitFor('the chat page', () => chatPageLoads(server).length === 1);
  askToClose(mainWindowOf(obrin.pid).id);
  await waitFor('the window hidden', () => mainWindowOf(obrin.pid)?.mapped === false);

  const id = 'obrin-e2e-launcher-1_TIME4242';
  const second = startObrin(home, [], { env: { DESKTOP_STARTUP_ID: id } });
  assert.equal((await second.exited).code, 0);
  await waitFor('the window shown', mapped(obrin));
  // The time of the user's action in the id becomes the window's user time, which window
  // managers compare to let a window take the focus (on the window or its user-time window).
  const props = (windowId) => execFileSync('xprop', ['-id', windowId], { encoding: 'utf8' });
  const main = props(mainWindowOf(obrin.pid).id);
  const timeWindow = main.match(/_NET_WM_USER_TIME_WINDOW\(WINDOW\): window id # (0x[0-9a-f]+)/)?.[1];
  const times = [main, timeWindow ? props(timeWindow) : ''].join('').match(/_NET_WM_USER_TIME\(CARDINAL\) = \d+/g);
  assert.deepEqual(times, ['_NET_WM_USER_TIME(CARDINAL) = 4242']);
});
