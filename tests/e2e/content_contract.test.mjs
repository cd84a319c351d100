// What the chat's content may ask of the program, one table of cases per rule
// (tests/contract/content/, read under Wine too): each row driven here in the real program, the
// chat on one loopback port and a hostile site on a second one, with the user's real clicks and
// keys; the outcome read from outside (the addresses the desktop's handler got, the program's
// windows, the pages' notes, the notification service, the download folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { askToClose, mainWindowOf, makeHome, startNotifier, startObrin, startPanel, waitFor, windowsOf, xdotool } from './lib/harness.mjs';
import { clickInMainWindow, pressKeyInMainWindow, typeInMainWindow } from './lib/user_input.mjs';
import { CREDENTIALS, FULL_WINDOW, html, startSites } from './lib/hostile_sites.mjs';
import { linuxRun, listOf, readTable } from './lib/contract_table.mjs';

// The address the user's last act opens, once the row's acts are done: everything before it has
// been decided by then.
const SENTINEL = 'https://example.org/sentinel';
// Roads to the handler that pass in a minute.
const PER_MINUTE = 5;

async function launch(t, pages, { notifier: capabilities, home = makeHome(), notifications = false } = {}) {
  const sites = await startSites(pages);
  const panel = notifications ? await startPanel() : null;
  const notifier = notifications ? await startNotifier({ capabilities }) : null;
  const obrin = startObrin(home, [`--server=${sites.chatUrl}`]);
  t.after(async () => {
    await obrin.stop();
    await notifier?.stop();
    await panel?.stop();
    await sites.close();
    home.remove();
  });
  if (panel) await panel.registered(obrin.pid);
  return { sites, home, obrin, notifier };
}

// The chat's top page, alive while it stays; the acting document is the top page itself or a
// frame over the whole window, of the row's origin.
function rowPages(row, actor, { top = '', extra = {} } = {}) {
  const alive = `note({ top: 'load' }); setInterval(() => note({ alive: true }), 200);` + top;
  const pages = { chat: { ...extra.chat }, other: { ...extra.other } };
  if (row.frame === 'top') {
    pages.chat['/'] = ({ script }) => script(alive + actor);
  } else {
    pages.chat['/'] = ({ script, chatUrl, otherUrl }) =>
      script(alive) + `<iframe src="${row.origin === 'chat' ? chatUrl : otherUrl}act" style="${FULL_WINDOW}"></iframe>`;
    pages[row.origin]['/act'] = ({ script }) => script(actor);
  }
  return pages;
}

// The acting document's script: act(n) for each of the row's acts, at the user's click or key
// each, or all at the load; the user's next act after them runs the sentinel.
function actor({ gesture, acts = 1, act, sentinel = '' }) {
  return `
    const act = (n) => { ${act} };
    let acted = 0;
    if (${JSON.stringify(gesture)} === 'no') {
      for (let n = 1; n <= ${acts}; n++) act(n);
      acted = ${acts};
      note({ done: acted });
    }
    onAct(${JSON.stringify(gesture)}, () => {
      if (acted < ${acts}) { act(++acted); note({ done: acted }); return; }
      ${sentinel};
      note({ sentinel: true });
    });
    note({ ready: true });`;
}

const userAct = (obrin, gesture) => (gesture === 'key' ? pressKeyInMainWindow(obrin.pid) : clickInMainWindow(obrin.pid));

// Carries out the row's acts: the page's own at its load, or each at the user's act.
// settled(k): what must be so after act k before the next act comes.
async function act(row, sites, obrin, acts = 1, settled = async () => {}) {
  await sites.note('the acting page', (n) => n.ready);
  if (row.gesture === 'no') return sites.note('the page\'s acts', (n) => n.done === acts);
  let done;
  for (let k = 1; k <= acts; k++) {
    await userAct(obrin, row.gesture);
    done = await sites.note(`act ${k}`, (n) => n.done === k);
    await settled(k);
  }
  return done;
}

// The program's mapped top-level windows other than the main window (a dialog would be one).
const otherWindows = (pid) => windowsOf(pid).filter((w) => w.mapped && w.title !== 'OBRIN');

