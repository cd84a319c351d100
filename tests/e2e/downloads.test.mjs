// Downloads are the program's: the chat page's attachments the user clicks are saved into the
// download folder and never over a file there, told by a notification whose click shows the file
// in the file manager; frames of other sites, streams of downloads nobody clicked and cut
// transfers leave nothing behind. Against a chat page of the test's own and a hostile frame from
// a second loopback server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { chmodSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  mainWindowOf, makeHome, startBusTool, startNotifier, startObrin, startPanel, waitFor, xdotool,
} from './lib/harness.mjs';

const HOST = '127.0.0.1';

// A loopback HTTP server answering with route(req, res, url); records the paths asked for.
async function startServer(route) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, `http://${HOST}`);
    requests.push(url.pathname + url.search);
    route(req, res, url);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, HOST, resolve));
  return {
    url: `http://${HOST}:${server.address().port}/`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

const page = (body) => `<!doctype html><meta charset="utf-8"><body style="margin:0">${body}</body>`;
// Two big targets one above the other, so that a click at a known place hits one.
const BLOCK = 'display:block;height:300px;font-size:40px';

// The other site's page, shown in a frame of the chat: it tries to save files by itself at once,
// by a navigation of its own, by a frame inside it, and when clicked.
const HOSTILE_FRAME = page(`
  <iframe src="/evil-nested.txt" style="width:10px;height:10px"></iframe>
  <a id="bait" style="${BLOCK}" href="#">Нажмите</a>
  <script>
    document.getElementById('bait').addEventListener('click', (e) => {
      e.preventDefault();
      location.href = '/evil-clicked.txt';
    });
    setTimeout(() => { location.href = '/evil-self.txt'; }, 0);
  </script>`);

function attachment(res, name, text, headers = {}) {
  res.writeHead(200, {
    'content-type': 'application/octet-stream',
    'content-disposition': `attachment; filename="${name}"`,
    'content-length': Buffer.byteLength(text),
    ...headers,
  });
  res.end(text);
}

// The chat: "/?frame" shows the hostile frame (from other) over the attachment link; "/?burst"
// starts downloads by itself as soon as it loads; "/" has the attachment and the cut transfer.
const MiB = 1024 * 1024;
const SLOW_LENGTH = 4 * MiB;
const SLOW_PIECE = 64 * 1024;
const slow = { release: false };

async function startChat(other) {
  let served = 0;
  return startServer((req, res, url) => {
    if (url.pathname === '/') {
      const frame = url.search === '?frame' ? `<iframe src="${other?.url}frame" style="width:100%;height:300px;border:0"></iframe>` : '';
      const burst =
        url.search === '?burst'
          ? `<script>let i = 0; const timer = setInterval(() => { if (++i === 5) clearInterval(timer);
               const a = document.createElement('a'); a.href = '/files/burst-' + i + '.txt'; a.download = '';
               document.body.append(a); a.click(); if (i === 5) fetch('/burst-done'); }, 300);</script>`
          : '';
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      // Links the chat opens "in a new tab", as it shows a file sent in it.
      if (url.search === '?tabs')
        return res.end(
          page(`<a style="${BLOCK}" target="_blank" href="/files/tab-report.bin">report</a>
                <a style="${BLOCK}" target="_blank" href="/files/tab-page.html">page</a><script>fetch('/loaded')</script>`),
        );
      if (url.search === '?disk')
        return res.end(
          page(`<a style="${BLOCK}" href="/files/big.iso">big</a><a style="${BLOCK}" href="/files/stream.log">stream</a>
                <script>fetch('/loaded')</script>`),
        );
      return res.end(
        page(`${frame}<a id="notes" style="${BLOCK}" href="/files/notes.txt">notes.txt</a>
              <a id="cut" style="${BLOCK}" href="/files/cut">cut</a>
              <a id="slow" style="${BLOCK}" href="/files/slow.bin">slow</a>${burst}
              <script>fetch('/loaded')</script>`),
      );
    }
    if (url.pathname === '/files/notes.txt') return attachment(res, 'notes.txt', `версия ${++served}\n`);
    if (url.pathname === '/files/tab-report.bin') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      return res.end('отчёт\n');
    }
    if (url.pathname === '/files/tab-page.html') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(page('страница'));
    }
    if (url.pathname.startsWith('/files/burst-')) return attachment(res, url.pathname.slice('/files/'.length), 'burst\n');
    if (url.pathname === '/files/slow.bin') {
      // Comes a piece at a time until the test lets the rest go.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': SLOW_LENGTH });
      let sent = 0;
      const piece = () => {
        if (res.destroyed) return;
        if (slow.release) return res.end(Buffer.alloc(SLOW_LENGTH - sent, 2));
        if (sent + SLOW_PIECE < SLOW_LENGTH / 2) {
          res.write(Buffer.alloc(SLOW_PIECE, 2));
          sent += SLOW_PIECE;
        }
        setTimeout(piece, 100);
      };
      return piece();
    }
    if (url.pathname === '/files/big.iso') {
      // Announces more than the disk can spare; sends nothing more until the program gives up.
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 100 * MiB });
      return res.write(Buffer.alloc(4096));
    }
    if (url.pathname === '/files/stream.log') {
      // No length announced: a piece after another until the program hangs up (or a bound).
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      let sent = 0;
      const piece = () => {
        if (res.destroyed || sent >= 200 * MiB) return res.end();
        sent += MiB;
        if (res.write(Buffer.alloc(MiB, 3))) setImmediate(piece);
        else res.once('drain', piece);
      };
      return piece();
    }
    if (url.pathname === '/files/cut') {
      // Announces a megabyte, sends a little, and hangs up.
      res.writeHead(200, {
        'content-type': 'application/octet-stream',
        'content-disposition': 'attachment; filename="report.pdf"',
        'content-length': 1024 * 1024,
      });
      res.write(Buffer.alloc(4096, 1));
      return setTimeout(() => res.socket?.destroy(), 200);
    }
    res.writeHead(204);
    res.end();
  });
}

