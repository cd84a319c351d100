// The engine's own texts in a page are Russian whatever the user's locale: a file field's button
// and its "no file selected", read as a screen reader reads them (the desktop's accessibility
// service). Under C.UTF-8, under plain C, on a Russian desktop (a Russian locale of the test's
// own: the distribution's Russian catalog of the engine lacks "no file selected"), and under a
// Russian locale that is not installed (the engine's process then falls back to C).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mainWindowOf, makeHome, startObrin, waitFor } from './lib/harness.mjs';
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

// A Russian locale made for the test, as a Russian desktop has it installed.
function russianLocale(root) {
  const folder = join(root, 'locale');
  mkdirSync(folder, { recursive: true });
  execFileSync('localedef', ['-i', 'ru_RU', '-f', 'UTF-8', join(folder, 'ru_RU.UTF-8')], { timeout: 60000, stdio: 'ignore' });
  return { LANG: 'ru_RU.UTF-8', LANGUAGE: 'ru_RU:ru', LOCPATH: folder };
}

const LOCALES = [
  { name: 'C.UTF-8', env: () => ({ LANG: 'C.UTF-8' }) },
  { name: 'C', env: () => ({ LANG: 'C' }) },
  { name: 'a Russian desktop', env: (home) => russianLocale(home.root) },
  { name: 'ru_RU.UTF-8 not installed', env: () => ({ LANG: 'ru_RU.UTF-8' }) },
];

for (const locale of LOCALES) {
  test(`under ${locale.name} a file field reads "Выбрать файл", "Файл не выбран" (and for many files the same in plural)`, async (t) => {
    const server = await startPageServer({ '/': { type: 'text/html; charset=utf-8', body: PAGE } });
    forgetAnnouncedAccessibilityBus();
    const home = makeHome();
    // The accessibility bridge on, as on a desktop; the locale as the user's session gives it.
    const obrin = startObrin(home, [`--server=${server.url}`], {
      env: { NO_AT_BRIDGE: '0', LC_ALL: '', LC_MESSAGES: '', LANGUAGE: '', ...locale.env(home) },
    });
    t.after(async () => {
      await obrin.stop();
      await server.close();
      home.remove();
    });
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
