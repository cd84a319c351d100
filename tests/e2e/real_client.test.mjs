// The main roads against a real, full-size chat web client and its server (tests/e2e/lib/
// real_client.mjs), beside the demo page: what such a client does (a service worker, websockets,
// its own storage, a large bundle) in the program's window, with the desktop around it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  askToClose, mainWindowOf, makeHome, spawn, startNotifier, startObrin, startPanel, waitFor, xdotool,
} from './lib/harness.mjs';
import { PASSWORD, USER, realClientInstalled, startRealClient } from './lib/real_client.mjs';

const skip = realClientInstalled() ? false : 'the real chat client is not installed: run scripts/setup';

// The program on the real client with a panel and a notification service on the bus, signed in
// through the client's own sign-in form; everything cleaned up when the test ends.
async function launch(t, options = {}) {
  const home = makeHome();
  let chat, panel, notifier, obrin;
  t.after(async () => {
    await obrin?.stop();
    await notifier?.stop();
    await panel?.stop();
    await chat?.close();
    home.remove();
  });
  chat = await startRealClient({ root: join(home.root, 'chat'), spawn, waitFor, ...options });
  panel = await startPanel();
  notifier = await startNotifier();
  obrin = startObrin(home, [`--server=${chat.chatUrl}`]);
  await panel.registered(obrin.pid);
  return { home, chat, panel, notifier, obrin };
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

// The client shows its notifications from its service worker, and the engine delivers those itself
// (its own English button, no count, no click back to the window): the program never hears of them.
const WORKER_NOTIFICATIONS =
  "a notification shown by the page's service worker goes the engine's own way, past the program";

test('a mention while the window is hidden reaches the desktop and the tray; showing the window clears the mark', { skip, todo: WORKER_NOTIFICATIONS }, async (t) => {
  const run = await launch(t);
  const { chat, panel, notifier, obrin } = run;
  const window = await signIn(run);
  const peer = await chat.participant('peer');
  // The client has set up the channel once the user is shown in it.
  await waitFor('the user in the channel', () => peer.seesUser(USER));
  askToClose(window.id);
  await waitFor('the window hidden', () => mainWindowOf(obrin.pid)?.mapped === false);
  assert.equal(await tooltip(panel), 'OBRIN');

  peer.say(`${USER}: привет, ты тут?`);
  const shown = await waitFor('the notification on the desktop', () =>
    notifier.notifications().find((n) => n.body.includes('привет, ты тут?')),
    { timeoutMs: 30000 },
  );
  assert.match(shown.summary, /peer/);
  assert.equal(shown.app_name, 'OBRIN');
  assert.deepEqual(shown.actions, ['default', 'Открыть'], "the program's own notification");
  await waitFor('the mark on the tray', async () => (await tooltip(panel)) === 'OBRIN — 1 новое уведомление');

  assert.deepEqual(await panel.command('activate'), { ok: true });
  await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped);
  xdotool('windowfocus', '--sync', mainWindowOf(obrin.pid).id);
  await waitFor('the mark cleared', async () => (await tooltip(panel)) === 'OBRIN');
});

test('a file the real client offers is downloaded', { skip: 'the download road is built in its own change; it lands here' }, () => {});

test('the real client comes back after its web process is killed', { skip: 'the recovery after a crash is built in its own change; it lands here' }, () => {});
