// Game status through the chat API: token capture from the web client's requests, the API base,
// saving and giving back the user's own status text, failures and folded reports.
import test from 'node:test';
import assert from 'node:assert/strict';
import { settled, Storage } from './support/page.mjs';
import { send } from './support/servers.mjs';
import { chatFixture, clientFetch, PREFIX, SAVED } from './support/fixture.mjs';

const TOKEN = 'tok-1';
const writes = (api) => api.userRequests('PATCH').map((r) => r.json());
const game = (name) => ({ text: PREFIX + name });

// Loads the chat page, sends one request of the web client with the token and lets the
// resulting run finish.
async function signedInPage(t, users, { report, storage } = {}) {
  const fx = await chatFixture(t, { users });
  if (storage) fx.storage.map = storage.map;
  const page = fx.open();
  if (report !== undefined) page.window.__obrinSetGame(report);
  await clientFetch(page, `${fx.api.origin}/api/channels`, TOKEN);
  await settled(page);
  return { ...fx, page };
}

// Reports `name` and waits for the run it starts; answers whether anything was sent at all.
async function report(page, name) {
  const before = page.fetchLog.length;
  page.window.__obrinSetGame(name);
  const sent = page.fetchLog.length > before; // a run sends its read before the call returns
  await settled(page);
  return sent;
}

test('the token is taken from every header form of the web client', async (t) => {
  const forms = [
    ['Headers object', (url) => [url, { headers: new Headers({ 'X-Session-Token': TOKEN }) }]],
    ['array of pairs', (url) => [url, { headers: [['accept', '*/*'], ['X-Session-Token', TOKEN]] }]],
    ['plain object', (url) => [url, { headers: { 'X-SESSION-TOKEN': TOKEN } }]],
    ['inherited key of a plain object', (url) => [url, { headers: Object.create({ 'x-session-token': TOKEN }) }]],
    ['Request', (url) => [new Request(url, { headers: { 'x-session-token': TOKEN } })]],
    ['Request with an init without the header', (url) => [new Request(url, { headers: { 'x-session-token': TOKEN } }), { method: 'GET' }]],
    ['URL object as address', (url) => [new URL(url), { headers: { 'x-session-token': TOKEN } }]],
  ];
  for (const [name, args] of forms) {
    await t.test(name, async (t) => {
      const { api, open } = await chatFixture(t, { users: { [TOKEN]: { text: 'мой' } } });
      const page = open();
      page.window.__obrinSetGame('Doom');
      assert.equal(page.fetchLog.length, 0, 'nothing is sent before the token is known');

      const url = `${api.origin}/api/channels/7`;
      const res = await page.window.fetch(...args(url));
      // The page's own request went out unchanged, after the bridge's read, and its answer
      // reached the page.
      assert.deepEqual(await res.json(), { path: '/api/channels/7' });
      assert.equal(page.fetchLog[0].method, 'GET');
      assert.equal(page.fetchLog[0].url, `${api.origin}/api/users/@me`);
      assert.equal(page.fetchLog[0].headers['x-session-token'], TOKEN);
      assert.equal(page.fetchLog[1].url, url);
      assert.deepEqual(page.fetchLog[1].headers, Object.fromEntries(new Request(...args(url)).headers));

      await settled(page);
      assert.deepEqual(writes(api), [{ status: game('Doom') }]);
      assert.equal(api.userRequests('PATCH')[0].headers['x-session-token'], TOKEN);
      assert.equal(api.userRequests('PATCH')[0].headers['content-type'], 'application/json');
    });
  }
});

