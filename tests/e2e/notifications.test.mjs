// What the chat page's notifications put on the desktop: plain text whatever the service reads,
// a flood folded into one, and the web profile kept from other users.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
  chatPageLoads, mainWindowOf, makeHome, notes, spawn, startDevServer, startNotifier, startObrin, startPanel, waitFor,
  xdotool,
} from './lib/harness.mjs';

// Another person's message as a hostile sender writes it: tags that a markup-reading service
// would draw, a link to a local file, an entity, quotes.
const HOSTILE = `<span font="40" color="red">БОЛЬШОЙ</span> <b>жирный</b> & <a href="file:///etc/passwd">ссылка</a> "да" 'нет' &amp; 1 < 2 > 0`;
const HOSTILE_TITLE = 'Иван <b>Петров</b> & Co';

// The text as markup that reads as the same text.
const asMarkup = (text) => text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;')
  .replaceAll('"', '&quot;').replaceAll("'", '&#39;');

const page = (query) => `e2e/notifications?${new URLSearchParams(query)}`;

// One program run on the fixture page with a panel (so that the window may hide in the tray) and,
// unless told otherwise, the test notification service; all ended when the test ends.
async function launch(t, query, { args = [], capabilities, notifier = true } = {}) {
  const server = await startDevServer();
  const home = makeHome();
  const panel = await startPanel();
  const service = notifier ? await startNotifier({ capabilities }) : null;
  const obrin = startObrin(home, [`--server=${server.chatUrl}${page(query)}`, ...args]);
  t.after(async () => {
    await obrin.stop();
    await service?.stop();
    await panel.stop();
    await server.close();
    home.remove();
  });
  await panel.registered(obrin.pid);
  return { server, home, obrin, panel, notifier: service };
}

const shownNotes = (server) => notes(server).filter((n) => 'shown' in n);

test('a service that reads the body as markup gets it escaped: the user reads the sender\'s text, no markup', async (t) => {
  const { server, notifier } = await launch(t, { title: HOSTILE_TITLE, body: HOSTILE },
    { capabilities: ['actions', 'body', 'body-markup'] });
  const shown = await waitFor('the notification', () => notifier.notifications()[0]);
  assert.deepEqual(shown.markup, [], 'no element drawn');
  assert.equal(shown.markup_error, undefined, 'well-formed for the service');
  assert.equal(shown.text, HOSTILE);
  assert.equal(shown.summary, `${HOSTILE_TITLE} 1`, 'the summary is plain text by the protocol, sent as it is');
  assert.deepEqual(notifier.asked, [['actions', 'body', 'body-markup']]);
  await waitFor('the page told it was shown', () => shownNotes(server)[0]);
});

test('a service that shows the body as plain text gets it as the page gave it', async (t) => {
  const { notifier } = await launch(t, { count: 2, body: HOSTILE });
  await waitFor('both notifications', () => notifier.notifications().length === 2);
  for (const shown of notifier.notifications()) assert.equal(shown.body, HOSTILE);
  assert.equal(notifier.asked.length, 1, 'what the service can do is asked once');
});

test('another service taking the name over is asked again, and its reading of the body is followed', async (t) => {
  const { obrin, notifier: plain } = await launch(t, { body: HOSTILE });
  await waitFor('the first on the plain service', () => plain.notifications()[0]);
  assert.equal(plain.notifications()[0].body, HOSTILE);

  const markup = await startNotifier({ capabilities: ['actions', 'body', 'body-markup'] });
  t.after(() => markup.stop());
  await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped);
  const window = mainWindowOf(obrin.pid);
  xdotool('mousemove', '--window', window.id, '200', '150', 'click', '1');
  const next = await waitFor('the next on the service that took over', () => markup.notifications()[0]);
  assert.equal(next.body, asMarkup(HOSTILE));
  assert.equal(next.text, HOSTILE);
  assert.deepEqual(next.markup, []);
  assert.equal(markup.asked.length, 1);
  assert.equal(plain.asked.length, 1);
  assert.equal(plain.notifications().length, 1, 'nothing more went to the service that left');
});

test('a flood of thirty reaches the desktop as three and one fold, counts thirty unread, and the fold\'s click shows the window', async (t) => {
  const { server, obrin, panel, notifier } = await launch(t, { count: 30 }, { args: ['--autostart'] });
  const fold = await waitFor('the fold', () => notifier.notifications().find((n) => n.summary.startsWith('Ещё')),
    { timeoutMs: 30000 });
  assert.equal(fold.summary, 'Ещё 27 уведомлений');
  assert.deepEqual(fold.actions, ['default', 'Открыть']);
  assert.deepEqual(fold.image, [128, 128, 4, 128 * 128 * 4]);
  assert.deepEqual(notifier.notifications().map((n) => n.summary),
    ['Сообщение 1', 'Сообщение 2', 'Сообщение 3', 'Ещё 27 уведомлений']);
  // The page tells over the network, which may come after the fold reached the desktop.
  await waitFor('the page told of thirty', () => shownNotes(server).length >= 30);
  assert.equal(shownNotes(server).length, 30, 'the page was told every one was shown');
  await waitFor('the mark for thirty', async () =>
    (await panel.command('props')).ToolTip[2] === 'OBRIN — 30 новых уведомлений');

  assert.ok(!mainWindowOf(obrin.pid)?.mapped, 'started hidden');
  assert.deepEqual(await notifier.command(`click ${fold.id}`), { ok: true });
  await waitFor('the window shown by the fold\'s click', () => mainWindowOf(obrin.pid)?.mapped);
  assert.equal(notifier.notifications().length, 4, 'nothing more came');
});

