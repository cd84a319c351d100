// The engine's own texts in a page are Russian whatever the user's locale: a file field's button
// and its "no file selected", read as a screen reader reads them (the desktop's accessibility
// service). Under C.UTF-8, under plain C, on a Russian desktop (a Russian locale of the test's
// own: the distribution's Russian catalog of the engine lacks "no file selected"), under a
// Russian locale that is not installed (the engine's process then falls back to C), and on an
// English desktop. Also a form's checks, as the page reads them and as the bubble by the field
// shows them, while the page's own language stays the desktop's; and GTK's file chooser, whose
// texts come from the window's process.
import { test } from 'node:test';
import http from 'node:http';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mainWindowOf, makeHome, startObrin, waitFor, windowsOf, xdotool } from './lib/harness.mjs';
import { startPageServer } from './lib/page_server.mjs';

const TREE_TOOL = join(dirname(fileURLToPath(import.meta.url)), 'lib/accessible_tree.py');
const PAGE = '<!doctype html><meta charset="utf-8"><body><p>Отправить файл</p>' +
  '<input type="file" id="one"> <input type="file" id="many" multiple></body>';

// The window's tree as the accessibility service has it now; [] while it has none yet.
let lastTrouble = '';
function accessibleTree(pid) {
  try {
    return JSON.parse(execFileSync('/usr/bin/python3', [TREE_TOOL, String(pid)], { timeout: 15000, stdio: ['ignore', 'pipe', 'pipe'] }).toString());
  } catch (error) {
    lastTrouble = String(error.stderr ?? error.message);
    return [];
  }
}

// The display names the accessibility bus of the program that first brought one up; once that
// program is gone (an earlier test's), the name leads nowhere. Without it, the program and the
// reader both ask the session's bus for the one it keeps.
function forgetAnnouncedAccessibilityBus() {
  execFileSync('xprop', ['-root', '-remove', 'AT_SPI_BUS'], { timeout: 10000 });
}

// A locale made for the test, as a desktop of that language has it installed.
function installedLocale(root, name, languages) {
  const folder = join(root, 'locale');
  mkdirSync(folder, { recursive: true });
  execFileSync('localedef', ['-i', name, '-f', 'UTF-8', join(folder, `${name}.UTF-8`)], { timeout: 60000, stdio: 'ignore' });
  return { LANG: `${name}.UTF-8`, LANGUAGE: languages, LOCPATH: folder };
}

