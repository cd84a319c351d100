// What the chat page's notifications put on the desktop: plain text whatever the service reads,
// a flood folded into one, and the web profile kept from other users.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, lstatSync, statSync, writeFileSync, chmodSync } from 'node:fs';
import { join } from 'node:path';
import {
  mainWindowOf, makeHome, notes, startDevServer, startNotifier, startObrin, startPanel, waitFor, xdotool,
} from './lib/harness.mjs';

// Another person's message as a hostile sender writes it: tags that a markup-reading service
// would draw, a link to a local file, an entity, quotes.
const HOSTILE = `<span font="40" color="red">БОЛЬШОЙ</span> <b>жирный</b> & <a href="file:///etc/passwd">ссылка</a> "да" 'нет' &amp; 1 < 2 > 0`;
const HOSTILE_TITLE = 'Иван <b>Петров</b> & Co';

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
  assert.equal(next.body, HOSTILE.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;').replaceAll("'", '&#39;'));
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
  assert.equal(shownNotes(server).length, 30, 'the page was told every one was shown');
  await waitFor('the mark for thirty', async () =>
    (await panel.command('props')).ToolTip[2] === 'OBRIN — 30 новых уведомлений');

  assert.ok(!mainWindowOf(obrin.pid)?.mapped, 'started hidden');
  assert.deepEqual(await notifier.command(`click ${fold.id}`), { ok: true });
  await waitFor('the window shown by the fold\'s click', () => mainWindowOf(obrin.pid)?.mapped);
  assert.equal(notifier.notifications().length, 4, 'nothing more came');
});