test('requests without a usable token leave the bridge idle and pass unchanged', async (t) => {
  const broken = new Proxy({ 'x-session-token': TOKEN }, {
    getPrototypeOf() { throw new Error('prototype lookup refused'); },
  });
  const cases = [
    ['no init', () => []],
    ['no headers', () => [{ method: 'GET' }]],
    ['other headers only', () => [{ headers: { accept: 'application/json' } }]],
    ['empty token', () => [{ headers: { 'x-session-token': '' } }]],
    ['headers that throw when looked at', () => [{ headers: broken }]],
  ];
  for (const [name, init] of cases) {
    await t.test(name, async (t) => {
      const { api, open } = await chatFixture(t, { users: { [TOKEN]: { text: 'мой' } } });
      const page = open();
      page.window.__obrinSetGame('Doom');
      const res = await page.window.fetch(`${api.origin}/api/channels/7`, ...init());
      assert.deepEqual(await res.json(), { path: '/api/channels/7' });
      await settled(page);
      assert.deepEqual(page.fetchLog.map((r) => r.url), [`${api.origin}/api/channels/7`]);
    });
  }
});

test('the API base follows the request that brought a new token when it holds "/users/"', async (t) => {
  const cases = [
    ['absolute address with a version', (o) => `${o}/api/v9/users/@me`, (o) => `${o}/api/v9/users/@me`],
    ['relative address', () => '/api/v10/users/12345/profile', (o) => `${o}/api/v10/users/@me`],
    ['address without "/users/"', (o) => `${o}/api/guilds/1`, (o) => `${o}/api/users/@me`],
    ['"/users/" only at the very start', () => '/users/@me', (o) => `${o}/api/users/@me`],
  ];
  for (const [name, requestUrl, expected] of cases) {
    await t.test(name, async (t) => {
      const { api, open } = await chatFixture(t, { users: { [TOKEN]: {} } });
      const page = open();
      page.window.__obrinSetGame('Doom');
      await clientFetch(page, requestUrl(api.origin), TOKEN);
      await settled(page);
      // Sent in this order: the bridge's read, the page's own request, the bridge's write.
      assert.equal(page.fetchLog.length, 3);
      assert.deepEqual([page.fetchLog[0], page.fetchLog[2]].map((r) => `${r.method} ${r.url}`),
        [`GET ${expected(api.origin)}`, `PATCH ${expected(api.origin)}`]);
    });
  }
});

test('a new token examines the status again; a later base without "/users/" keeps the earlier one', async (t) => {
  const { api, open } = await chatFixture(t, { users: { A: { text: 'a' }, B: { text: 'b', presence: 'dnd' } } });
  const page = open();
  page.window.__obrinSetGame('Doom');
  await clientFetch(page, `${api.origin}/api/v9/users/@me`, 'A');
  await settled(page);
  assert.deepEqual(api.users.get('A').status, game('Doom'));

  // The same token again, and the same report again: nothing to do.
  const sent = page.fetchLog.length;
  await clientFetch(page, `${api.origin}/api/v9/channels`, 'A');
  assert.equal(await report(page, 'Doom'), false);
  assert.equal(page.fetchLog.length, sent + 1);

  // Signed in again as another user, with an unchanged report.
  await clientFetch(page, `${api.origin}/api/v9/channels`, 'B');
  await settled(page);
  const underB = api.userRequests().filter((r) => r.headers['x-session-token'] === 'B');
  assert.deepEqual(underB.map((r) => `${r.method} ${r.path}`), ['GET /api/v9/users/@me', 'PATCH /api/v9/users/@me']);
  assert.deepEqual(api.users.get('B').status, { text: PREFIX + 'Doom', presence: 'dnd' });
});

