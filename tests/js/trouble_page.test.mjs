// The page the main window stops on when the chat keeps failing (ui/trouble.html): its script in
// a small page shim, one case per trouble the host names in the query.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const HTML = fs.readFileSync(new URL('../../ui/trouble.html', import.meta.url), 'utf8');
const SCRIPT = [...HTML.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
const CONNECTION_PAGE = fs.readFileSync(new URL('../../ui/index.html', import.meta.url), 'utf8');
const LOOK = fs.readFileSync(new URL('../../ui/look.css', import.meta.url), 'utf8');

// Runs the page's script; answers what it showed and where "Повторить" went.
function show(search, server = 'http://127.0.0.1:47810/') {
  const elements = {};
  const el = (id) => (elements[id] ??= { id, textContent: '', listeners: {}, focused: false,
    addEventListener(type, fn) { this.listeners[type] = fn; }, focus() { this.focused = true; } });
  const replaced = [];
  const window = {
    __OBRIN_SERVER__: server,
    document: { getElementById: el },
    location: { search, replace: (to) => replaced.push(to) },
    URL,
    URLSearchParams,
  };
  window.window = window;
  vm.runInNewContext(SCRIPT[0], window);
  return { elements, replaced };
}

test('the page says in Russian what went wrong and "Повторить", which has the focus, goes back to the connection page', () => {
  assert.equal(SCRIPT.length, 1, 'one inline script');
  assert.match(HTML, /<html lang="ru">/);
  assert.match(HTML, /<title>OBRIN<\/title>/);
  // The look's stylesheet is put into the page when the program is built (tests/unit/common).
  assert.doesNotMatch(HTML.replace('<link rel="stylesheet" href="look.css" data-inline>', ''), /<(link|img)\b|src=/, 'loads nothing');
  const cases = [
    { search: '?crashed', title: /завершается с ошибкой/ },
    { search: '?unreachable', title: /Не удаётся открыть чат/ },
    { search: '', title: /завершается с ошибкой/ },            // no trouble named: the crash text
    { search: '?<b>x</b>', title: /завершается с ошибкой/ },   // a query of no meaning is never shown
  ];
  for (const { search, title } of cases) {
    const { elements, replaced } = show(search);
    assert.match(elements.title.textContent, title, search);
    assert.match(elements.status.textContent, /^[А-Яа-яЁё«»,.\s]+$/, `${search}: Russian only`);
    assert.doesNotMatch(elements.status.textContent, /сертификат/i, search);
    assert.equal(elements.server.textContent, '127.0.0.1:47810');
    assert.ok(elements.retry.focused, 'Return presses it');
    elements.retry.listeners.click();
    assert.deepEqual(replaced, ['index.html'], search);
  }
  assert.equal(show('?crashed', null).elements.server.textContent, '', 'no server line without an address');
});

test('a refused certificate is said plainly: the server and the reason, and no way past it but "Повторить"', () => {
  const reasons = [
    ['expired', 'срок его действия истёк'],
    ['not-yet-valid', 'срок его действия ещё не начался'],
    ['wrong-name', 'он выдан для другого адреса'],
    ['untrusted-issuer', 'его выдал неизвестный удостоверяющий центр'],
    ['revoked', 'его отозвал тот, кто его выдал'],
    ['insecure', 'он подписан ненадёжным способом'],
    ['other', 'он не прошёл проверку'],
    ['<img src=x>', 'он не прошёл проверку'],  // a reason of no meaning is never shown
  ];
  for (const [reason, said] of reasons) {
    const { elements, replaced } = show(`?certificate=${encodeURIComponent(reason)}&host=chat.example.org`, 'https://chat.example.org/');
    assert.equal(elements.title.textContent, 'Сертификат сервера не принят');
    assert.ok(elements.status.textContent.startsWith('Сервер chat.example.org предъявил сертификат, которому нельзя доверять: ' + said + '.'),
      elements.status.textContent);
    assert.match(elements.status.textContent, /нажмите «Повторить»/);
    elements.retry.listeners.click();
    assert.deepEqual(replaced, ['index.html'], reason);
  }
  assert.doesNotMatch(HTML, /<a\b|<form\b/, 'nothing to click through');
});

test('the page looks like the connection page: the same logo, the one look, its own only for the longer status text', () => {
  const logo = (html) => html.match(/<svg[\s\S]*?<\/svg>/)[0];
  assert.equal(logo(HTML), logo(CONNECTION_PAGE));
  // Both take the look from the one stylesheet (put inline when the program is built).
  const LINK = '<link rel="stylesheet" href="look.css" data-inline>';
  assert.ok(HTML.includes(LINK) && CONNECTION_PAGE.includes(LINK));
  const own = (html) => [...html.matchAll(/<style>([\s\S]*?)<\/style>/g)].map((m) => m[1]).join('');
  const selectors = (css) => new Set([...css.matchAll(/^\s*([^\s{}/*][^{}]*?)\s*\{/gm)].map((m) => m[1]));
  const look = selectors(LOOK);
  assert.ok(look.size >= 8, 'the look read');
  // What a page adds of its own says nothing the look says already, but where it widens it.
  assert.deepEqual([...selectors(own(HTML))], ['#status']);
  assert.deepEqual([...selectors(own(CONNECTION_PAGE))].filter((s) => look.has(s)), []);
  assert.ok(!selectors(own(HTML)).has('#spinner'));
});
