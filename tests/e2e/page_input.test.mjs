// Images and files coming into the chat page, as a chat client reads them: an image pasted from
// the clipboard (Ctrl+V and the context menu), files dropped from the file manager, and the file
// chooser of "send a file".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { mainWindowOf, makeHome, startObrin, waitFor, windowsOf, xdotool } from './lib/harness.mjs';
import { NOTE_SCRIPT, solidPng, startPageServer } from './lib/page_server.mjs';

// The message box, a drop zone over the whole page, a picture and a "send a file" input. As a chat
// client does, the page takes files where they come (and so keeps the browser from doing anything
// else with the act), and accepts a drag only when it carries files. It notes what it got: the
// types, and each file's name, type, size and first bytes; and every change of the message box.
const PAGE = `<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>input</title>
<style>body { margin: 0; height: 100vh; } #box { position: fixed; left: 10px; top: 10px; width: 600px; height: 100px; }
  #send { position: fixed; left: 10px; top: 150px; } #picture { position: fixed; left: 10px; top: 200px; }</style></head>
<body><textarea id="box"></textarea><input type="file" id="send"><img id="picture" src="/picture.png" width="64" height="64">
<script>
  ${NOTE_SCRIPT}
  const describe = async (types, files) => ({
    types: [...types],
    files: await Promise.all([...files].map(async (f) => ({ name: f.name, type: f.type, size: f.size,
      head: [...new Uint8Array(await f.slice(0, 8).arrayBuffer())] }))),
  });
  document.getElementById('box').addEventListener('paste', async (e) => {
    if (e.clipboardData.files.length) e.preventDefault();
    note({ event: 'paste', html: e.clipboardData.getData('text/html') !== '', ...(await describe(e.clipboardData.types, e.clipboardData.files)) });
  });
  document.getElementById('box').addEventListener('input', (e) => note({ event: 'input', value: e.target.value }));
  addEventListener('dragover', (e) => { if (e.dataTransfer.types.includes('Files')) e.preventDefault(); });
  addEventListener('drop', async (e) => {
    if (e.dataTransfer.files.length) e.preventDefault();
    note({ event: 'drop', at: e.target.id || e.target.localName, ...(await describe(e.dataTransfer.types, e.dataTransfer.files)) });
  });
  document.getElementById('send').addEventListener('change', async (e) => note({ event: 'chosen', ...(await describe([], e.target.files)) }));
  addEventListener('load', () => note({ event: 'load' }));
</script></body></html>`;

