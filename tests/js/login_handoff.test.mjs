// Ideas and reviews links: which addresses need the login, the hand-off at the maker's site,
// the fragment with the one-time code, and the window.open and click entry points.
import test from 'node:test';
import assert from 'node:assert/strict';
import { settled, until } from './support/page.mjs';
import { send } from './support/servers.mjs';
import { chatFixture, clientFetch } from './support/fixture.mjs';

const TOKEN = 'tok-1';
const CODE1 = encodeURIComponent('c1/+ &='); // the first code the site hands out

async function signedIn(t, options) {
  const fx = await chatFixture(t, { users: { [TOKEN]: {} }, ...options });
  const page = fx.open();
  await clientFetch(page, `${fx.api.origin}/api/channels`, TOKEN);
  await settled(page);
  return { ...fx, page, chatUrl: `${fx.api.origin}/channels/@me` };
}

function withFragment(href, base, fragment) {
  const url = new URL(href, base);
  url.hash = fragment;
  return url.href;
}

test('which addresses window.open hands to the login', async (t) => {
  // [case, address from (site origin, chat origin), needs the login]
  const cases = [
    ['ideas', (s) => `${s}/ideas`, true],
    ['ideas and a slash', (s) => `${s}/ideas/`, true],
    ['an idea with query and fragment', (s) => `${s}/ideas/42?sort=new#top`, true],
    ['reviews', (s) => `${s}/reviews`, true],
    ['a review deeper down', (s) => `${s}/reviews/a/b`, true],
    ['ideas with a query only', (s) => `${s}/ideas?tag=ui`, true],
    ['ideasx', (s) => `${s}/ideasx`, false],
    ['review without the s', (s) => `${s}/review`, false],
    ['Ideas in capitals', (s) => `${s}/Ideas`, false],
    ['ideas below another folder', (s) => `${s}/en/ideas`, false],
    ['site root', (s) => `${s}/`, false],
    ['another scheme', (s) => `${s.replace('http:', 'https:')}/ideas`, false],
    ['another host', (s) => `${s.replace('127.0.0.1', 'localhost')}/ideas`, false],
    ['another port (the chat server)', (s, c) => `${c}/ideas`, false],
    ['relative link on a chat of another origin', () => '/ideas', false],
    ['address that does not parse', () => 'http://[/ideas', false],
  ];
  for (const [name, address, login] of cases) {
    await t.test(name, async (t) => {
      const { api, site, page, chatUrl } = await signedIn(t);
      const href = address(site.origin, api.origin);
      const result = page.window.open(href, 'ideas', 'noopener');
      if (login) {
        assert.equal(result, null);
        await until(() => page.opened.length === 1, 'the address opened');
        assert.deepEqual(page.opened[0], [withFragment(href, chatUrl, `login=${CODE1}`), '_blank']);
        assert.deepEqual(site.requests.map((r) => `${r.method} ${r.path}`), ['POST /ideas/api/handoff']);
      } else {
        assert.deepEqual(result, { opened: [href, 'ideas', 'noopener'] });
        assert.deepEqual(page.opened, [[href, 'ideas', 'noopener']]);
        await settled(page);
        assert.equal(site.requests.length, 0);
      }
    });
  }
});

test('window.open without an address passes every argument through', async (t) => {
  const { site, page } = await signedIn(t);
  const calls = [[], [''], [undefined, 'x'], [null], ['', '_self', 'popup']];
  for (const args of calls) assert.deepEqual(page.window.open(...args), { opened: args });
  assert.deepEqual(page.opened, calls);
  await settled(page);
  assert.equal(site.requests.length, 0);
});

test('the hand-off sends the token alone, as JSON, without cookies, and the code to the fragment only', async (t) => {
  const { site, page } = await signedIn(t);
  const sent = page.fetchLog.length;
  assert.equal(page.window.open(`${site.origin}/reviews/7#comments`), null);
  await until(() => page.opened.length === 1, 'the address opened');

  const [req] = site.requests;
  assert.equal(req.path, '/ideas/api/handoff', 'reviews links use the ideas hand-off too');
  assert.equal(req.body, JSON.stringify({ token: TOKEN }));
  assert.equal(req.headers['content-type'], 'application/json');
  assert.equal(req.headers['x-session-token'], undefined);
  assert.equal(req.headers.cookie, undefined);
  const handoff = page.fetchLog[sent];
  assert.deepEqual(handoff.headers, { 'content-type': 'application/json' });
  assert.equal(handoff.credentials, 'omit');
  // The code goes into the fragment, which replaces the link's own; the token goes nowhere else.
  assert.deepEqual(page.opened, [[`${site.origin}/reviews/7#login=${CODE1}`, '_blank']]);
  assert.ok(!page.opened[0][0].includes(TOKEN));
});

test('without a code the address opens without the login and keeps its own fragment', async (t) => {
  const cases = [
    ['no token yet', null],
    ['hand-off refused', (req, res) => send(res, 401, { message: 'bad token' })],
    ['connection cut', (req, res) => res.socket.destroy()],
    ['answer not JSON', (req, res) => send(res, 200, '<html>')],
    ['answer without a code', (req, res) => send(res, 200, { message: 'ok' })],
    ['answer with a null code', (req, res) => send(res, 200, { code: null })],
  ];
  for (const [name, answer] of cases) {
    await t.test(name, async (t) => {
      const fx = await chatFixture(t, { users: { [TOKEN]: {} } });
      const page = fx.open();
      if (answer) {
        await clientFetch(page, `${fx.api.origin}/api/channels`, TOKEN);
        fx.site.script(() => true, answer);
      }
      const href = `${fx.site.origin}/ideas/3#top`;
      assert.equal(page.window.open(href), null);
      await until(() => page.opened.length === 1, 'the address opened');
      assert.deepEqual(page.opened, [[href, '_blank']]);
      assert.equal(fx.site.requests.length, answer ? 1 : 0);
    });
  }
});