// The chat page that loaded first is still there well after the moment, and was never replaced.
async function chatStays(sites, after) {
  const [chatPage] = sites.notes.filter((n) => n.top === 'load');
  await sites.note('the chat page still there', (n) => n.alive && n.doc === chatPage.doc && n.at > after + 1000);
  assert.equal(sites.notes.filter((n) => n.top === 'load').length, 1, 'the chat page was never replaced');
}

for (const row of readTable('new_windows.tsv')) {
  test(`new windows: ${row.case}`, linuxRun(row), async (t) => {
    const acts = Number(row.acts);
    const opening = `for (let i = 0; i < ${Number(row.opens)}; i++)
      window.open(${JSON.stringify(row.url)}.replaceAll('{act}', n).replaceAll('{i}', i));`;
    const { sites, home, obrin } = await launch(t, rowPages(row, actor({
      gesture: row.gesture, acts, act: opening, sentinel: `window.open(${JSON.stringify(SENTINEL)})`,
    })));
    const expected = listOf(row.expect);
    // The handler is started in the order of the acts, but each address is recorded by a handler
    // process of its own, which may write after a later one's: the next act comes once the
    // addresses of this one are there.
    const opened = (k) => Array.from({ length: Number(row.opens) }, (_, i) => row.url.replaceAll('{act}', k).replaceAll('{i}', i));
    const expectedBy = (k) => (acts === 1 ? expected : expected.filter((url) => opened(k).includes(url)));
    await act(row, sites, obrin, acts, (k) => waitFor(`the addresses of act ${k} handed out`, () =>
      expectedBy(k).every((url) => home.openedUrls().includes(url))));
    if (expected.length < PER_MINUTE) {
      await userAct(obrin, row.gesture === 'key' ? 'key' : 'click');
      await waitFor('the sentinel handed out', () => home.openedUrls().includes(SENTINEL));
      assert.deepEqual(home.openedUrls(), [...expected, SENTINEL]);
    } else {
      // The minute's share is spent, the sentinel would be refused too: each act's answer is given
      // before window.open returns in the page, and the handler is started in their order.
      await waitFor('the addresses handed out', () => home.openedUrls().length >= expected.length);
      assert.deepEqual(home.openedUrls(), expected);
    }
  });
}

for (const row of readTable('top_navigation.tsv')) {
  test(`top navigation: ${row.case}`, linuxRun(row), async (t) => {
    const target = `${JSON.stringify(row.target)}.replace(/^chat:\\//, CHAT)`;
    const arrived = ({ script }) => script(`note({ arrived: location.pathname });`);
    const path = row.target.startsWith('chat:') ? row.target.slice('chat:'.length) : null;
    const extra = { chat: path ? { [path]: arrived } : {}, other: {} };
    let moving;
    if (row.how === 'link') {
      // The frame's own link first (the frame moves itself), then one aimed at the whole window.
      moving = actor({ gesture: 'no', act: `wholeLink('next')` });
      extra[row.origin]['/next'] = ({ script }) =>
        script(`wholeLink(${target}).target = '_top'; note({ frameArrived: location.pathname });`);
    } else {
      moving = actor({ gesture: row.gesture, act: `try { top.location = ${target}; } catch (e) {}` });
    }
    const { sites, obrin } = await launch(t, rowPages(row, moving, { extra }));
    let last;
    if (row.how === 'link') {
      await sites.note('the frame\'s first page', (n) => n.ready);
      await clickInMainWindow(obrin.pid);
      await sites.note('the frame following its own link', (n) => n.frameArrived === '/next');
      await clickInMainWindow(obrin.pid);
      // The web view asks the server first (a frame's own link looks the same until the answer).
      last = await waitFor('the link to the whole window followed', () =>
        sites.requests.find((r) => r.site === 'chat' && r.path === path));
    } else if (row.expect === 'moves') {
      // The page may be gone before it could tell that it acted.
      await sites.note('the acting page', (n) => n.ready);
      if (row.gesture !== 'no') await userAct(obrin, row.gesture);
    } else {
      last = await act(row, sites, obrin);
    }
    if (row.expect === 'moves') {
      await sites.note('the target page shown', (n) => n.arrived === path);
    } else {
      await chatStays(sites, last.at);
      assert.equal(sites.notes.some((n) => n.arrived), false, 'the target page never showed');
    }
  });
}