test('the user\'s own text is saved, kept across game changes and given back', async (t) => {
  const mine = { text: 'На работе', presence: 'online' };
  const { api, page, storage } = await signedInPage(t, { [TOKEN]: { ...mine } }, { report: 'Doom' });
  assert.deepEqual(api.userRequests().map((r) => r.method), ['GET', 'PATCH']);
  assert.deepEqual(writes(api), [{ status: { text: PREFIX + 'Doom', presence: 'online' } }]);
  assert.equal(storage.getItem(SAVED), '"На работе"');

  assert.equal(await report(page, 'Doom'), false, 'an unchanged report sends nothing');

  assert.equal(await report(page, 'Quake'), true);
  assert.deepEqual(writes(api).at(-1), { status: { text: PREFIX + 'Quake', presence: 'online' } });
  assert.equal(storage.getItem(SAVED), '"На работе"');

  assert.equal(await report(page, null), true);
  assert.deepEqual(writes(api).at(-1), { status: mine });
  assert.equal(storage.getItem(SAVED), null, 'taken out once given back');
  assert.deepEqual(api.users.get(TOKEN).status, mine);
  assert.equal(await report(page, undefined), false, 'undefined, like null, is no game');
  assert.equal(api.userRequests().length, 6);
});

test('no status text is saved as null and cleared with the remove form', async (t) => {
  const cases = [
    ['status without text', { status: { presence: 'idle' } }, 'idle'],
    ['text null', { status: { text: null, presence: 'idle' } }, 'idle'],
    ['empty text', { status: { text: '', presence: 'idle' } }, 'idle', '""'],
    ['no status member', {}, undefined],
    ['status null', { status: null }, undefined],
    ['read answered with 204', 204, undefined],
  ];
  for (const [name, me, presence, saved = 'null'] of cases) {
    await t.test(name, async (t) => {
      const { api, open, storage } = await chatFixture(t, { users: { [TOKEN]: {} } });
      if (me === 204) {
        api.script((r) => r.method === 'GET', (req, res) => send(res, 204));
      } else {
        api.users.set(TOKEN, { id: TOKEN, ...me });
      }
      const page = open();
      page.window.__obrinSetGame('Doom');
      await clientFetch(page, `${api.origin}/api/channels`, TOKEN);
      await settled(page);
      const status = presence === undefined ? game('Doom') : { ...game('Doom'), presence };
      assert.deepEqual(writes(api), [{ status }]);
      assert.equal(storage.getItem(SAVED), saved);

      assert.equal(await report(page, ''), true, 'the empty name is no game');
      assert.deepEqual(writes(api).slice(1), [{ remove: ['StatusText'] }]);
      assert.equal(storage.getItem(SAVED), null);
    });
  }
});

test('the presence read is sent back only when it is truthy', async (t) => {
  const values = [['missing', undefined, false], ['null', null, false], ['false', false, false], ['zero', 0, false],
    ['empty text', '', false], ['text', 'dnd', true], ['object', { kind: 'custom', since: 3 }, true], ['one', 1, true]];
  for (const [name, presence, sent] of values) {
    await t.test(name, async (t) => {
      const status = presence === undefined ? { text: 'x' } : { text: 'x', presence };
      const { api } = await signedInPage(t, { [TOKEN]: status }, { report: 'Doom' });
      assert.deepEqual(writes(api), [{ status: sent ? { ...game('Doom'), presence } : game('Doom') }]);
    });
  }
});

test('a status the user changed during the game is left alone and the saved text stays', async (t) => {
  const { api, page, storage } = await signedInPage(t, { [TOKEN]: { text: 'раньше' } }, { report: 'Doom' });
  api.users.get(TOKEN).status = { text: 'сам поменял' };
  assert.equal(await report(page, null), true);
  assert.deepEqual(api.userRequests().map((r) => r.method), ['GET', 'PATCH', 'GET']);
  assert.equal(storage.getItem(SAVED), '"раньше"');
  assert.equal(await report(page, null), false, 'no game counts as applied');

  // A later game replaces the saved text with the one the user set.
  assert.equal(await report(page, 'Quake'), true);
  assert.equal(storage.getItem(SAVED), '"сам поменял"');
});

