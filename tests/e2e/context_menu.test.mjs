// The context menu of the chat window, as a user meets it: what it offers over each kind of
// place (text, a selection, the message box, a misspelt word, a link, an image), in Russian under
// any locale, and what its items do.
//
// The menu is an X11 pop-up whose texts no outside tool can read without the accessibility bus
// (which the tests' desktop does not run), so the program writes the items of the menu it shows
// to OBRIN_E2E_MENU_RECORD; what the items do is seen from the outside (the clipboard, the
// desktop's URL handler, the saved file).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { mainWindowOf, makeHome, startObrin, waitFor, windowsOf, xdotool } from './lib/harness.mjs';
import { NOTE_SCRIPT, solidPng, startPageServer } from './lib/page_server.mjs';

const LINK = 'https://example.org/%D0%BF%D1%83%D1%82%D1%8C?a=1';
// Each place at a fixed spot of the window (the points the test clicks).
const PAGE = `<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>menu</title>
<style>
  body { margin: 0; font: 24px sans-serif; color: #fff; }
  .at { position: fixed; left: 10px; margin: 0; }
  #text { top: 10px; } #selected { top: 60px; } #field { top: 110px; width: 400px; height: 40px; font: 24px sans-serif; border: 0; padding: 0; }
  #empty { top: 170px; width: 400px; height: 40px; border: 0; } #link { top: 230px; } #image { top: 290px; }
</style></head>
<body>
<p class="at" id="text">Обычный текст сообщения</p>
<p class="at" id="selected">выделенные слова</p>
<textarea class="at" id="field" spellcheck="true">превет</textarea>
<textarea class="at" id="empty"></textarea>
<a class="at" id="link" href="${LINK}">ссылка на сайт</a>
<img class="at" id="image" src="/cat.png" width="64" height="64">
<script>
  ${NOTE_SCRIPT}
  const select = () => getSelection().selectAllChildren(document.getElementById('selected'));
  // The selection is made again before each click on it (a click elsewhere takes it away).
  addEventListener('select-again', select);
  document.getElementById('image').addEventListener('load', () => note({ event: 'load' }));
  addEventListener('keydown', (e) => { if (e.key === 'F2') select(); });
</script>
</body></html>`;

// Places, their points in the window, and the menu each must show ("—" a separator).
const PLACES = [
  { place: 'page text', x: 30, y: 25, items: ['Выделить всё'] },
  { place: 'selected text', x: 30, y: 75, select: true, items: ['Копировать', 'Выделить всё'] },
  { place: 'an empty message box', x: 30, y: 190, items: ['Вставить', 'Выделить всё'] },
  { place: 'a link', x: 30, y: 245, items: ['Открыть ссылку в браузере', 'Копировать адрес ссылки'] },
  {
    place: 'an image',
    x: 40,
    y: 320,
    items: ['Копировать изображение', 'Сохранить изображение как…', 'Копировать адрес изображения'],
  },
];
// The misspelt word: the checker's guesses first (words of its alphabet), then the rest.
const MISSPELT = { place: 'a misspelt word', x: 30, y: 130 };
const MISSPELT_TAIL = ['Добавить в словарь', '—', 'Вставить', 'Выделить всё'];

// A locale of the test's own, compiled into its folder: the machine may have only C.
function russianLocale(root) {
  const folder = join(root, 'locale');
  mkdirSync(folder, { recursive: true });
  execFileSync('localedef', ['-i', 'ru_RU', '-f', 'UTF-8', join(folder, 'ru_RU.UTF-8')], { timeout: 60000, stdio: 'ignore' });
  return { LANG: 'ru_RU.UTF-8', LANGUAGE: 'ru_RU:ru', LC_ALL: '', LOCPATH: folder };
}

async function launch(t, locale) {
  let image = solidPng(64, 64, [200, 40, 40]);
  const server = await startPageServer({
    '/': { type: 'text/html; charset=utf-8', body: PAGE },
    '/cat.png': { type: 'image/png', body: () => image },
  });
  const home = makeHome();
  const record = join(home.root, 'menus.jsonl');
  const env = { OBRIN_E2E_MENU_RECORD: record, ...(locale === 'ru' ? russianLocale(home.root) : { LANG: 'C.UTF-8', LANGUAGE: '' }) };
  const obrin = startObrin(home, [`--server=${server.url}`], { env });
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });
  await waitFor('the page loaded', () => server.notes.find((n) => n.event === 'load'), { timeoutMs: 30000 });
  const window = await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  const menus = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  const noMenu = () => waitFor('the menu closed', () => windowsOf(obrin.pid, { popups: true }).length === 0);
  // Opens the menu at a point; answers the items it shows.
  const openMenu = async ({ x, y, select }) => {
    const before = menus().length;
    xdotool('windowfocus', '--sync', window.id);
    xdotool('mousemove', '--window', window.id, String(x), String(y));
    if (select) xdotool('key', 'F2');
    xdotool('click', '3');
    await waitFor('the context menu open', () => windowsOf(obrin.pid, { popups: true }).length > 0);
    return waitFor('the menu recorded', () => menus().length > before && menus().at(-1));
  };
  const closeMenu = async () => {
    xdotool('key', 'Escape');
    await noMenu();
  };
  return { server, home, obrin, window, openMenu, closeMenu, setImage: (png) => (image = png) };
}

