// Living on the desktop: page notifications through the desktop's notification service, the page
// zoom and its memory, and the page's visibility while the window is hidden in the tray.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  askToClose, isUrgent, mainWindowOf, makeHome, notes, startDevServer, startNotifier, startObrin, startPanel, unfocusAll,
  waitFor, windowsOf, xdotool,
} from './lib/harness.mjs';

// One program run on a fixture page, with a desktop panel (so that closing the window hides it)
// and a notification service on the bus, cleaned up when the test ends.
async function launch(t, page, { args = [], home, server } = {}) {
  const ownServer = !server;
  server ??= await startDevServer();
  home ??= makeHome();
  const panel = await startPanel();
  const notifier = await startNotifier();
  const obrin = startObrin(home, [`--server=${server.chatUrl}${page}`, ...args]);
  t.after(async () => {
    await obrin.stop();
    await notifier.stop();
    await panel.stop();
    if (ownServer) {
      await server.close();
      home.remove();
    }
  });
  await panel.registered(obrin.pid);
  return { server, home, obrin, panel, notifier };
}

const mapped = (obrin) => () => mainWindowOf(obrin.pid)?.mapped;
const noteWith = (server, test) => () => notes(server).find(test);

test('a notification of the chat page reaches the desktop; its click shows the window and reaches the page', async (t) => {
  const { server, obrin, notifier } = await launch(t, 'e2e/notify?close-first', { args: ['--autostart'] });
  // The page closes its first one at the bell, once it is on the desktop.
  const first = await waitFor('the first notification on the desktop', () =>
    notifier.notifications().find((n) => n.summary === 'Уже не нужно'),
  );
  server.ring();
  const shown = await waitFor('the notification on the desktop', () =>
    notifier.notifications().find((n) => n.summary === 'Новое сообщение'),
  );
  assert.equal(shown.body, 'Привет из чата');
  assert.equal(shown.app_name, 'OBRIN');
  assert.deepEqual(shown.actions, ['default', 'Открыть']);
  assert.deepEqual(shown.image, [128, 128, 4, 128 * 128 * 4], "the program's icon travels with it");

  // The one the page closed itself was taken back from the desktop; the second stays.
  const order = () => notifier.calls.map((c) => ('close' in c ? `close ${c.close}` : `notify ${c.notify.id}`));
  await waitFor('the first taken back', () => order().includes(`close ${first.id}`));
  assert.deepEqual(order().filter((c) => c.startsWith('close')), [`close ${first.id}`]);
  assert.ok(order().indexOf(`notify ${first.id}`) < order().indexOf(`close ${first.id}`));

  assert.ok(!mainWindowOf(obrin.pid)?.mapped, 'started hidden');
  assert.deepEqual(await notifier.command(`click ${shown.id}`), { ok: true });
  await waitFor('the window shown by the click', mapped(obrin));
  await waitFor('the page heard the click', noteWith(server, (n) => n.clicked === 'Новое сообщение'));
});

test('a notification from a frame of another origin never reaches the desktop', async (t) => {
  const { server, obrin, notifier } = await launch(t, 'e2e/notify?frame');
  // The frame asks for the permission on a user's click, as the engine requires.
  await waitFor('the frame ready', noteWith(server, (n) => n.role === 'frame' && n.frameReady));
  await waitFor('the window shown', mapped(obrin));
  const window = mainWindowOf(obrin.pid);
  xdotool('mousemove', '--window', window.id, '200', '150', 'click', '1');
  // The frame has tried (and told so) before the chat page's own notification is made; the
  // service hears the program's calls in order, so a notification of the frame would come first.
  await waitFor('the frame to have tried', noteWith(server, (n) => n.role === 'frame' && n.frameDone));
  await waitFor('the chat page notification', () =>
    notifier.notifications().find((n) => n.summary === 'Новое сообщение'),
  );
  assert.deepEqual(
    notifier.notifications().map((n) => n.summary),
    ['Новое сообщение'],
  );
});