test('a flood that goes on while its fold is open replaces the fold with the whole count', async (t) => {
  const { server, obrin, notifier } = await launch(t, { count: 30, more: 30 });
  const first = await waitFor('the first fold', () => notifier.notifications().find((n) => n.summary.startsWith('Ещё')),
    { timeoutMs: 30000 });
  assert.equal(first.summary, 'Ещё 27 уведомлений');
  await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped);
  const window = mainWindowOf(obrin.pid);
  xdotool('mousemove', '--window', window.id, '200', '150', 'click', '1');
  const folds = () => notifier.notifications().filter((n) => n.summary.startsWith('Ещё'));
  const second = await waitFor('the second fold', () => folds()[1], { timeoutMs: 30000 });
  assert.equal(second.summary, 'Ещё 54 уведомления');
  assert.equal(second.replaces, first.id, 'in place of the first');
  assert.equal(second.id, first.id);
  await waitFor('the page told of sixty', () => shownNotes(server).length >= 60);
  assert.equal(shownNotes(server).length, 60);
  assert.deepEqual(notifier.notifications().map((n) => n.summary), [
    'Сообщение 1', 'Сообщение 2', 'Сообщение 3', 'Ещё 27 уведомлений',
    'Сообщение 31', 'Сообщение 32', 'Сообщение 33', 'Ещё 54 уведомления',
  ]);
});

// A real notification service from the distribution, which draws the body as markup: what it
// received is read back from its own history.
test('a real markup-reading notification service shows the sender\'s text, not markup', async (t) => {
  const home = makeHome();
  const env = { ...process.env, HOME: home.env.HOME, XDG_CONFIG_HOME: home.env.XDG_CONFIG_HOME };
  const dunst = spawn('dunst', [], { env, stdio: 'ignore' });
  const ended = new Promise((resolve) => dunst.on('exit', resolve));
  t.after(async () => {
    dunst.kill('SIGTERM');
    await ended;
  });
  const dunstctl = (...args) => execFileSync('dunstctl', args, { env, encoding: 'utf8', timeout: 5000 });
  await waitFor('the service on the bus', () => dunstctl('count'));
  const { server } = await launch(t, { title: HOSTILE_TITLE, body: HOSTILE }, { notifier: false });
  await waitFor('the page told it was shown', () => shownNotes(server)[0]);
  // Its history holds what it was shown once the shown ones are closed.
  const received = await waitFor('the notification in the service\'s history', () => {
    dunstctl('close-all');
    return JSON.parse(dunstctl('history')).data[0].find((n) => n.appname.data === 'OBRIN');
  });
  assert.equal(received.summary.data, `${HOSTILE_TITLE} 1`);
  assert.equal(received.body.data, asMarkup(HOSTILE));
  // What it draws: its own bold summary above the body, no element of the sender's.
  assert.equal(received.message.data.replace(/^<b>.*<\/b>\n/, ''), asMarkup(HOSTILE));
  assert.doesNotMatch(received.message.data.replace(/^<b>|<\/b>\n/g, ''), /<[a-z/]/i);
});

// The web profile holds the chat's session: its folders are the user's alone, made so on a fresh
// start and narrowed where an older version left them open to others. The engine's own files in
// them stay as it makes them (0644), which is enough when every way to them passes through a
// private folder.
test('the web profile folders are private on a fresh start, and an existing open profile is narrowed and kept', async (t) => {
  const server = await startDevServer();
  const home = makeHome();
  t.after(async () => {
    await server.close();
    home.remove();
  });
  const roots = [home.env.XDG_DATA_HOME, home.env.XDG_CACHE_HOME].map((root) => join(root, 'chat.obrin.client'));
  const folders = roots.flatMap((root) => [root, join(root, 'webview')]);
  const cookies = join(roots[0], 'webview', 'cookies.sqlite');
  const modes = () => folders.map((folder) => (statSync(folder).mode & 0o7777).toString(8));
  const run = async (what) => {
    const before = chatPageLoads(server).length;
    const obrin = startObrin(home, [`--server=${server.chatUrl}`]);
    try {
      await waitFor(`the chat page loaded (${what})`, () => chatPageLoads(server).length > before);
      await waitFor(`the cookie store written (${what})`, () => existsSync(cookies));
      return modes();
    } finally {
      await obrin.stop();
    }
  };

  assert.deepEqual(await run('fresh'), ['700', '700', '700', '700']);
  // No file of the profile is kept anywhere else in the home.
  const outside = walk(home.env.HOME).filter((path) => !roots.some((root) => path.startsWith(root + '/')));
  assert.deepEqual(outside.filter((path) => /cookie|storage|sqlite|webkit|cache/i.test(path.slice(home.env.HOME.length))),
    [], 'profile files outside the private folders');

  const kept = statSync(cookies).ino;
  for (const folder of folders) chmodSync(folder, 0o755);
  chmodSync(cookies, 0o644);
  assert.deepEqual(await run('open profile'), ['700', '700', '700', '700']);
  assert.equal(statSync(cookies).ino, kept, 'the same cookie store, the login kept');
});

// Every file under a folder.
function walk(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? walk(path) : [path];
  });
}
