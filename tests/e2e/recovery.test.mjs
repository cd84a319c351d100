// A chat that comes back by itself, and a window that does what it is told at once: the page's
// web process killed, the server gone while the page reloads, the window's own keys, and close
// requests while parking the engine's allocator thread takes its longest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { dirname, join } from 'node:path';
import {
  askToClose, childrenOf, mainWindowOf, makeHome, notes, startDevServer, startNotifier, startObrin, startPanel,
  waitFor, xdotool,
} from './lib/harness.mjs';

const SLOW_PARK = join(dirname(process.env.OBRIN_E2E_X11), 'libobrin-e2e-slow-park.so');

// One program run on the recovery fixture page, with a panel (closing hides) and a notification
// service, cleaned up when the test ends.
async function launch(t, page = 'e2e/recovery', { env = {} } = {}) {
  const server = await startDevServer();
  const home = makeHome();
  const panel = await startPanel();
  const notifier = await startNotifier();
  const obrin = startObrin(home, [`--server=${server.chatUrl}${page}`], { env });
  t.after(async () => {
    await obrin.stop();
    await notifier.stop();
    await panel.stop();
    await server.close();
    home.remove();
  });
  await panel.registered(obrin.pid);
  return { server, home, obrin, panel, notifier };
}

const mapped = (obrin) => () => mainWindowOf(obrin.pid)?.mapped;
const unmapped = (obrin) => () => mainWindowOf(obrin.pid)?.mapped === false;
const loads = (server) => notes(server).filter((n) => n.event === 'load');
const ready = (server) => notes(server).filter((n) => n.event === 'ready');
// Every request the chat server had: the connection page's probes and the pages' own.
const chatRequests = (server) => server.requests().filter((r) => r.port === 'chat' && r.path !== '/e2e/bell');
const fixtureDocuments = (server) =>
  server.requests().filter((r) => r.port === 'chat' && r.path.startsWith('/e2e/recovery') && r.headers['sec-fetch-dest'] === 'document');