test('the hand-off is off when the site origin is empty or opaque', async (t) => {
  // An address of a scheme without an origin of its own has the origin "null".
  assert.equal(new URL('foo://host/ideas').origin, 'null');
  const cases = [
    ['empty site', '', (fx) => `${fx.site.origin}/ideas`],
    ['no site global', undefined, (fx) => `${fx.site.origin}/ideas`],
    ['opaque site', 'null', () => 'foo://host/ideas'],
  ];
  for (const [name, siteGlobal, address] of cases) {
    await t.test(name, async (t) => {
      const fx = await chatFixture(t, { users: { [TOKEN]: {} } });
      const page = fx.open({ site: siteGlobal });
      await clientFetch(page, `${fx.api.origin}/api/channels`, TOKEN);
      await settled(page);
      const sent = page.fetchLog.length;
      const href = address(fx);
      assert.deepEqual(page.window.open(href), { opened: [href] });
      const link = page.document.element('a', { href });
      assert.equal(page.document.click(link).defaultPrevented, false);
      await settled(page);
      assert.equal(page.fetchLog.length, sent, 'the token was sent nowhere');
    });
  }
});

test('a relative link needs the login when the site shares the chat server\'s origin', async (t) => {
  const { api, page } = await signedIn(t, { sameOriginSite: true });
  const link = page.document.element('a', { href: '/ideas/1?x=2' });
  assert.equal(page.document.click(link).defaultPrevented, true);
  await until(() => page.opened.length === 1, 'the address opened');
  assert.deepEqual(page.opened, [[`${api.origin}/ideas/1?x=2#login=same1`, '_blank']]);
  const handoff = api.requests.find((r) => r.path === '/ideas/api/handoff');
  assert.equal(handoff.headers.cookie, undefined);
  assert.equal(handoff.headers['x-session-token'], undefined);
});

test('clicks on ideas and reviews links go through the hand-off whatever the button, keys or target', async (t) => {
  const variants = [
    ['plain click', {}, {}],
    ['control key', { ctrlKey: true }, {}],
    ['shift key', { shiftKey: true }, {}],
    ['meta key', { metaKey: true }, {}],
    ['middle button', { button: 1 }, {}],
    ['link with its own target', {}, { target: '_blank', rel: 'noopener' }],
  ];
  for (const [name, init, attributes] of variants) {
    await t.test(name, async (t) => {
      const { site, page } = await signedIn(t);
      const href = `${site.origin}/ideas/5#old`;
      const link = page.document.element('a', { href, ...attributes });
      const label = page.document.element('span', {}, link);
      const seen = [];
      page.document.addEventListener('click', () => seen.push('host link handling')); // bubble phase
      link.addEventListener('click', () => seen.push('link'));
      const outcome = page.document.click(label, init);
      assert.equal(outcome.defaultPrevented, true, 'the chat page does not navigate');
      assert.deepEqual(seen, []);
      await until(() => page.opened.length === 1, 'the address opened');
      assert.deepEqual(page.opened, [[`${site.origin}/ideas/5#login=${CODE1}`, '_blank']]);
    });
  }
});

test('other clicks go on as usual', async (t) => {
  const { api, site, page } = await signedIn(t);
  const doc = page.document;
  const targets = [
    ['link elsewhere', () => doc.element('a', { href: 'https://example.org/ideas' })],
    ['link to the site root', () => doc.element('a', { href: `${site.origin}/` })],
    ['anchor without href around', () => doc.element('span', {}, doc.element('a', { name: `${site.origin}/ideas` }))],
    ['text inside an ideas link', () => doc.text(doc.element('a', { href: `${site.origin}/ideas` }))],
    ['relative ideas link', () => doc.element('a', { href: '/ideas' })],
    ['link that does not parse', () => doc.element('a', { href: 'http://[' })],
    ['plain element', () => doc.element('div')],
  ];
  for (const [name, make] of targets) {
    const seen = [];
    doc.listeners = doc.listeners.filter((l) => l.capture); // keep only the bridge's listener
    doc.addEventListener('click', () => seen.push('bubbled'));
    const outcome = doc.click(make());
    assert.equal(outcome.defaultPrevented, false, name);
    assert.deepEqual(seen, ['bubbled'], name);
  }
  await settled(page);
  assert.deepEqual(page.opened, []);
  assert.equal(site.requests.length, 0);
  assert.ok(api.requests.every((r) => r.path !== '/ideas/api/handoff'));
});

test('two quick clicks make two hand-offs, each with its own code', async (t) => {
  const { site, page } = await signedIn(t);
  const link = page.document.element('a', { href: `${site.origin}/ideas` });
  page.document.click(link);
  page.document.click(link);
  await until(() => page.opened.length === 2, 'both addresses opened');
  assert.equal(site.requests.length, 2);
  assert.deepEqual(page.opened.map((o) => o[0]).sort(), [
    `${site.origin}/ideas#login=${CODE1}`,
    `${site.origin}/ideas#login=${encodeURIComponent('c2/+ &=')}`,
  ]);
});