// The program on the server's page in a home of its own, with the accessibility bridge on as on a
// desktop and the locale as the user's session gives it; it, the server and the home end with
// the test.
function startWithAccessibility(t, server, locale) {
  forgetAnnouncedAccessibilityBus();
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${server.url}`], {
    env: { NO_AT_BRIDGE: '0', LC_ALL: '', LC_MESSAGES: '', LANGUAGE: '', ...locale.env(home) },
  });
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });
  return obrin;
}

const LOCALES = [
  { name: 'C.UTF-8', env: () => ({ LANG: 'C.UTF-8' }) },
  { name: 'C', env: () => ({ LANG: 'C' }) },
  { name: 'a Russian desktop', env: (home) => installedLocale(home.root, 'ru_RU', 'ru_RU:ru') },
  { name: 'ru_RU.UTF-8 not installed', env: () => ({ LANG: 'ru_RU.UTF-8' }) },
  { name: 'an English desktop', env: (home) => installedLocale(home.root, 'en_US', 'en_US:en') },
];
// Where the texts would not be Russian without the program's doing.
const NOT_RUSSIAN = LOCALES.filter((l) => ['C.UTF-8', 'C', 'an English desktop'].includes(l.name));

for (const locale of LOCALES) {
  test(`under ${locale.name} a file field reads "Выбрать файл", "Файл не выбран" (and for many files the same in plural)`, async (t) => {
    const server = await startPageServer({ '/': { type: 'text/html; charset=utf-8', body: PAGE } });
    const obrin = startWithAccessibility(t, server, locale);
    await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped, { timeoutMs: 30000 });
    const fields = await waitFor('the file fields in the accessible tree', () => {
      const buttons = accessibleTree(obrin.pid).filter((n) => n.role === 'push button');
      return buttons.length >= 2 && buttons;
    }, { timeoutMs: 60000, everyMs: 500 }).catch((error) => {
      throw new Error(`${error.message}; the accessibility service: ${lastTrouble || 'no fields'}`);
    });
    assert.deepEqual(fields.map((n) => [n.name, n.text]), [
      ['Выбрать файл', 'Файл не выбран'],
      ['Выбрать файлы', 'Файлы не выбраны'],
    ]);
  });
}

// A page of form fields that posts what each field's check says and the language the page is
// given, then asks the first field to report itself, as a chat's sign-in form does on "send". Its
// send and reset buttons have no text of their own: the engine's.
const FORM_PAGE = `<!doctype html><meta charset="utf-8"><body><form>
<input id="required" required> <input id="email" type="email" value="кто-то">
<input id="pattern" pattern="[0-9]+" value="ab"> <input id="number" type="number" min="5" value="1">
<input id="checkbox" type="checkbox" required> <select id="select" required><option value="">-</option></select>
<input type="submit"> <input type="reset">
</form><script>
const checks = {};
for (const field of document.querySelectorAll('[id]')) checks[field.id] = field.validationMessage;
fetch('/note', { method: 'POST', body: JSON.stringify({ checks, language: navigator.language,
  languages: navigator.languages, intl: Intl.DateTimeFormat().resolvedOptions().locale }) })
  .then(() => document.getElementById('required').reportValidity());
</script>`;

// A loopback server of this file's pages, each path answered by its function of (req, res); it
// keeps the notes the pages post to /note and the Accept-Language of every request.
async function startServer(routes) {
  const notes = [];
  const languages = [];
  const server = http.createServer((req, res) => {
    languages.push(req.headers['accept-language']);
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (req.method === 'POST' && req.url === '/note') {
        notes.push(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        return res.writeHead(204).end();
      }
      const route = routes[req.url];
      if (!route) return res.writeHead(404).end();
      route(req, res);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    notes,
    languages,
    close: () => new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections();
    }),
  };
}

const answerPage = (body) => (req, res) =>
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(body);

for (const locale of NOT_RUSSIAN) {
  test(`under ${locale.name} a form's checks read Russian in the page and in the bubble, and the page's own language stays the desktop's`, async (t) => {
    const server = await startServer({ '/': answerPage(FORM_PAGE) });
    const obrin = startWithAccessibility(t, server, locale);
    const note = await waitFor("the page's note", () => server.notes[0], { timeoutMs: 30000 });
    assert.deepEqual(note.checks, {
      required: 'Заполните это поле',
      email: 'Введите адрес электронной почты',
      pattern: 'Введите значение в нужном формате',
      number: 'Значение должно быть не меньше 5',
      checkbox: 'Отметьте этот флажок',
      select: 'Выберите пункт в списке',
    });
    // The engine's texts are ours; the language a page is told of is the user's, as before.
    for (const language of [note.language, ...note.languages, note.intl, ...server.languages]) {
      assert.doesNotMatch(String(language), /^ru/i, JSON.stringify({ note, accepted: server.languages }));
    }
    // The bubble is drawn by the window's process from the text the page's process gave.
    let buttons = [];
    await waitFor('the bubble by the field', () => {
      const tree = accessibleTree(obrin.pid);
      buttons = tree.filter((n) => n.role === 'push button').map((n) => n.name);
      return tree.some((n) => n.role === 'label' && n.text === 'Заполните это поле');
    }, { timeoutMs: 60000, everyMs: 500 });
    assert.deepEqual(buttons, ['Отправить', 'Сброс']);
  });
}

for (const locale of NOT_RUSSIAN) {
  test(`under ${locale.name} GTK's file chooser reads Russian: its buttons, places and column heads`, async (t) => {
    const page = '<!doctype html><meta charset="utf-8"><body style="margin:0">' +
      '<input type="file" style="width:300px;height:100px">';
    const server = await startPageServer({ '/': { type: 'text/html; charset=utf-8', body: page } });
    const obrin = startWithAccessibility(t, server, locale);
    const window = await waitFor('the window shown', () => {
      const main = mainWindowOf(obrin.pid);
      return main?.mapped && main;
    }, { timeoutMs: 30000 });
    await waitFor('the file field in the accessible tree', () =>
      accessibleTree(obrin.pid).some((n) => n.role === 'push button'), { timeoutMs: 60000, everyMs: 500 })
      .catch((error) => {
        throw new Error(`${error.message}; the accessibility service: ${lastTrouble || JSON.stringify(accessibleTree(obrin.pid))}`);
      });
    xdotool('windowfocus', '--sync', window.id);
    xdotool('mousemove', '--window', window.id, '40', '40');
    xdotool('click', '1');
    await waitFor('the chooser', () => windowsOf(obrin.pid).some((w) => w.mapped && w.title === 'Выберите файл'));
    const seen = await waitFor('the chooser in the accessible tree', () => {
      const tree = accessibleTree(obrin.pid);
      const inside = tree.slice(tree.findIndex((n) => n.role === 'file chooser'));
      const heads = inside.filter((n) => n.role === 'table column header').map((n) => n.name);
      return heads.length === 4 && {
        buttons: inside.filter((n) => n.role === 'push button').map((n) => n.name),
        places: inside.filter((n) => n.role === 'label').map((n) => n.text),
        heads,
      };
    }, { timeoutMs: 60000, everyMs: 500 });
    assert.deepEqual(seen.heads, ['Имя', 'Размер', 'Тип', 'Изменён']);
    for (const button of ['Отмена', 'Открыть']) assert.ok(seen.buttons.includes(button), JSON.stringify(seen.buttons));
    for (const place of ['Недавние', 'Домашняя папка', 'Другие места']) {
      assert.ok(seen.places.includes(place), JSON.stringify(seen.places));
    }
  });
}