async function startHostile() {
  return startServer((req, res, url) => {
    if (url.pathname === '/frame') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(HOSTILE_FRAME);
    }
    if (url.pathname.startsWith('/evil')) return attachment(res, url.pathname.slice(1), 'не ваше\n');
    res.writeHead(404);
    res.end();
  });
}

// One run of the program on the chat page, with its download folder set as the desktop's user
// folders say, a panel, a notification service and a file manager on the bus.
// diskBytes: the download folder is a disk of that size of its own, seen only by the program
// (a file system in a mount namespace of its own; the test reads it through the program's root).
async function launch(t, chat, path = '', { diskBytes } = {}) {
  const home = makeHome();
  const downloads = join(home.env.HOME, 'Мои загрузки');
  mkdirSync(downloads);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Мои загрузки"\n');
  let bin;
  if (diskBytes) {
    bin = join(home.root, 'obrin-on-small-disk');
    writeFileSync(
      bin,
      `#!/bin/sh\nexec unshare -m sh -c 'mount -t tmpfs -o size=${diskBytes} tmpfs "$0" && exec "$@"' ` +
        `'${downloads}' '${process.env.OBRIN_BIN}' "$@"\n`,
    );
    chmodSync(bin, 0o755);
  }
  const panel = await startPanel();
  const notifier = await startNotifier();
  const shown = [];
  const fileManager = await startBusTool(process.env.OBRIN_E2E_FILE_MANAGER, 'the file manager', (message) => {
    shown.push(message);
    return true;
  });
  const obrin = startObrin(home, [`--server=${chat.url}${path}`], bin ? { bin } : {});
  t.after(async () => {
    await obrin.stop();
    await fileManager.stop();
    await notifier.stop();
    await panel.stop();
    home.remove();
  });
  await waitFor('the chat page loaded', () => chat.requests.includes('/loaded'), { timeoutMs: 30000 });
  const window = await waitFor('the window shown', () => {
    const found = mainWindowOf(obrin.pid);
    return found?.mapped && found;
  });
  const seen = diskBytes ? `/proc/${obrin.pid}/root${downloads}` : downloads;
  return { home, downloads, obrin, panel, notifier, shown, window, files: () => readdirSync(seen).sort() };
}

const click = (window, y) => xdotool('mousemove', '--window', window.id, '200', String(y), 'click', '1');
const summaries = (notifier) => notifier.notifications().map((n) => n.summary);

test('an attachment clicked twice is saved as notes.txt and notes (1).txt; the click on its notification shows the file', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { downloads, notifier, shown, window, files } = await launch(t, chat);

  click(window, 150);
  await waitFor('the first copy saved', () => files().includes('notes.txt'));
  click(window, 150);
  await waitFor('the second copy saved', () => files().includes('notes (1).txt'));
  assert.deepEqual(files(), ['notes (1).txt', 'notes.txt'], 'nothing else, no temporary file left');
  assert.equal(readFileSync(join(downloads, 'notes.txt'), 'utf8'), 'версия 1\n', 'the first file untouched');
  assert.equal(readFileSync(join(downloads, 'notes (1).txt'), 'utf8'), 'версия 2\n');

  const saved = await waitFor('both told to the user', () => {
    const found = notifier.notifications().filter((n) => n.summary.startsWith('Файл сохранён'));
    return found.length === 2 && found;
  });
  assert.deepEqual(saved.map((n) => n.summary), ['Файл сохранён: notes.txt', 'Файл сохранён: notes (1).txt']);
  assert.equal(saved[0].body, downloads);

  assert.deepEqual(await notifier.command(`click ${saved[1].id} token-7`), { ok: true });
  const call = await waitFor('the file shown in the file manager', () => shown.find((m) => m.show_items));
  assert.deepEqual(call.show_items, {
    uris: [`file://${encodeURI(join(downloads, 'notes (1).txt'))}`],
    startup_id: 'token-7',
  });
});

