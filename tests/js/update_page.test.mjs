// The update prompt page (ui/update.html): its script runs in a small shim with the host's
// record and a recording host-command channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const HTML = fs.readFileSync(new URL('../../ui/update.html', import.meta.url), 'utf8');
const SCRIPT = (() => {
  const scripts = [...HTML.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1, 'one inline script');
  return scripts[0][1];
})();

class El {
  constructor(text = '', hidden = false) {
    this.textContent = text;
    this.hidden = hidden;
    this.disabled = false;
    this.listeners = [];
    this.focused = false;
  }
  addEventListener(type, fn) { this.listeners.push({ type, fn }); }
  focus() { this.focused = true; }
  click() {
    if (this.disabled) return;
    for (const l of this.listeners) if (l.type === 'click') l.fn({ type: 'click', target: this });
  }
}

// record: the host's __OBRIN_UPDATE__, or undefined for none; channel: how the host hears the
// page: on Linux the host's own script in the page hears an "obrin-host-command" event of the
// document ('event'); the Windows web view takes a web message ('webview').
function loadPage(record, { channel = 'event' } = {}) {
  const el = { ver: new El(), notes: new El('', true), later: new El('Позже'), install: new El('Обновить сейчас') };
  const calls = [];
  const keyListeners = [];
  const document = {
    getElementById: (id) => el[id] || null,
    addEventListener: (type, fn, capture) => keyListeners.push({ type, fn, capture }),
    dispatchEvent(event) {
      if (channel === 'event' && event.type === 'obrin-host-command') calls.push(event.detail);
      return true;
    },
  };
  class CustomEvent {
    constructor(type, init = {}) {
      this.type = type;
      this.detail = init.detail;
    }
  }
  const window = { document, CustomEvent };
  if (channel === 'webview') window.chrome = { webview: { postMessage(name) { calls.push(name); } } };
  if (record !== undefined) vm.runInNewContext(`window.__OBRIN_UPDATE__ = ${record};`, { window });
  window.window = window;
  vm.runInContext(SCRIPT, vm.createContext(window), { filename: 'update.html' });
  const key = (key, type = 'keydown') => {
    const event = { key, type, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
    for (const l of keyListeners) if (l.type === type) l.fn(event);
    return event;
  };
  return { el, calls, key };
}

const RECORD = '{"current":"0.1.3","notes":"","version":"0.2.0"}';

test('the version line and the notes follow the record', () => {
  const cases = [
    { record: RECORD, ver: 'Версия 0.1.3 → 0.2.0', notes: null },
    { record: '{"current":"0.1.3","notes":"Строка 1\\nСтрока 2 <b>нет</b>","version":"0.2.0"}',
      ver: 'Версия 0.1.3 → 0.2.0', notes: 'Строка 1\nСтрока 2 <b>нет</b>' },
    { record: '{"current":"0.1.3","version":"1.0.0-rc.1"}', ver: 'Версия 0.1.3 → 1.0.0-rc.1', notes: null },
    { record: '{"current":"0.1.3","notes":7,"version":"0.2.0"}', ver: 'Версия 0.1.3 → 0.2.0', notes: null },
    { record: undefined, ver: 'Версия  → ', notes: null },
  ];
  for (const c of cases) {
    const page = loadPage(c.record);
    assert.equal(page.el.ver.textContent, c.ver, c.record);
    if (c.notes === null) {
      assert.equal(page.el.notes.hidden, true, c.record);
    } else {
      assert.equal(page.el.notes.hidden, false);
      assert.equal(page.el.notes.textContent, c.notes, 'plain text, line breaks kept');
    }
    assert.equal(page.el.later.focused, true, '"Позже" has the first focus');
    assert.deepEqual(page.calls, []);
  }
});

test('keys: Enter does nothing, Escape is "later"', () => {
  const page = loadPage(RECORD);
  for (const type of ['keydown', 'keypress']) {
    const enter = page.key('Enter', type);
    assert.equal(enter.defaultPrevented, true, `Enter ${type} has no default action`);
  }
  assert.deepEqual(page.calls, []);
  assert.equal(page.el.install.disabled, false);
  assert.equal(page.key('a').defaultPrevented, false);
  page.key('Escape');
  assert.deepEqual(page.calls, ['update_later']);
});

test('buttons: later, and install disables both and says it is installing', () => {
  const later = loadPage(RECORD);
  later.el.later.click();
  assert.deepEqual(later.calls, ['update_later']);
  assert.equal(later.el.install.disabled, false);

  const page = loadPage(RECORD);
  page.el.install.click();
  assert.deepEqual(page.calls, ['update_install']);
  assert.equal(page.el.install.disabled, true);
  assert.equal(page.el.later.disabled, true);
  assert.equal(page.el.install.textContent, 'Устанавливается…');
  page.el.install.click();
  page.el.later.click();
  assert.deepEqual(page.calls, ['update_install'], 'disabled buttons call nothing');
});

test('the Windows web view carries the same commands as web messages', () => {
  const cases = [
    { press: (page) => page.el.later.click(), calls: ['update_later'] },
    { press: (page) => page.key('Escape'), calls: ['update_later'] },
    { press: (page) => page.el.install.click(), calls: ['update_install'] },
  ];
  for (const c of cases) {
    const page = loadPage(RECORD, { channel: 'webview' });
    c.press(page);
    assert.deepEqual(page.calls, c.calls);
  }
});

test('the page carries the texts and ids of the prompt', () => {
  for (const text of ['<html lang="ru">', '<title>Обновление OBRIN</title>', 'Доступно обновление', 'id="ver"',
    'id="notes" hidden', 'id="later"', '>Позже<', 'id="install"', '>Обновить сейчас<',
    'OBRIN перезапустится через несколько секунд. Если вы сейчас в голосовом канале, разговор прервётся.',
    'background: #17141f', 'max-height: 70px', 'white-space: pre-wrap', 'opacity: 0.6', '#7c3aed', '#8b5cf6',
    '#2a2536', '#352f45', '#9a94b0', '#ece9f5', 'padding: 22px 24px', 'gap: 12px', 'gap: 10px',
    'padding: 8px 18px', 'border-radius: 8px', '14px/1.5 "Segoe UI"']) {
    assert.ok(HTML.includes(text), text);
  }
});