test('a status beginning with the prefix counts as the program\'s', async (t) => {
  await t.test('typed by the user, nothing saved: replaced unsaved, then cleared', async (t) => {
    const { api, page, storage } = await signedInPage(t, { [TOKEN]: { text: `${PREFIX}шахматы` } }, { report: 'Doom' });
    assert.deepEqual(writes(api), [{ status: game('Doom') }]);
    assert.equal(storage.getItem(SAVED), null);
    await report(page, null);
    assert.deepEqual(writes(api).at(-1), { remove: ['StatusText'] });
  });
  await t.test('left by an earlier run: the first report of no game gives the saved text back', async (t) => {
    const storage = new Storage({ [SAVED]: '"до игры"' });
    const { api, page } = await signedInPage(t, { [TOKEN]: { ...game('Doom'), presence: 'online' } }, { storage, report: null });
    assert.deepEqual(writes(api), [{ status: { text: 'до игры', presence: 'online' } }]);
    assert.equal(storage.getItem(SAVED), null);
    assert.equal(await report(page, null), false);
  });
  await t.test('another game shown: replaced, saved text untouched', async (t) => {
    const storage = new Storage({ [SAVED]: '"до игры"' });
    const { api } = await signedInPage(t, { [TOKEN]: game('Doom') }, { storage, report: 'Quake' });
    assert.deepEqual(writes(api), [{ status: game('Quake') }]);
    assert.equal(storage.getItem(SAVED), '"до игры"');
  });
});

test('the status text is cut to 128 UTF-16 code units', async (t) => {
  const cases = [
    ['116 units fit whole', 'a'.repeat(116), PREFIX + 'a'.repeat(116)],
    ['117 units lose the last', 'a'.repeat(117), PREFIX + 'a'.repeat(116)],
    ['long Cyrillic name', 'Ж'.repeat(300), PREFIX + 'Ж'.repeat(116)],
  ];
  for (const [name, gameName, expected] of cases) {
    await t.test(name, async (t) => {
      const { api } = await signedInPage(t, { [TOKEN]: {} }, { report: gameName });
      assert.equal(expected.length, 128);
      assert.deepEqual(writes(api), [{ status: { text: expected } }]);
    });
  }
});

test('a status that already shows the game is not written and counts as applied', async (t) => {
  const { api, page, storage } = await signedInPage(t, { [TOKEN]: game('Doom') }, { report: 'Doom' });
  assert.deepEqual(api.userRequests().map((r) => r.method), ['GET']);
  assert.equal(storage.getItem(SAVED), null);
  assert.equal(await report(page, 'Doom'), false);
});

test('a failed run is retried only by the next trigger', async (t) => {
  const failures = [
    ['read refused', 'GET', (req, res) => send(res, 500, { message: 'down' })],
    ['read not JSON', 'GET', (req, res) => send(res, 200, '<html>')],
    ['read cut off', 'GET', (req, res) => res.socket.destroy()],
    ['write refused', 'PATCH', (req, res) => send(res, 403, { message: 'no' })],
    ['write answer not JSON', 'PATCH', (req, res) => send(res, 200, 'ok')],
  ];
  for (const [name, method, answer] of failures) {
    await t.test(name, async (t) => {
      const { api, open } = await chatFixture(t, { users: { [TOKEN]: { text: 'мой' } } });
      api.script((r) => r.method === method, answer);
      const page = open();
      page.window.__obrinSetGame('Doom');
      await clientFetch(page, `${api.origin}/api/channels`, TOKEN);
      await settled(page);
      const tried = api.userRequests().map((r) => r.method);
      assert.deepEqual(tried, method === 'GET' ? ['GET'] : ['GET', 'PATCH']);

      // The same report again is the next trigger: the whole run is done afresh.
      assert.equal(await report(page, 'Doom'), true);
      assert.deepEqual(api.userRequests().map((r) => r.method).slice(tried.length), ['GET', 'PATCH']);
      assert.equal(api.users.get(TOKEN).status.text, PREFIX + 'Doom');
    });
  }
});