async function launch(t) {
  const server = await startPageServer({
    '/': { type: 'text/html; charset=utf-8', body: PAGE },
    '/picture.png': { type: 'image/png', body: PICTURE },
  });
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${server.url}`], { env: { LANG: 'C.UTF-8' } });
  const helpers = [];
  t.after(async () => {
    for (const helper of helpers) helper.kill('SIGKILL');
    await obrin.stop();
    await server.close();
    home.remove();
  });
  await waitFor('the page loaded', () => server.notes.find((n) => n.event === 'load'), { timeoutMs: 30000 });
  const window = await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  return { server, home, obrin, window, helpers };
}

const PICTURE = solidPng(64, 64, [250, 200, 0]);
const PNG_HEAD = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const clipboardTypes = () =>
  execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 5000 });

test('an image on the clipboard pasted into the message box reaches the page as a file, once, by Ctrl+V and by the menu', async (t) => {
  const { server, home, obrin, window, helpers } = await launch(t);
  const image = join(home.root, 'copied.png');
  const png = solidPng(32, 32, [10, 120, 200]);
  writeFileSync(image, png);
  // xclip owns the clipboard for as long as it runs, as the program that copied the image would.
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', image], { stdio: 'ignore' });
  helpers.push(owner);
  await waitFor('the image on the clipboard', () => clipboardTypes().includes('image/png'));
  // Each paste reaches the page once, with the file.
  const pastedOnce = async (from, expected) => {
    const pasted = await waitFor('the pasted file in the page', () =>
      server.notes.slice(from).find((n) => n.event === 'paste' && n.files.length > 0));
    assert.deepEqual(server.notes.slice(from).filter((n) => n.event === 'paste'), [pasted], 'one paste event');
    assert.ok(pasted.types.includes('Files'), JSON.stringify(pasted.types));
    const sizes = expected.map(([, , size]) => size);
    assert.deepEqual(pasted.files.map((f, i) => [f.name, f.type, sizes[i] === 'any' && f.size > 0 ? 'any' : f.size, f.head]), expected);
    return pasted;
  };
  xdotool('windowfocus', '--sync', window.id);
  xdotool('mousemove', '--window', window.id, '100', '50');
  xdotool('click', '1');
  let from = server.notes.length;
  xdotool('key', 'ctrl+v');
  await pastedOnce(from, [['image.png', 'image/png', png.length, PNG_HEAD]]);

  from = server.notes.length;
  xdotool('click', '3');
  await waitFor('the context menu open', () => windowsOf(obrin.pid, { popups: true }).length > 0);
  xdotool('key', 'Down', 'Return');  // "Вставить", the first item in an empty message box
  await pastedOnce(from, [['image.png', 'image/png', png.length, PNG_HEAD]]);

  // A picture copied in the chat itself: the clipboard holds its address and markup beside the
  // image. The page gets all in one paste and, having taken the file, no address in the box.
  owner.kill('SIGKILL');
  xdotool('mousemove', '--window', window.id, '40', '230');
  xdotool('click', '3');
  await waitFor('the context menu open', () => windowsOf(obrin.pid, { popups: true }).length > 0);
  xdotool('key', 'Down', 'Return');  // "Копировать изображение"
  await waitFor('the picture on the clipboard', () => clipboardTypes().includes('text/html'));
  xdotool('mousemove', '--window', window.id, '100', '50');
  xdotool('click', '1');
  from = server.notes.length;
  xdotool('key', 'ctrl+v');
  // The engine copies the picture as it shows it, encoded anew: a PNG of its own size.
  const pasted = await pastedOnce(from, [['image.png', 'image/png', 'any', PNG_HEAD]]);
  assert.ok(pasted.html, 'the markup beside the file');
  assert.deepEqual(server.notes.filter((n) => n.event === 'input'), [], 'nothing written into the message box');
});

// A file manager's drag (tests/e2e/drag_tool.cpp) from a spot beside the window to a point in it.
async function dropFrom(t, uris, { x, y }) {
  const drag = spawn(process.env.OBRIN_E2E_DRAG, ['1500', '100', ...uris], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => drag.on('exit', resolve));
  t.after(() => drag.kill('SIGKILL'));
  let ready = false;
  createInterface({ input: drag.stdout }).on('line', (line) => (ready ||= line === 'ready'));
  await waitFor('the file manager on screen', () => ready);
  xdotool('mousemove', '1540', '140');
  xdotool('mousedown', '1');
  // The drag starts after a few pixels of motion, then crosses into the window.
  for (const step of [[1530, 150], [1500, 170], [1300, 200], [900, y], [x + 50, y], [x, y]]) {
    xdotool('mousemove', String(step[0]), String(step[1]));
    await new Promise((resolve) => setImmediate(resolve));
  }
  await waitFor('the drag over the window', async () => {
    xdotool('mousemove', String(x), String(y));
    return true;
  });
  xdotool('mouseup', '1');
  await ended;
}

test('files dropped from the file manager reach the page as files; web addresses and other machines\' files do not', async (t) => {
  const { server, home } = await launch(t);
  const folder = join(home.root, 'Документы');
  mkdirSync(folder);
  const report = join(folder, 'отчёт за год.txt');
  const photo = join(folder, 'фото.png');
  const png = solidPng(16, 16, [1, 2, 3]);
  writeFileSync(report, 'итоги года');
  writeFileSync(photo, png);
  const uri = (path) => 'file://' + path.split('/').map(encodeURIComponent).join('/');
  // Onto the message box, where the engine alone would write the files' addresses.
  await dropFrom(t, [uri(report), uri(photo), 'https://example.org/page', 'file://elsewhere/etc/hosts'], { x: 100, y: 50 });
  const dropped = await waitFor('the files in the page', () => server.notes.find((n) => n.event === 'drop' && n.files.length > 0));
  assert.deepEqual(server.notes.filter((n) => n.event === 'drop'), [dropped], 'one drop event');
  assert.deepEqual(server.notes.filter((n) => n.event === 'input'), [], 'nothing written into the message box');
  assert.ok(dropped.types.includes('Files'), JSON.stringify(dropped.types));
  assert.deepEqual(
    dropped.files.map((f) => [f.name, f.type, f.size]),
    [['отчёт за год.txt', 'text/plain', Buffer.byteLength('итоги года')], ['фото.png', 'image/png', png.length]],
  );
  assert.deepEqual(dropped.files[1].head, PNG_HEAD);
  assert.equal(dropped.at, 'box', 'dropped where the pointer was');
});

test('the file chooser of "send a file" is titled in Russian and gives the page the chosen file', async (t) => {
  const { server, home, obrin, window } = await launch(t);
  const file = join(home.root, 'письмо.txt');
  writeFileSync(file, 'привет');
  xdotool('windowfocus', '--sync', window.id);
  xdotool('mousemove', '--window', window.id, '40', '160');
  xdotool('click', '1');
  const chooser = await waitFor('the chooser titled in Russian', () =>
    windowsOf(obrin.pid).find((w) => w.mapped && w.title === 'Выберите файл'));
  xdotool('windowfocus', '--sync', chooser.id);
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '20', file);
  // The chooser may still be reading the folder the path names when Return comes; Return again
  // while it is open.
  await waitFor('the chooser answered', () => {
    if (!windowsOf(obrin.pid).some((w) => w.id === chooser.id && w.mapped)) return true;
    xdotool('key', 'Return');
    return false;
  }, { everyMs: 1000 });
  const chosen = await waitFor('the chosen file in the page', () => server.notes.find((n) => n.event === 'chosen'));
  assert.deepEqual(chosen.files.map((f) => [f.name, f.size]), [['письмо.txt', Buffer.byteLength('привет')]]);
});
