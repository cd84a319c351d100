// The main roads against a real, full-size chat web client and its server (tests/e2e/lib/
// real_client.mjs), beside the demo page: what such a client does (a service worker, websockets,
// its own storage, a large bundle) in the program's window, with the desktop around it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  askToClose, mainWindowOf, makeHome, spawn, startNotifier, startObrin, startPanel, waitFor, webProcessesOf, xdotool,
} from './lib/harness.mjs';
import { PASSWORD, USER, realClientInstalled, startRealClient } from './lib/real_client.mjs';

const skip = realClientInstalled() ? false : 'the real chat client is not installed: run scripts/setup';

// The program on the real client with a panel and a notification service on the bus, signed in
// through the client's own sign-in form; everything cleaned up when the test ends.
async function launch(t, options = {}) {
  const home = makeHome();
  // The desktop's download folder, as its user folders name it.
  const downloads = join(home.env.HOME, 'Загрузки');
  mkdirSync(downloads);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n');
  let chat, panel, notifier, obrin;
  t.after(async () => {
    await obrin?.stop();
    await notifier?.stop();
    await panel?.stop();
    await chat?.close();
    home.remove();
  });
  chat = await startRealClient({ root: join(home.root, 'chat'), spawn, waitFor, ...options.client });
  panel = await startPanel();
  notifier = await startNotifier({ capabilities: options.capabilities });
  obrin = startObrin(home, [`--server=${chat.chatUrl}`]);
  await panel.registered(obrin.pid);
  return { home, downloads, chat, panel, notifier, obrin };
}

// The client's sign-in form focuses its user name; the user types as anyone would.
async function signIn({ chat, obrin }) {
  await waitFor('the client page requested', () => chat.pageLoads().length > 0, { timeoutMs: 30000 });
  await waitFor('the client connected its websocket', () => chat.upgrades().length > 0, { timeoutMs: 30000 });
  const window = await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  // The client's server asks the page to sign in; the form is drawn then. Typing that went
  // nowhere (the form not yet focused) is typed again.
  await waitFor('the sign-in asked for', () => chat.events().some((e) => e.name === 'auth:start'), { timeoutMs: 30000 });
  await waitFor('signed in', () => {
    if (chat.signedIn()) return true;
    xdotool('windowfocus', '--sync', window.id);
    xdotool('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
    xdotool('type', '--delay', '20', USER);
    xdotool('key', 'Tab');
    xdotool('type', '--delay', '20', PASSWORD);
    xdotool('key', 'Return');
    return false;
  }, { timeoutMs: 60000, everyMs: 3000 });
  return window;
}

const tooltip = async (panel) => (await panel.command('props')).ToolTip[2];

test('the real client starts in the window: its page, its service worker, its websocket, signed in', { skip }, async (t) => {
  const run = await launch(t);
  await signIn(run);
  const { chat } = run;
  assert.ok(chat.requests().some((r) => r.path === '/service-worker.js'), 'the client registered its service worker');
  assert.ok(chat.upgrades().every((r) => r.path.startsWith('/socket.io/')));
  const peer = await chat.participant('peer');
  assert.ok(await peer.seesUser(USER), 'the user is in the channel');
  // What is said in the channel reaches the page over its websocket.
  const before = chat.events().length;
  peer.say('всем привет');
  await waitFor('the message sent to the page', () => chat.events().slice(before).some((e) => e.name === 'msg'));
  assert.equal(run.obrin.exitInfo(), null);
});

// The client shows its notifications from its service worker, which the engine would deliver
// itself (its own English button, no count, no click back to the window); they go the program's
// road instead: its "Открыть", the text escaped for a service that reads markup, the tray's mark.
test('a mention while the window is hidden reaches the desktop and the tray; showing the window clears the mark', { skip }, async (t) => {
  const run = await launch(t, { capabilities: ['actions', 'body', 'body-markup'] });
  const { chat, panel, notifier, obrin } = run;
  const window = await signIn(run);
  const peer = await chat.participant('peer');
  // The client has set up the channel once the user is shown in it.
  await waitFor('the user in the channel', () => peer.seesUser(USER));
  askToClose(window.id);
  await waitFor('the window hidden', () => mainWindowOf(obrin.pid)?.mapped === false);
  assert.equal(await tooltip(panel), 'OBRIN');

  peer.say(`${USER}: привет, <b>ты</b> тут?`);
  const shown = await waitFor('the notification on the desktop', () =>
    notifier.notifications().find((n) => n.body.includes('привет,')),
    { timeoutMs: 30000 },
  );
  assert.match(shown.summary, /peer/);
  assert.equal(shown.app_name, 'OBRIN');
  assert.deepEqual(shown.actions, ['default', 'Открыть'], "the program's own notification");
  assert.match(shown.body, /привет, &lt;b&gt;ты&lt;\/b&gt; тут\?/, 'the text is escaped for a service that reads markup');
  assert.equal(notifier.notifications().length, 1, 'the engine showed none of its own');
  await waitFor('the mark on the tray', async () => (await tooltip(panel)) === 'OBRIN — 1 новое уведомление');

  assert.deepEqual(await panel.command('activate'), { ok: true });
  await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped);
  xdotool('windowfocus', '--sync', mainWindowOf(obrin.pid).id);
  await waitFor('the mark cleared', async () => (await tooltip(panel)) === 'OBRIN');
});