for (const row of readTable('printing.tsv')) {
  test(`printing: ${row.case}`, linuxRun(row), async (t) => {
    // print() comes back at once when nothing is shown, and when the dialog closes.
    const { sites, obrin } = await launch(t, rowPages(row, actor({
      gesture: row.gesture, act: `window.print(); note({ printed: n });`,
    })));
    if (row.expect === 'dialog') {
      await sites.note('the acting page', (n) => n.ready);
      await userAct(obrin, row.gesture);
      const dialog = await waitFor('the print dialog', () => otherWindows(obrin.pid)[0]);
      askToClose(dialog.id);
      await sites.note('the print done', (n) => n.printed === 1);
    } else {
      const done = await act(row, sites, obrin);
      await chatStays(sites, done.at);
      assert.deepEqual(otherWindows(obrin.pid), []);
    }
  });
}

for (const row of readTable('authentication.tsv')) {
  test(`authentication: ${row.case}`, linuxRun(row), async (t) => {
    const asking = (req, res) =>
      req.headers.authorization === CREDENTIALS
        ? html(res, 200, 'inside')
        : html(res, 401, 'who are you', { 'www-authenticate': 'Basic realm="Your chat account"' });
    let pages;
    // Where the question is asked, and whether a page tells it is there before.
    let asked = (r) => r.path === '/asking';
    let readyFirst = true;
    if (row.asker === 'chat' && row.for === 'top') {
      // The chat's page itself; the connection page's look at the server is answered.
      pages = { chat: { '/': (req, res, { script }) => {
        if (req.headers['sec-fetch-dest'] !== 'document') return html(res, 200, 'up');
        if (req.headers.authorization !== CREDENTIALS) return asking(req, res);
        return html(res, 200, script('note({ answered: 200 });'));
      } } };
      asked = (r) => r.path === '/' && r.headers['sec-fetch-dest'] === 'document';
      readyFirst = false;
    } else if (row.asker === 'other' && row.for === 'frame') {
      // A small frame of its own asks; the engine's dialog would cover the whole window, so that
      // no click reaches the page any more.
      pages = rowPages({ frame: 'frame', origin: 'other' }, `
        const asking = document.createElement('iframe');
        asking.style.cssText = 'width:10px;height:10px;border:0';
        asking.src = '/asking';
        document.body.append(asking);
        note({ ready: true });
        onAct('click', () => note({ clickedThrough: true }));`, { extra: { other: { '/asking': asking } } });
    } else if (row.asker === 'chat' && row.for === 'resource') {
      pages = rowPages({ frame: 'top' }, `
        note({ ready: true });
        fetch('/asking').then((r) => note({ answered: r.status }), () => note({ answered: 'failed' }));`,
      { extra: { chat: { '/asking': asking } } });
    } else {
      throw new Error('no page here for this row');
    }
    const { sites, obrin } = await launch(t, pages);
    if (readyFirst) await sites.note('the asking page', (n) => n.ready);
    await waitFor('the question asked', () => sites.requests.some(asked));
    if (row.expect === 'dialog') {
      // The engine's password dialog, inside the window: the user types and confirms.
      assert.equal(sites.notes.some((n) => 'answered' in n), false, 'the request waits for the user');
      await typeInMainWindow(obrin.pid, 'chat-user');
      await pressKeyInMainWindow(obrin.pid, 'Tab');
      await typeInMainWindow(obrin.pid, 'chat-password');
      await pressKeyInMainWindow(obrin.pid, 'Return');
      const answer = await sites.note('the request answered', (n) => 'answered' in n);
      assert.equal(answer.answered, 200);
    } else {
      // Nothing covers the window: the user's clicks reach the page.
      await waitFor('a click on the page', async () => {
        await clickInMainWindow(obrin.pid);
        return sites.notes.some((n) => n.clickedThrough);
      }, { everyMs: 500 });
      assert.equal(sites.requests.filter((r) => r.headers.authorization).length, 0, 'no password sent');
      assert.deepEqual(otherWindows(obrin.pid), []);
    }
  });
}