// A chat page asks for the permission when the user switches its desktop notifications on, even
// though it holds it already; the answer must be "granted", and its notifications must go on.
test('the chat page asking for the permission on a click is granted and keeps notifying; the click shows the window', async (t) => {
  const { server, obrin, notifier } = await launch(t, 'e2e/permission');
  await waitFor('the page ready', noteWith(server, (n) => n.ready));
  await waitFor('the window shown', mapped(obrin));
  const window = mainWindowOf(obrin.pid);
  xdotool('mousemove', '--window', window.id, '200', '150', 'click', '1');
  const asked = await waitFor('the answer to the page', noteWith(server, (n) => 'asked' in n));
  assert.deepEqual(asked, { role: 'top', asked: 'granted', before: 'granted', after: 'granted' });

  askToClose(window.id);
  await waitFor('the window hidden', () => !mainWindowOf(obrin.pid)?.mapped);
  const shown = await waitFor('the message on the desktop', () =>
    notifier.notifications().find((n) => n.summary === 'Новое сообщение'),
  );
  assert.equal(shown.body, 'Сообщение 1, пока окно скрыто');
  assert.deepEqual(await notifier.command(`click ${shown.id}`), { ok: true });
  await waitFor('the window shown by the click', mapped(obrin));
  await waitFor('the page heard the click', noteWith(server, (n) => n.clicked === shown.body));
});

// A frame's request never takes the permission from the chat page: a frame of the chat origin is
// answered with what the origin holds, one of another origin gets the web view's own refusal.
for (const { frame, answer } of [
  { frame: 'same', answer: 'granted' },
  { frame: 'other', answer: 'denied' },
]) {
  test(`a frame of the ${frame} origin asking for the permission is told "${answer}"; the chat page keeps notifying`, async (t) => {
    const { server, obrin, notifier } = await launch(t, `e2e/permission?frame=${frame}`);
    await waitFor('the frame ready', noteWith(server, (n) => n.role === 'frame' && n.ready));
    await waitFor('the window shown', mapped(obrin));
    const window = mainWindowOf(obrin.pid);
    xdotool('mousemove', '--window', window.id, '200', '150', 'click', '1');
    const asked = await waitFor('the answer to the frame', noteWith(server, (n) => 'asked' in n));
    assert.deepEqual([asked.role, asked.asked], ['frame', answer]);
    const top = await waitFor('the chat page after the frame', noteWith(server, (n) => 'topAfterFrame' in n));
    assert.equal(top.topAfterFrame, 'granted');

    askToClose(window.id);
    const shown = await waitFor('the message on the desktop', () =>
      notifier.notifications().find((n) => n.summary === 'Новое сообщение'),
    );
    assert.equal(shown.body, 'Сообщение 1, пока окно скрыто');
  });
}

