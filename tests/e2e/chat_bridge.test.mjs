// The product's main road end to end: a game started on this machine shows in the chat status,
// and links to the maker's ideas page open in the browser already signed in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEMO_SITE_PORT, chatPageLoads, mainWindowOf, makeHome, notes, startDevServer, startGame, startObrin, waitFor,
} from './lib/harness.mjs';
import { pressKeyInMainWindow } from './lib/user_input.mjs';

const PREFIX = '🎮 Играет в ';
const SCAN_PERIOD_MS = 15000;

// The bridge's own calls to the chat API (the demo page marks its periodic refresh).
const bridgeCalls = (server) =>
  server.requests().filter((r) => r.path === '/api/users/@me' && !r.headers['x-demo-refresh']);

test('a running game becomes the chat status and the user\'s own text comes back when it ends', async (t) => {
  const home = makeHome();
  const server = await startDevServer({ status: { text: 'Пишу код', presence: 'dnd' } });
  const game = startGame(home.root, 'QuietGame', 'Тихая игра');
  const obrin = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(async () => {
    await game.stop();
    await obrin.stop();
    await server.close();
    home.remove();
  });

  // The page's first request brings the token; the next scan's report then sets the status.
  const firstApiRequest = await waitFor('the first API request', () =>
    server.requests().find((r) => r.path.startsWith('/api/users/')),
  );
  assert.equal(firstApiRequest.headers['x-session-token'], 'demo-session-token');

  const set = await waitFor('the game status written', () => bridgeCalls(server).find((r) => r.method === 'PATCH'), {
    timeoutMs: 3 * SCAN_PERIOD_MS,
  });
  assert.deepEqual(JSON.parse(set.body), { status: { text: PREFIX + 'Тихая игра', presence: 'dnd' } });
  assert.deepEqual(bridgeCalls(server).map((r) => r.method), ['GET', 'PATCH'], 'one read and one write');

  // Let at least one more scan report the same game: it must cost nothing.
  const setAt = Date.now();
  await waitFor('one more scan period', () => Date.now() - setAt > SCAN_PERIOD_MS + 2000, {
    timeoutMs: SCAN_PERIOD_MS + 5000,
  });
  assert.deepEqual(bridgeCalls(server).map((r) => r.method), ['GET', 'PATCH'], 'an equal report sends nothing');

  await game.stop();
  const back = await waitFor('the saved status written back', () => bridgeCalls(server).filter((r) => r.method === 'PATCH')[1], {
    timeoutMs: 3 * SCAN_PERIOD_MS,
  });
  assert.deepEqual(JSON.parse(back.body), { status: { text: 'Пишу код', presence: 'dnd' } });
  assert.deepEqual(bridgeCalls(server).map((r) => r.method), ['GET', 'PATCH', 'GET', 'PATCH']);
  assert.equal(chatPageLoads(server).length, 1);
});

test('an ideas link opens in the browser signed in, and the chat stays', async (t) => {
  const home = makeHome();
  const server = await startDevServer({ sitePort: DEMO_SITE_PORT });
  const obrin = startObrin(home, [`--server=${server.chatUrl}?autoclick=ideas`]);
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });

  await waitFor('the page waiting for the user', () => notes(server).some((n) => n.autoclick === 'ideas'));
  await pressKeyInMainWindow(obrin.pid);
  const opened = await waitFor('the ideas page handed to the browser', () =>
    home.openedUrls().find((u) => u.startsWith(`http://127.0.0.1:${DEMO_SITE_PORT}/ideas#login=`)),
  );
  const handoff = server.requests().filter((r) => r.path === '/ideas/api/handoff' && r.method === 'POST');
  assert.equal(handoff.length, 1);
  assert.equal(JSON.parse(handoff[0].body).token, 'demo-session-token');

  const code = decodeURIComponent(new URL(opened).hash.slice('#login='.length));
  const redeem = (c) =>
    fetch(`${server.siteUrl}ideas/api/redeem`, { method: 'POST', body: JSON.stringify({ code: c }) }).then((r) => r.status);
  assert.equal(await redeem(code), 200, 'the code signs the browser in');
  assert.notEqual(await redeem(code), 200, 'only once');

  assert.equal(home.openedUrls().length, 1);
  assert.equal(chatPageLoads(server).length, 1, 'the chat stayed on screen');
  assert.ok(mainWindowOf(obrin.pid).mapped);
});