for (const locale of ['C', 'ru']) {
  test(`under ${locale === 'C' ? 'LANG=C.UTF-8' : 'a Russian desktop (LANG=ru_RU.UTF-8)'} the menu offers a chat's items only, all in Russian`, async (t) => {
    const { openMenu, closeMenu } = await launch(t, locale);
    for (const { place, items, ...at } of PLACES) {
      await t.test(place, async () => {
        assert.deepEqual(await openMenu(at), items);
        await closeMenu();
      });
    }
    await t.test(MISSPELT.place, async () => {
      const shown = await openMenu(MISSPELT);
      await closeMenu();
      const guesses = shown.slice(0, shown.length - MISSPELT_TAIL.length);
      assert.deepEqual(shown.slice(guesses.length), MISSPELT_TAIL);
      assert.ok(guesses.length > 0, 'the checker has guesses for "превет"');
      for (const guess of guesses) assert.match(guess, /^[а-яё]+$/i);
    });
  });
}

const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });

test('the items do what they say: the link opens in the browser, addresses reach the clipboard, a word joins the dictionary, "save as" asks where and replaces a file only when the dialog confirmed it', async (t) => {
  const { server, home, obrin, openMenu, setImage } = await launch(t, 'C');
  const choose = async (at, downs) => {
    await openMenu(at);
    xdotool('key', ...Array(downs).fill('Down'), 'Return');
  };
  const link = PLACES.find((p) => p.place === 'a link');
  const image = PLACES.find((p) => p.place === 'an image');

  await choose(link, 1);
  await waitFor('the link handed to the desktop', () => home.openedUrls().includes(LINK));
  await choose(link, 2);
  await waitFor('the link address copied', () => clipboard() === LINK);
  await choose(image, 3);
  await waitFor('the image address copied', () => clipboard() === `${server.url}cat.png`);

  // "Добавить в словарь": the word joins the user's Russian word list (and only that one).
  const shown = (await openMenu(MISSPELT)).filter((item) => item !== '—');  // the keys pass over separators
  xdotool('key', ...Array(shown.indexOf('Добавить в словарь') + 1).fill('Down'), 'Return');
  const words = (language) => readFileSync(join(home.env.XDG_CONFIG_HOME, 'enchant', `${language}.dic`), 'utf8');
  await waitFor('the word in the Russian word list', () => words('ru_RU').split('\n').includes('превет'));
  assert.equal(words('en_US'), '', 'nothing added to the English list');

  const folder = join(home.root, 'saved');
  mkdirSync(folder);
  const target = join(folder, 'кот.png');
  const dialog = () => windowsOf(obrin.pid).find((w) => w.title === 'Сохранить изображение' && w.mapped);
  // Types the whole path into the dialog's name field, which holds the proposed name, selected.
  const saveAs = async () => {
    await choose(image, 2);
    await waitFor('the save dialog', dialog);
    xdotool('key', 'ctrl+a');
    xdotool('type', '--delay', '20', target);
    xdotool('key', 'Return');
  };
  const first = solidPng(64, 64, [200, 40, 40]);
  await saveAs();
  await waitFor('the image saved where the user said', () => existsSync(target) && readFileSync(target).equals(first));
  await waitFor('the dialog gone', () => !dialog());

  // The same place again, with the server's image changed: the dialog asks before replacing.
  const second = solidPng(64, 64, [40, 200, 40]);
  setImage(second);
  await saveAs();
  const asked = await waitFor('the question whether to replace', () => windowsOf(obrin.pid).filter((w) => w.mapped).length >= 3);
  assert.ok(asked);
  xdotool('key', 'Escape');  // not replaced: back to the dialog
  await waitFor('back in the dialog only', () => windowsOf(obrin.pid).filter((w) => w.mapped).length === 2);
  xdotool('key', 'Escape');
  await waitFor('the dialog gone', () => !dialog());
  assert.ok(readFileSync(target).equals(first), 'the file kept as it was');
  assert.deepEqual(readdirSync(folder), ['кот.png'], 'nothing else written');

  await saveAs();
  await waitFor('the question whether to replace', () => windowsOf(obrin.pid).filter((w) => w.mapped).length >= 3);
  xdotool('key', 'Return');  // "Replace"
  await waitFor('the file replaced by the new image', () => readFileSync(target).equals(second));
  assert.deepEqual(readdirSync(folder), ['кот.png']);
});