// The engine's web processes among the program's children.
function webProcesses(pid) {
  return childrenOf(pid).filter((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

function killWebProcesses(pid) {
  const killed = webProcesses(pid);
  assert.ok(killed.length > 0, 'the page has a web process');
  for (const child of killed) process.kill(child, 'SIGKILL');
  return killed;
}

// The page has loaded afresh (count loads so far) and listens for the bell.
async function pageLive(server, count, what) {
  await waitFor(`${what}: the page loaded`, () => loads(server).length >= count);
  await waitFor(`${what}: the page listening`, () => ready(server).length >= count);
}

async function bellHeard(server, notifier, what) {
  const n = server.ring();
  return waitFor(`${what}: the notification of ring ${n} on the desktop`, () =>
    notifier.notifications().find((shown) => shown.summary === `Звонок ${n}`),
  );
}

test('a killed page comes back with its notifications; killed three times within two minutes, it stops on a page of ours until "Повторить"', async (t) => {
  const { server, obrin, notifier } = await launch(t);
  await pageLive(server, 1, 'at start');

  for (const round of [2, 3]) {
    const killed = killWebProcesses(obrin.pid);
    await pageLive(server, round, `after kill ${round - 1}`);
    assert.equal(fixtureDocuments(server).length, round, 'the chat page requested again');
    assert.ok(!webProcesses(obrin.pid).some((pid) => killed.includes(pid)));
    await bellHeard(server, notifier, `after kill ${round - 1}`);
  }

  // The third end within the span: a page of ours, and the chat server is not asked again.
  const before = chatRequests(server).length;
  const killed = killWebProcesses(obrin.pid);
  await waitFor('a web process for the page that says so', () =>
    webProcesses(obrin.pid).some((pid) => !killed.includes(pid)),
  );
  const quiet = Date.now() + 4000;
  await waitFor('four seconds without a new request to the chat server', () => {
    assert.equal(chatRequests(server).length, before, 'no connection page, no chat page: the program stopped trying');
    return Date.now() > quiet;
  }, { everyMs: 200 });

  // "Повторить" has the keyboard focus: Return presses it, and the chat comes back as at start.
  const window = await waitFor('the window', mapped(obrin)) && mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  await waitFor('the chat page requested after "Повторить"', () => {
    if (fixtureDocuments(server).length > 3) return true;
    xdotool('key', 'Return');
    return false;
  }, { everyMs: 500 });
  await pageLive(server, 4, 'after "Повторить"');
  await bellHeard(server, notifier, 'after "Повторить"');
  // The count started over: one more end is mended as the first was.
  killWebProcesses(obrin.pid);
  await pageLive(server, 5, 'after a kill once more');
});

test('a page that reloads while its server is gone comes back through the connection page once the server answers again', async (t) => {
  const { server, obrin, notifier } = await launch(t, 'e2e/recovery?reload-when-gone');
  await pageLive(server, 1, 'at start');
  // The port stays the server's own; every connection is refused meanwhile. The page's next
  // look at its bell fails, it reloads, and that load finds no server either.
  await server.setMode('unreachable');
  await waitFor('the page and its reload refused', () => server.refusedConnections() >= 2);
  // The server comes back while the connection page counts down.
  await server.bringChatUp();
  await pageLive(server, 2, 'the server back');
  assert.equal(fixtureDocuments(server).length, 2);
  assert.ok(mainWindowOf(obrin.pid).mapped);
  await bellHeard(server, notifier, 'the server back');
});

// An https chat server whose certificate no one trusts (the update tests' own, for 127.0.0.1);
// it counts the connections it gets, which leave no request behind when refused.
async function untrustedServer(t) {
  const fixtures = process.env.OBRIN_UPDATE_FIXTURES;
  const server = https.createServer(
    { cert: readFileSync(join(fixtures, 'cert.pem')), key: readFileSync(join(fixtures, 'cert.key')) },
    (req, res) => res.end('chat'),
  );
  let connections = 0;
  server.on('connection', () => ++connections);
  server.on('tlsClientError', () => {});
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections?.();
  }));
  return { url: `https://127.0.0.1:${server.address().port}/`, connections: () => connections };
}

test('a chat server whose certificate is refused is named on a page of ours, which never tries past it; "Повторить" looks again', async (t) => {
  const chat = await untrustedServer(t);
  const home = makeHome();
  const panel = await startPanel();
  const obrin = startObrin(home, [`--server=${chat.url}`]);
  t.after(async () => {
    await obrin.stop();
    await panel.stop();
    home.remove();
  });
  await panel.registered(obrin.pid);
  // The connection page's probe and the program's own look, then quiet: the connection page would
  // count down and probe again after 10 s; the page that names the certificate does not.
  await waitFor('the probe and the look at the certificate', () => chat.connections() >= 2);
  let seen = chat.connections();
  let still = Date.now();
  await waitFor('the connections settled', () => {
    if (chat.connections() !== seen) [seen, still] = [chat.connections(), Date.now()];
    return Date.now() - still > 1500;
  });
  const quiet = Date.now() + 13000;
  await waitFor('thirteen seconds without a new try', () => {
    assert.equal(chat.connections(), seen, 'the connection page would have tried again by now');
    return Date.now() > quiet;
  }, { timeoutMs: 30000, everyMs: 250 });

  const window = await waitFor('the window', mapped(obrin)) && mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', 'Return');
  await waitFor('"Повторить": the probe and the look again', () => chat.connections() >= seen + 2);
});

const keydowns = (server) => notes(server).filter((n) => n.event === 'keydown');
// The connection page's probe of the chat address, then the chat page itself: a reload as the
// tray's "Перезагрузить" does it.
const probes = (server) =>
  server.requests().filter((r) => r.port === 'chat' && r.path.startsWith('/e2e/recovery') && r.headers['sec-fetch-mode'] === 'no-cors');