test('a chat link opened in a new tab is saved when the server answers with a file, and goes to the browser when with a page', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { home, window, files } = await launch(t, chat, '?tabs');

  click(window, 150);
  await waitFor('the file saved', () => files().includes('tab-report.bin'));
  click(window, 450);
  const pageAddress = `${chat.url}files/tab-page.html`;
  await waitFor('the page handed to the browser', () => home.openedUrls().includes(pageAddress));
  assert.deepEqual(files(), ['tab-report.bin'], 'the page is not kept');
  assert.deepEqual(home.openedUrls(), [pageAddress], 'the file did not go to the browser');
});

test('a frame of another site saves nothing, not even after a click into it', async (t) => {
  const hostile = await startHostile();
  const chat = await startChat(hostile);
  t.after(async () => {
    await chat.close();
    await hostile.close();
  });
  const { notifier, window, files, home } = await launch(t, chat, '?frame');

  await waitFor('the frame tried by itself', () =>
    ['/evil-nested.txt', '/evil-self.txt'].every((p) => hostile.requests.includes(p)),
  );
  click(window, 150);
  await waitFor('the frame tried on the click', () => hostile.requests.includes('/evil-clicked.txt'));
  // The chat's own attachment, clicked after all that, is saved: by then the frame's tries have
  // been decided, in the order they came.
  click(window, 450);
  await waitFor('the chat attachment saved', () => files().includes('notes.txt'));
  assert.deepEqual(files(), ['notes.txt']);
  assert.ok(!readdirSync(home.env.HOME).some((name) => name.startsWith('evil')), 'nothing in the home either');
  assert.deepEqual(summaries(notifier).filter((s) => /evil/.test(s)), []);
});

test('downloads a page starts by itself in a row give one file, and the user hears of the rest once', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { notifier, window, files } = await launch(t, chat, '?burst');
  await waitFor('the page done with its row', () => chat.requests.includes('/burst-done'));
  // A click afterwards still saves: by then the row has been decided, in the order it came.
  click(window, 150);
  await waitFor('the clicked attachment saved', () => files().includes('notes.txt'));
  assert.deepEqual(files(), ['burst-1.txt', 'notes.txt']);
  // The file is on the disk before the user is told of it over the bus.
  await waitFor('the clicked attachment told', () => summaries(notifier).includes('Файл сохранён: notes.txt'));
  const refused = summaries(notifier).filter((s) => s.startsWith('Не удалось'));
  assert.deepEqual(refused, ['Не удалось сохранить файл burst-2.txt: страница начала слишком много загрузок без нажатия']);
});

test('a transfer the server cuts leaves no file and tells the user', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { notifier, window, files } = await launch(t, chat);
  click(window, 450);
  await waitFor('the failure told', () =>
    summaries(notifier).includes('Не удалось сохранить файл report.pdf: передача прервалась'),
  );
  assert.deepEqual(files(), []);
  assert.ok(!summaries(notifier).some((s) => s.startsWith('Файл сохранён')));
});

test('a download that takes a while shows its progress on the launcher until it is saved', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { panel, window, files, downloads } = await launch(t, chat);
  const progress = () => panel.launcher.filter((u) => 'progress-visible' in u);
  click(window, 700);
  const shown = await waitFor('the progress shown', () => progress().find((u) => u['progress-visible']));
  assert.ok(shown.progress > 0 && shown.progress < 1, `part of it: ${shown.progress}`);
  assert.equal(shown.app, 'application://chat.obrin.client.desktop');
  // Only hidden files while it comes (the engine's own beside ours, named after it).
  assert.ok(files().length > 0 && files().every((name) => name.startsWith('.slow.bin.obrin-part')), files().join());
  slow.release = true;
  await waitFor('the file saved', () => files().includes('slow.bin'));
  await waitFor('the progress hidden', () => progress().at(-1)['progress-visible'] === false);
  assert.equal(readFileSync(join(downloads, 'slow.bin')).length, SLOW_LENGTH);
  assert.deepEqual(files(), ['slow.bin']);
});

test('a download that would leave its disk nearly full is refused or stopped, leaves nothing and says why', async (t) => {
  const chat = await startChat();
  t.after(() => chat.close());
  const { notifier, window, files } = await launch(t, chat, '?disk', { diskBytes: 300 * MiB });
  const noSpace = (name) => `Не удалось сохранить файл ${name}: на диске осталось слишком мало места`;
  // 100 MiB announced on a disk of 300 MiB: refused before anything is written.
  click(window, 150);
  await waitFor('the announced one refused', () => summaries(notifier).includes(noSpace('big.iso')));
  assert.deepEqual(files(), []);
  // No length announced: stopped as the free space runs low.
  click(window, 450);
  await waitFor('the endless one stopped', () => summaries(notifier).includes(noSpace('stream.log')), {
    timeoutMs: 60000,
  });
  await waitFor('its hidden files removed', () => files().length === 0);
  assert.ok(!summaries(notifier).some((s) => s.startsWith('Файл сохранён')));
});