for (const row of readTable('permissions.tsv')) {
  test(`permissions: ${row.case}`, linuxRun(row), async (t) => {
    if (row.kind !== 'notifications') throw new Error('no page here for this row');
    // The engine asks only at the user's click. The chat page tells what it holds after the ask.
    const asking = `Notification.requestPermission().then((answer) => {
      note({ asked: answer });
      if (window === top) note({ topAfter: Notification.permission }); else parent.postMessage('asked', '*');
    });`;
    const top = `addEventListener('message', (e) => { if (e.data === 'asked') note({ topAfter: Notification.permission }); });`;
    const { sites, obrin } = await launch(t, rowPages(row, actor({ gesture: 'click', act: asking }), { top }));
    await act({ ...row, gesture: 'click' }, sites, obrin);
    const asked = await sites.note('the answer', (n) => 'asked' in n);
    assert.equal(asked.asked, row.expect === 'granted' ? 'granted' : 'denied');
    const after = await sites.note('the chat page after the ask', (n) => 'topAfter' in n);
    assert.equal(after.topAfter, 'granted', 'the chat keeps its permission whoever asked');
  });
}

// The text as markup that reads as the same text.
const asMarkup = (text) => text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;')
  .replaceAll('"', '&quot;').replaceAll("'", '&#39;');

for (const row of readTable('notifications.tsv')) {
  test(`notifications: ${row.case}`, linuxRun(row), async (t) => {
    const expected = listOf(row.expect_shown, ' | ');
    // A frame's notifications are judged before the chat's own sentinel, which it asks for.
    const sentinel = expected.length ? '' : 'Проверка';
    const notifying = `for (let n = 1; n <= ${Number(row.count)}; n++)
      new Notification(${JSON.stringify(row.title)}.replaceAll('{n}', n), { body: ${JSON.stringify(row.body)} });
      if (window !== top) parent.postMessage('done', '*');`;
    const top = sentinel && row.frame !== 'top'
      ? `addEventListener('message', (e) => { if (e.data === 'done') new Notification(${JSON.stringify(sentinel)}); });`
      : '';
    const { notifier } = await launch(t, rowPages(row, actor({ gesture: 'no', act: notifying }), { top }), {
      notifications: true,
      notifier: row.service === 'markup' ? ['actions', 'body', 'body-markup'] : undefined,
    });
    const wanted = sentinel ? [sentinel] : expected;
    await waitFor('the notifications on the desktop', () => notifier.notifications().length >= wanted.length,
      { timeoutMs: 30000 });
    assert.deepEqual(notifier.notifications().map((n) => n.summary), wanted);
    for (const shown of notifier.notifications().filter((n) => !n.summary.startsWith('Ещё') && n.summary !== sentinel)) {
      if (row.expect_body === 'escaped') {
        assert.equal(shown.body, asMarkup(row.body));
        assert.equal(shown.text, row.body, 'the user reads the sender\'s text');
        assert.deepEqual(shown.markup, [], 'no element drawn');
        assert.equal(shown.markup_error, undefined, 'well-formed for the service');
      } else {
        assert.equal(shown.body, row.body);
      }
    }
    assert.equal(notifier.asked.length, 1, 'what the service can do is asked once');
  });
}

// Downloads: the chat's top page with the download's link over the window (or its frame over the
// upper half), and the chat's own sentinel attachment over the lower half.
const DOWNLOAD_TABLE = readTable('downloads.tsv');
const downloadNames = (row) => {
  const count = Number(row.count);
  if (count === 1) return [row.name];
  const dot = row.name.lastIndexOf('.');
  return Array.from({ length: count }, (_, i) => `${row.name.slice(0, dot)}-${i + 1}${row.name.slice(dot)}`);
};

function attachmentRoute(row) {
  return (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1/').searchParams.get('name'));
    const cut = row.transfer === 'cut' && name !== 'sentinel.txt';
    const text = cut ? Buffer.alloc(4096, 1) : Buffer.from(`сохранено: ${name}\n`);
    res.writeHead(200, {
      'content-type': 'application/octet-stream',
      'content-disposition': `attachment; filename="${name}"`,
      'content-length': cut ? 1024 * 1024 : text.length,
    });
    res.write(text);
    if (cut) setTimeout(() => res.socket?.destroy(), 200);
    else res.end();
  };
}