test("the chat page's own keys reach it, a reload key it cancels stays its own, and Ctrl+R reloads through the connection page", async (t) => {
  const { server, obrin } = await launch(t, 'e2e/recovery?claim=f5');
  await pageLive(server, 1, 'at start');
  const window = await waitFor('the window', mapped(obrin)) && mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', 'Escape', 'ctrl+f', 'ctrl+k', 'F5');
  const heard = await waitFor('the keys in the page', () => keydowns(server).length >= 4 && keydowns(server));
  assert.deepEqual(
    heard.map(({ key, ctrl, claimed }) => [key, ctrl, claimed]),
    [['Escape', false, false], ['f', true, false], ['k', true, false], ['F5', false, true]],
  );
  const probesBefore = probes(server).length;
  xdotool('key', 'ctrl+r');
  await pageLive(server, 2, 'after Ctrl+R');
  // F5 came first: had the program taken it from the page, the page would have loaded twice.
  assert.equal(fixtureDocuments(server).length, 2);
  assert.equal(loads(server).length, 2);
  assert.ok(probes(server).length > probesBefore, 'the connection page probed the server first');
  assert.ok(mainWindowOf(obrin.pid).mapped);
});

test('F5 reloads; Ctrl+W hides the window as its close button does and the page never sees it; Ctrl+Q quits', async (t) => {
  const { server, obrin, panel } = await launch(t);
  await pageLive(server, 1, 'at start');
  let window = await waitFor('the window', mapped(obrin)) && mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', 'F5');
  await pageLive(server, 2, 'after F5');
  assert.equal(fixtureDocuments(server).length, 2);

  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', 'ctrl+w');
  await waitFor('the window hidden', unmapped(obrin));
  assert.equal(obrin.exitInfo(), null, 'with a panel, Ctrl+W only hides');
  assert.deepEqual(await panel.command('activate'), { ok: true });
  await waitFor('the window shown again', mapped(obrin));
  assert.equal(loads(server).length, 2, 'the same page, not reloaded');

  window = mainWindowOf(obrin.pid);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', 'ctrl+q');
  const ended = await Promise.race([obrin.exited, new Promise((resolve) => setTimeout(() => resolve(null), 15000))]);
  assert.deepEqual(ended, { code: 0, signal: null }, 'Ctrl+Q ended the program');
  assert.deepEqual(keydowns(server).map((n) => n.key), ['F5'], 'the page heard F5, never Ctrl+W or Ctrl+Q');
});

test('close requests hide the window at once, while the page starts and while parking the allocator thread takes its longest; a message meanwhile reaches the desktop', async (t) => {
  // Parking waits 30 s, as long as the allocator thread's deep sleep can last and more.
  const { server, obrin, panel, notifier } = await launch(t, 'e2e/recovery?busy', {
    env: { LD_PRELOAD: SLOW_PARK, OBRIN_E2E_PARK_WAIT_MS: '30000' },
  });
  const hang = { timeoutMs: 5000 };  // far below the park's 30 s: only a hang detector
  const closeNow = async (what) => {
    askToClose((await waitFor(`the window shown ${what}`, mapped(obrin), hang)) && mainWindowOf(obrin.pid).id);
    await waitFor(`the window hidden ${what}`, unmapped(obrin), hang);
  };
  const showAgain = async () => {
    assert.deepEqual(await panel.command('activate'), { ok: true });
    await waitFor('the window shown again', mapped(obrin), hang);
  };

  await closeNow('while the page starts');
  await showAgain();
  await pageLive(server, 1, 'while busy starting');
  await closeNow('while the page is busy');
  const shown = await bellHeard(server, notifier, 'hidden, the allocator thread still parking');
  assert.equal(shown.body, 'Сообщение');
  await showAgain();
  await closeNow('a third time');
  await bellHeard(server, notifier, 'hidden again');
  assert.equal(loads(server).length, 1, 'the page lived on through it all');
});