test('a failed write-back keeps the saved text for the next try', async (t) => {
  const { api, page, storage } = await signedInPage(t, { [TOKEN]: { text: 'мой' } }, { report: 'Doom' });
  api.script((r) => r.method === 'PATCH', (req, res) => send(res, 503, { message: 'later' }));
  await report(page, null);
  assert.equal(storage.getItem(SAVED), '"мой"');
  assert.equal(api.users.get(TOKEN).status.text, PREFIX + 'Doom');

  await report(page, null);
  assert.deepEqual(writes(api).at(-1), { status: { text: 'мой' } });
  assert.equal(storage.getItem(SAVED), null);
});

test('storage trouble: an unreadable saved status clears and stays; a failed save still shows the game', async (t) => {
  await t.test('unreadable saved status', async (t) => {
    const storage = new Storage({ [SAVED]: '{oops' });
    const { api, page } = await signedInPage(t, { [TOKEN]: game('Doom') }, { storage, report: 'Doom' });
    await report(page, null);
    assert.deepEqual(writes(api), [{ remove: ['StatusText'] }]);
    assert.equal(storage.getItem(SAVED), '{oops');
    api.users.get(TOKEN).status = { text: 'новый' };
    await report(page, 'Quake');
    assert.equal(storage.getItem(SAVED), '"новый"', 'the next save replaces it');
  });
  await t.test('storage refusing writes', async (t) => {
    const { api, open, storage } = await chatFixture(t, { users: { [TOKEN]: { text: 'мой' } } });
    storage.failWrites = true;
    const page = open();
    page.window.__obrinSetGame('Doom');
    await clientFetch(page, `${api.origin}/api/channels`, TOKEN);
    await settled(page);
    assert.deepEqual(writes(api), [{ status: game('Doom') }]);
    await report(page, null);
    assert.deepEqual(writes(api).at(-1), { remove: ['StatusText'] });
  });
});

test('reports during a run fold into one follow-up run with the latest report', async (t) => {
  const { api, page } = await signedInPage(t, { [TOKEN]: { text: 'мой' } });
  const held = api.hold((r) => r.method === 'GET');
  page.window.__obrinSetGame('A');
  await held.arrived;
  for (const name of ['B', 'C', 'D']) page.window.__obrinSetGame(name);
  assert.equal(page.fetchLog.length, 2, 'only the first read is out');
  held.release();
  await settled(page);
  assert.deepEqual(api.userRequests().map((r) => r.method), ['GET', 'PATCH', 'GET', 'PATCH']);
  assert.deepEqual(writes(api).map((w) => w.status.text), [PREFIX + 'A', PREFIX + 'D']);
});

test('a report equal to the applied one is dropped during a run for another game', async (t) => {
  const { api, page } = await signedInPage(t, { [TOKEN]: {} }, { report: 'A' });
  const held = api.hold((r) => r.method === 'GET');
  page.window.__obrinSetGame('B');
  await held.arrived;
  page.window.__obrinSetGame('A');
  held.release();
  await settled(page);
  assert.deepEqual(writes(api).map((w) => w.status.text), [PREFIX + 'A', PREFIX + 'B']);
  // The status catches up with the next report.
  await report(page, 'A');
  assert.deepEqual(writes(api).map((w) => w.status.text), [PREFIX + 'A', PREFIX + 'B', PREFIX + 'A']);
});

test('a token that arrives while a write is out gets its own look at the status', async (t) => {
  const { api, open } = await chatFixture(t, { users: { A: { text: 'a' }, B: { text: 'b' } } });
  const page = open();
  page.window.__obrinSetGame('Doom');
  const held = api.hold((r) => r.method === 'PATCH');
  const first = clientFetch(page, `${api.origin}/api/channels`, 'A');
  await held.arrived;
  await clientFetch(page, `${api.origin}/api/channels`, 'B');
  await first;
  held.release();
  await settled(page);
  const underB = api.userRequests().filter((r) => r.headers['x-session-token'] === 'B').map((r) => r.method);
  assert.deepEqual(underB, ['GET', 'PATCH']);
  assert.deepEqual(api.users.get('B').status, game('Doom'));
  assert.deepEqual(api.users.get('A').status, game('Doom'));
});