// The client shows a file sent in the channel as a link that opens in a new tab: a click saves
// it into the download folder, as a browser's new tab would, never over the first copy.
test('a file sent in the channel is saved by a click, a second time beside the first; both told on the desktop', { skip }, async (t) => {
  const run = await launch(t, { client: { fileLinks: true } });
  const { chat, downloads, notifier, obrin } = run;
  const window = await signIn(run);
  const peer = await chat.participant('peer');
  await waitFor('the user in the channel', () => peer.seesUser(USER));
  const bytes = Buffer.from([0x25, 0xff, 0x00, 0xfe, 0x01, 0x80, 0x7f, 0xc3, 0x28, 0x00]);
  const link = chat.offerFile('отчёт за год.bin', bytes);
  const before = chat.events().length;
  peer.say(`вот файл: ${link}`);
  await waitFor('the message sent to the page', () => chat.events().slice(before).some((e) => e.name === 'msg'));

  const files = () => readdirSync(downloads).sort();
  const click = () => xdotool('mousemove', '--window', window.id, '640', '400', 'click', '1');
  // The client opens on the network's own window: the user goes to the channel in its side bar
  // (its first entry under the network), then clicks the link.
  const openChannel = () => xdotool('mousemove', '--window', window.id, '45', '153', 'click', '1');
  await waitFor('the first copy saved', () => {
    if (files().includes('отчёт за год.bin')) return true;
    if (files().length === 0) openChannel(), click(); // the link may not be drawn yet
    return false;
  }, { timeoutMs: 30000, everyMs: 2000 });
  click();
  await waitFor('the second copy saved', () => files().includes('отчёт за год (1).bin'), { timeoutMs: 30000 });
  assert.deepEqual(files(), ['отчёт за год (1).bin', 'отчёт за год.bin'], 'nothing else, no temporary file left');
  assert.deepEqual(readFileSync(join(downloads, 'отчёт за год.bin')), bytes);
  assert.deepEqual(readFileSync(join(downloads, 'отчёт за год (1).bin')), bytes);
  const saved = await waitFor('both told to the user', () => {
    const found = notifier.notifications().filter((n) => n.summary.startsWith('Файл сохранён'));
    return found.length === 2 && found;
  });
  assert.deepEqual(saved.map((n) => n.summary), ['Файл сохранён: отчёт за год.bin', 'Файл сохранён: отчёт за год (1).bin']);
  assert.equal(saved[0].body, downloads);
  assert.deepEqual(run.home.openedUrls(), [], 'nothing went to the browser');

  // A file the client shows as a page (its text, in a browser's tab) is the browser's to show.
  const note = chat.offerFile('заметка.txt', 'просто текст\n');
  const told = chat.events().length;
  peer.say(`и ещё: ${note}`);
  await waitFor('the second message sent to the page', () => chat.events().slice(told).some((e) => e.name === 'msg'));
  await waitFor('the page handed to the browser', () => {
    if (run.home.openedUrls().includes(note)) return true;
    click(); // the newest link lies over the first once it is drawn; each click is one more action
    return false;
  }, { timeoutMs: 30000, everyMs: 2000 });
  assert.deepEqual(files(), ['отчёт за год (1).bin', 'отчёт за год.bin'], 'the page was not saved');
  assert.equal(obrin.exitInfo(), null);
});

test('the real client comes back after its web process is killed: its page, its websocket, its session', { skip }, async (t) => {
  const run = await launch(t);
  await signIn(run);
  const { chat, obrin } = run;
  const loads = chat.pageLoads().length;
  const sockets = chat.upgrades().length;
  const killed = webProcessesOf(obrin.pid);
  assert.ok(killed.length > 0, 'the page has a web process');
  for (const pid of killed) process.kill(pid, 'SIGKILL');

  // Back through the connection page: the client's page is asked for again and connects again,
  // signed in by the session it kept, with no hand.
  await waitFor('the client page requested again', () => chat.pageLoads().length > loads, { timeoutMs: 60000 });
  await waitFor('the client connected again', () => chat.upgrades().length > sockets, { timeoutMs: 60000 });
  const peer = await chat.participant('peer');
  const before = chat.events().length;
  await waitFor('a message said in the channel reaching the page again', () => {
    peer.say('снова здесь');
    return chat.events().slice(before).some((e) => e.name === 'msg');
  }, { timeoutMs: 60000, everyMs: 3000 });
  assert.equal(obrin.exitInfo(), null);
});
