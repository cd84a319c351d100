// The bridge acts only on pages of the chat server's origin and shows the page nothing but
// its three entry points.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page.mjs';

const CHAT = 'http://127.0.0.1:9';

function assertNothingInstalled(page) {
  assert.equal(page.window.fetch, page.originalFetch);
  assert.equal(page.window.open, page.originalOpen);
  assert.equal(page.window.__obrinSetGame, undefined);
  assert.deepEqual(page.document.listeners, []);
  assert.deepEqual(Object.getOwnPropertyNames(page.window).sort(), page.ownKeysBeforeBridge);
}

test('the guard installs nothing off the chat server', async (t) => {
  const cases = [
    { name: 'no server global', server: undefined },
    { name: 'empty server address', server: '' },
    { name: 'server on another port', server: 'http://127.0.0.1:10/' },
    { name: 'server under another scheme', server: 'https://127.0.0.1:9/' },
    { name: 'server on another host', server: 'http://localhost:9/' },
    { name: 'connection page of the host', href: 'obrin://localhost/index.html', server: `${CHAT}/` },
    { name: 'opaque origins on both sides', href: 'data:text/html,chat', server: 'data:text/html,chat' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const page = loadPage({ href: c.href ?? `${CHAT}/channels/@me`, server: c.server, site: 'http://127.0.0.1:11' });
      assert.equal(page.error, undefined);
      assertNothingInstalled(page);
    });
  }
});

test('a server address that does not parse ends the script with its parse error', () => {
  const page = loadPage({ href: `${CHAT}/channels/@me`, server: 'chat.example', site: '' });
  assert.equal(page.error?.name, 'TypeError');
  assertNothingInstalled(page);
});

test('on the chat server only the game function, fetch, open and one capture click listener appear', () => {
  // The server address may carry any path; only its origin counts.
  const page = loadPage({ href: `${CHAT}/channels/@me`, server: `${CHAT}/app/`, site: '' });
  assert.equal(page.error, undefined);
  assert.deepEqual(
    Object.getOwnPropertyNames(page.window).sort(),
    [...page.ownKeysBeforeBridge, '__obrinSetGame'].sort(),
  );
  assert.equal(typeof page.window.__obrinSetGame, 'function');
  assert.notEqual(page.window.fetch, page.originalFetch);
  assert.notEqual(page.window.open, page.originalOpen);
  assert.deepEqual(page.document.listeners.map((l) => [l.type, l.capture]), [['click', true]]);
  assert.deepEqual(page.document.body.listeners, []);
  // The host's call of the function gets nothing back and no error, whatever it passes.
  for (const name of ['Doom', null, undefined, '', 0]) assert.equal(page.window.__obrinSetGame(name), undefined);
});