// The unread mark as a panel and a dock see it: the item's status, its marked icon and tooltip,
// and the launcher count on the bus.
test('notifications that come while the window is away mark the tray and the dock with their count; the window shown and focused clears it', async (t) => {
  // Hidden from the start: a, then b replaced by b, then two without a tag: 4 new ones.
  const { server, obrin, panel } = await launch(t, 'e2e/unread?show=a,b,b,-,-', { args: ['--autostart'] });
  const props = () => panel.command('props');
  const launcherLast = () => panel.launcher.at(-1);
  const marked = (tooltip) => async () => {
    const now = await props();
    return now.ToolTip[2] === tooltip && now;
  };
  const dock = (count) => () => {
    const last = launcherLast();
    return last?.count === count && last['count-visible'] === count > 0 && last;
  };

  await waitFor('the mark for four', marked('OBRIN — 4 новых уведомления'));
  // The page tells of its fifth over the network, which may come after the mark: the mark is
  // read again once the page has told of all five.
  await waitFor('the page told of five', () => notes(server).filter((n) => 'shown' in n).length >= 5);
  assert.equal(notes(server).filter((n) => 'shown' in n).length, 5, 'the page showed five');
  const away = await props();
  assert.equal(away.ToolTip[2], 'OBRIN — 4 новых уведомления', 'five shown count as four');
  assert.equal(away.Status, 'NeedsAttention');
  assert.deepEqual(away.ToolTip, ['', [], 'OBRIN — 4 новых уведомления', '']);
  assert.equal(away.Title, 'OBRIN');
  assert.deepEqual(away.AttentionIconPixmap, [[32, 32, 32 * 32 * 4], [128, 128, 128 * 128 * 4]]);
  const reds = async (property) => (await panel.command(`reds ${property}`)).pixmaps;
  const dotted = await reds('AttentionIconPixmap');
  assert.deepEqual(await reds('IconPixmap'), [[32, 32, 0], [128, 128, 0]], 'the icon itself has no red');
  assert.ok(dotted[0][2] >= 20 && dotted[1][2] >= 16 * dotted[0][2] * 0.8, `a red dot at both sizes: ${dotted}`);
  const heard = await waitFor('the dock told four', dock(4));
  assert.equal(heard.app, 'application://chat.obrin.client.desktop');
  assert.equal(heard.path, '/chat/obrin/client/LauncherEntry');
  assert.ok(!mainWindowOf(obrin.pid)?.mapped);

  // The panel's left click shows the window: the mark goes at once.
  assert.deepEqual(await panel.command('activate'), { ok: true });
  await waitFor('the window shown', mapped(obrin));
  const back = await waitFor('the mark gone', marked('OBRIN'));
  assert.equal(back.Status, 'Active');
  await waitFor('the dock told none', dock(0));
  const window = mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  await waitFor('the page focused', noteWith(server, (n) => n.tag === 'back 1' && n.focused));

  // Shown but not focused: what comes counts, and the window asks for the user's attention.
  unfocusAll();
  await waitFor('the mark for one', marked('OBRIN — 1 новое уведомление'));
  await waitFor('the dock told one', dock(1));
  assert.equal((await props()).Status, 'NeedsAttention');
  // The urgency goes to the X server, the mark over the bus: either may be seen first.
  await waitFor('the window urgent', () => isUrgent(window.id));

  // Focused again: the mark and the urgency go, and a notification while focused does not count.
  const before = panel.launcher.length;
  xdotool('windowfocus', '--sync', window.id);
  await waitFor('the mark gone again', marked('OBRIN'));
  await waitFor('the dock told none again', dock(0));
  await waitFor('the window no longer urgent', () => !isUrgent(window.id));
  await waitFor('the notification while focused', noteWith(server, (n) => n.tag === 'back 2'));
  const still = await props();
  assert.equal(still.Status, 'Active');
  assert.equal(still.ToolTip[2], 'OBRIN');
  assert.deepEqual(panel.launcher.slice(before).map((u) => u.count), [0], 'the dock heard only the clearing');
});