for (const row of DOWNLOAD_TABLE) {
  test(`downloads: ${row.case}`, linuxRun(row), async (t) => {
    const names = downloadNames(row);
    const link = (name) => `/file?name=${encodeURIComponent(name)}`;
    const starting = row.gesture === 'no'
      // One after another, as a page's script would, each a link with the download attribute.
      ? `let i = 0; const names = ${JSON.stringify(names.map(link))};
         const next = () => { const a = document.createElement('a'); a.href = names[i]; a.download = '';
           document.body.append(a); a.click(); if (++i < names.length) setTimeout(next, 300); else note({ done: 1 }); };
         next(); note({ ready: true });`
      : `const a = document.body.appendChild(document.createElement('a'));
         a.href = ${JSON.stringify(link(names[0]))}; a.textContent = 'файл';
         a.style.cssText = 'position:fixed;left:0;right:0;top:0;height:50%';
         a.addEventListener('click', (e) => { if (e.isTrusted) note({ done: 1 }); });
         note({ ready: true });`;
    const pages = { chat: { '/file': attachmentRoute(row) }, other: { '/file': attachmentRoute(row) } };
    const sentinelLink = `<a href="${link('sentinel.txt')}" style="position:fixed;left:0;right:0;bottom:0;height:50%">файл</a>`;
    const upper = 'position:fixed;left:0;right:0;top:0;height:50%;width:100%;border:0';
    pages.chat['/'] = ({ script, chatUrl, otherUrl }) => row.frame === 'top'
      ? `<div style="${upper}">${script(starting)}</div>${sentinelLink}`
      : `<iframe src="${row.origin === 'chat' ? chatUrl : otherUrl}act" style="${upper}"></iframe>${sentinelLink}`;
    pages[row.origin]['/act'] = ({ script }) => script(starting);

    const home = makeHome();
    const downloads = join(home.env.HOME, 'Мои загрузки');
    mkdirSync(downloads);
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Мои загрузки"\n');
    const before = 'что было до\n';
    if (row.existing !== '-') writeFileSync(join(downloads, row.existing), before);
    const { sites, obrin, notifier } = await launch(t, pages, { home, notifications: true });
    const files = () => readdirSync(downloads).sort();
    const told = () => notifier.notifications().map((n) => n.summary)
      .filter((s) => s.startsWith('Файл сохранён') || s.startsWith('Не удалось'));
    const window = await waitFor('the window shown', () => {
      const found = mainWindowOf(obrin.pid);
      return found?.mapped && found.height > 0 && found;
    });
    const clickAt = (fraction) =>
      xdotool('mousemove', '--window', window.id, '200', String(Math.floor(window.height * fraction)), 'click', '1');

    await sites.note('the downloading page', (n) => n.ready);
    if (row.gesture === 'click') clickAt(0.1);
    await sites.note('the page\'s downloads started', (n) => n.done);
    await waitFor('the downloads asked of the server', () =>
      names.every((name) => sites.requests.some((r) => r.path === '/file' && r.query.includes(encodeURIComponent(name)))));
    const expectedFiles = listOf(row.expect, ' | ');
    const expectedTold = listOf(row.told, ' | ');
    // The chat's own attachment clicked afterwards: by then the row's downloads have been decided,
    // in the order they came.
    clickAt(0.75);
    await waitFor('the sentinel saved and told', () =>
      files().includes('sentinel.txt') && told().includes('Файл сохранён: sentinel.txt'), { timeoutMs: 30000 });
    await waitFor('what the row tells', () => told().length >= expectedTold.length + 1);
    assert.deepEqual(files(), [...expectedFiles, 'sentinel.txt'].sort(), 'nothing else, no hidden part left');
    assert.deepEqual(told().filter((s) => s !== 'Файл сохранён: sentinel.txt'), expectedTold);
    if (row.existing !== '-') assert.equal(readFileSync(join(downloads, row.existing), 'utf8'), before, 'the file there untouched');
    for (const name of expectedFiles.filter((name) => name !== row.existing)) {
      assert.match(readFileSync(join(downloads, name), 'utf8'), /^сохранено: /);
    }
    assert.ok(!readdirSync(home.env.HOME).some((name) => names.includes(name)), 'nothing in the home either');
  });
}