test('the zoom keys and the wheel with Ctrl zoom the page, and the level survives a restart', async (t) => {
  const server = await startDevServer();
  const home = makeHome();
  t.after(async () => {
    await server.close();
    home.remove();
  });
  const zoomFile = join(home.configDir, 'zoom.json');
  const fileLevel = () => (existsSync(zoomFile) ? JSON.parse(readFileSync(zoomFile, 'utf8')).zoom : null);
  const loads = () => notes(server).filter((n) => n.event === 'load');

  let first = 0;  // the page's width at 100 %
  await t.test('first run', async (t1) => {
    const { obrin } = await launch(t1, 'e2e/visibility', { home, server });
    const loaded = await waitFor('the page loaded', () => loads()[0]);
    await waitFor('the window shown', mapped(obrin));
    const window = mainWindowOf(obrin.pid);
    xdotool('windowfocus', '--sync', window.id);
    xdotool('mousemove', '--window', window.id, '400', '300');

    const steps = [
      [['key', 'ctrl+plus'], 1.1],
      [['key', 'ctrl+equal'], 1.25],
      [['key', 'ctrl+minus'], 1.1],
      [['key', 'ctrl+KP_Subtract'], 1.0],
      [['key', 'ctrl+KP_Add'], 1.1],
      [['keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl'], 1.25], // the wheel up
      [['keydown', 'ctrl', 'click', '5', 'click', '5', 'keyup', 'ctrl'], 1.0],
      [['key', 'ctrl+plus', 'ctrl+plus', 'ctrl+plus'], 1.5],
      [['key', 'ctrl+0'], 1.0],
      [['key', 'ctrl+minus'], 0.9],
    ];
    for (const [keys, level] of steps) {
      xdotool(...keys);
      await waitFor(`zoom ${level} after ${keys.join(' ')}`, () => fileLevel() === level);
    }
    // The page sees it: fewer CSS pixels across the same window.
    const zoomed = await waitFor('the page laid out at 90 %', () =>
      notes(server).findLast((n) => Math.abs(n.width * 0.9 - loaded.width) <= 2),
    );
    assert.equal(zoomed.scrollY, 0, 'the wheel with Ctrl zoomed and did not scroll');
    first = loaded.width;
  });

  await t.test('after a restart', async (t2) => {
    const before = loads().length;
    await launch(t2, 'e2e/visibility', { home, server });
    const loaded = await waitFor('the page loaded again', () => loads()[before]);
    assert.ok(Math.abs(loaded.width * 0.9 - first) <= 2, `width ${loaded.width} at 90 % of ${first}`);
    assert.equal(fileLevel(), 0.9);
  });
});

test('the page is hidden while the window is in the tray, and keeps everything when shown', async (t) => {
  const { server, obrin, panel } = await launch(t, 'e2e/visibility');
  await waitFor('the page loaded', noteWith(server, (n) => n.event === 'load'));
  await waitFor('the window shown', mapped(obrin));
  const window = mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('type', '--delay', '20', 'half a sentence');
  // The page scrolls itself to 600 px at each letter typed, at once (tools/devserver/public/e2e/visibility.html).
  const typed = await waitFor('the text typed', () =>
    notes(server).find((n) => n.event === 'input' && n.typed === 'half a sentence'));
  assert.equal(typed.scrollY, 600);
  assert.equal(typed.visibility, 'visible');

  askToClose(window.id);
  const hidden = await waitFor('the page told it is hidden', noteWith(server, (n) => n.visibility === 'hidden'));
  await waitFor('the window hidden', () => !mainWindowOf(obrin.pid)?.mapped);

  assert.deepEqual(await panel.command('activate'), { ok: true });
  const visible = await waitFor('the page told it is visible again', () =>
    notes(server).find((n) => n.event === 'visibilitychange' && n.visibility === 'visible'),
  );
  await waitFor('the window shown', mapped(obrin));
  for (const seen of [hidden, visible]) {
    assert.equal(seen.scrollY, 600);
    assert.equal(seen.typed, 'half a sentence');
    assert.equal(seen.loadedAt, typed.loadedAt, 'the same document, never reloaded');
  }
  const documents = server.requests().filter((r) => r.path === '/e2e/visibility' && r.headers['sec-fetch-dest'] === 'document');
  assert.equal(documents.length, 1, 'never reloaded');
});

test('a misspelt word in a text field gets spelling suggestions in the context menu, Russian and English, also after a long time hidden', async (t) => {
  const { server, obrin, panel } = await launch(t, 'e2e/spelling');
  await waitFor('the page loaded', noteWith(server, (n) => n.event === 'load'));
  await waitFor('the window shown', mapped(obrin));
  const window = mainWindowOf(obrin.pid);
  // Each field sits at a fixed place with its misspelt word at the start (tools/devserver/public/e2e/spelling.html).
  // No key has been typed: the secondary click itself has the dictionaries loaded.
  const guessTaken = async ({ field, y, written, letters }) => {
    xdotool('windowfocus', '--sync', window.id);
    xdotool('mousemove', '--window', window.id, '30', String(y));
    xdotool('click', '3');
    // The first items of the menu are the checker's guesses for the word under the pointer.
    await waitFor('the context menu open', () => windowsOf(obrin.pid, { popups: true })[0]);
    xdotool('key', 'Down', 'Return');
    const changed = await waitFor(`a guess taken in place of "${written}"`, () =>
      notes(server).find((n) => n.event === 'input' && n.field === field),
    );
    assert.notEqual(changed.value, written);
    assert.match(changed.value, letters, `"${changed.value}" is a word of the field's language`);
  };
  await t.test('ru', () => guessTaken({ field: 'ru', y: 30, written: 'превет', letters: /^[а-яё]+$/i }));
  // A window hidden for longer than HIDDEN_RELEASE_DELAY_S gives its dictionaries back; shown
  // again, it has them again.
  await t.test('en, after more than a minute hidden', async () => {
    askToClose(window.id);
    await waitFor('the window hidden', () => !mainWindowOf(obrin.pid)?.mapped);
    assert.notDeepEqual(wordListsMapped(obrin.pid), [], 'the word lists held while shown');
    // A long wait: the lists go HIDDEN_RELEASE_DELAY_S (a minute) after the window was hidden.
    await waitFor('the word lists given back while hidden', () => wordListsMapped(obrin.pid).length === 0,
      { timeoutMs: 90000, everyMs: 1000 });
    assert.deepEqual(await panel.command('activate'), { ok: true });
    await waitFor('the window shown again', mapped(obrin));
    await guessTaken({ field: 'en', y: 130, written: 'helo', letters: /^[a-z]+$/i });
  });
});

// The host's heap in KiB (resident anonymous memory).
function heapKiB(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^RssAnon:\s+(\d+) kB/m)[1]);
}

// The compiled word lists of the spelling checker that the host has mapped from their files.
function wordListsMapped(pid) {
  const lists = readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').map((line) => line.split(/\s+/)[5] ?? '');
  return [...new Set(lists.filter((file) => file.endsWith('.rws')).map((file) => file.split('/').pop()))].sort();
}

test('the spelling dictionaries are loaded when text is first typed into a field, not while the page is only read or answered with keys', async (t) => {
  const { server, obrin } = await launch(t, 'e2e/spelling');
  await waitFor('the page loaded', noteWith(server, (n) => n.event === 'load'));
  await waitFor('the window shown', mapped(obrin));
  const window = mainWindowOf(obrin.pid);
  // Shown and read for a while: the heap settles without them.
  let before = null;
  await waitFor('the heap settled', () => {
    const now = heapKiB(obrin.pid);
    const settled = before !== null && Math.abs(now - before) < 512;
    before = now;
    return settled;
  }, { everyMs: 1500 });
  // A left click into the Russian field, after its word; keys that type nothing (the engine has
  // them once the page has); then one letter typed.
  xdotool('windowfocus', '--sync', window.id);
  xdotool('mousemove', '--window', window.id, '300', '30');
  xdotool('click', '1');
  xdotool('key', 'Escape', 'Left', 'Return');
  await waitFor('the keys in the page', noteWith(server, (n) => n.event === 'keydown' && n.key === 'Enter'));
  assert.deepEqual(wordListsMapped(obrin.pid), [], 'keys that type nothing leave the dictionaries where they are');
  xdotool('type', 'а');
  await waitFor('the letter in the field', noteWith(server, (n) => n.event === 'input' && n.field === 'ru' && n.value.includes('а')));
  // Both languages' word lists come now, mapped from their files: the heap takes little of them
  // (read into the heap, the Russian and English lists took some 20 MiB of it).
  const lists = await waitFor('the dictionaries loaded', () => {
    const mapped = wordListsMapped(obrin.pid);
    return mapped.some((file) => file.startsWith('ru')) && mapped.some((file) => file.startsWith('en')) && mapped;
  });
  assert.ok(heapKiB(obrin.pid) - before < 6 * 1024, `the word lists ${lists.join(', ')} stay out of the heap`);
});
