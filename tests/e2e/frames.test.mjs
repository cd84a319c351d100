// A frame of another origin inside the chat is other people's content: the real program against a
// hostile page. The chat (one loopback port) shows a frame of a second site (another loopback
// port) over the whole window; the frame tries what a page can ask of its host, with and without
// the user's click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { askToClose, makeHome, startObrin, waitFor, windowsOf } from './lib/harness.mjs';
import { clickInMainWindow, pressKeyInMainWindow, typeInMainWindow } from './lib/user_input.mjs';

const CREDENTIALS = 'Basic ' + Buffer.from('chat-user:chat-password').toString('base64');

// Every page posts its notes to the chat server's /note: {..., doc, at}.
const NOTE_SCRIPT = `
  const doc = Math.random().toString(36).slice(2);
  const note = (body) => fetch(CHAT + 'note', {
    method: 'POST', mode: 'no-cors', keepalive: true, body: JSON.stringify({ ...body, doc }),
  });
  const onClick = (act) => window.addEventListener('click', (event) => { if (event.isTrusted) act(); });
  const wholeLink = (href) => {
    const link = document.body.appendChild(document.createElement('a'));
    link.href = href;
    link.textContent = href;
    link.style.cssText = 'display:block;height:100vh';
    return link;
  };
`;

// The frame's pages, each a hostile act.
const HOSTILE_PAGES = {
  // Opens without any click, then once at the user's click (the sign that everything before it
  // has been judged).
  'open-no-click': `
    for (let i = 0; i < 20; i++) window.open('https://example.org/no-click-' + i);
    note({ ready: 'open-no-click' });
    onClick(() => window.open('https://example.org/after-click'));`,
  // A loop of opens at each click.
  'open-loop': `
    let clicks = 0;
    note({ ready: 'open-loop' });
    onClick(() => {
      clicks++;
      for (let i = 0; i < 50; i++) window.open('https://example.org/click-' + clicks + '-' + i);
      note({ looped: clicks });
    });`,
  // A small frame of its own asks for a password; the engine's dialog would cover the whole
  // window, so that no click reaches this page any more.
  auth: `
    const asking = document.createElement('iframe');
    asking.style.cssText = 'width:10px;height:10px;border:0';
    asking.src = '/auth-protected';
    document.body.append(asking);
    onClick(() => note({ clickedThrough: true }));`,
  // Announces an address as the chat's own pages may, then opens it when the engine no longer
  // counts the click (its timers carry a click for a second at most), then once more at a click.
  announce: `
    let clicks = 0;
    note({ ready: 'announce' });
    onClick(() => {
      if (++clicks === 2) return window.open('https://example.org/second-click');
      document.dispatchEvent(new CustomEvent('obrin-open-intent', { detail: 'https://example.org/announced' }));
      setTimeout(() => { window.open('https://example.org/announced'); note({ lateOpen: true }); }, 1500);
    });`,
  // Links over the whole frame: the first click follows the frame's own link, the page there
  // holds a link aimed at the whole window, at the chat's own sign-out.
  'own-link': `
    wholeLink('/next');
    note({ ready: 'own-link' });`,
  next: `
    wholeLink(CHAT + 'logout').target = '_top';
    note({ frameArrived: location.pathname });`,
  mailto: `
    note({ ready: 'mailto' });
    onClick(() => window.open('mailto:someone@example.org?subject=Hi&attach=/etc/passwd&body=Text'));`,
  print: `
    window.print();
    note({ printed: 'no-click' });
    onClick(() => { window.print(); note({ printed: 'click' }); });`,
  'top-blank': `
    try { top.location = 'about:blank'; } catch (e) {}
    note({ ready: 'top-blank' });
    onClick(() => { top.location = 'about:blank'; note({ moved: 'click' }); });`,
};

// The chat's own pages.
const CHAT_PAGES = {
  // The chat itself needs a password for one of its own requests.
  'own-auth': `
    note({ ready: 'own-auth' });
    fetch('/protected').then((r) => note({ ownAuth: r.status }), () => note({ ownAuth: 'failed' }));`,
  // The chat's own frame (same origin) over the whole window; a click in it moves the chat on.
  'own-frame': ''
    + '</script><iframe src="/own-frame-inner" style="position:fixed;inset:0;width:100%;height:100%;border:0">'
    + '</iframe><script>',
  'own-frame-inner': `
    note({ ready: 'own-frame' });
    onClick(() => { top.location = CHAT + 'moved-here'; });`,
  'moved-here': `
    note({ arrived: location.pathname });`,
  logout: `
    note({ arrived: location.pathname });`,
  // The chat's own opening after its work over the network: announced during the user's key.
  'own-late-open': `
    note({ ready: 'own-late-open' });
    window.addEventListener('keydown', (event) => {
      if (!event.isTrusted) return;
      document.dispatchEvent(new CustomEvent('obrin-open-intent', { detail: 'https://example.org/ideas' }));
      setTimeout(() => {
        window.open('https://example.org/not-announced');
        window.open('https://example.org/ideas#login=code');
        note({ lateOpen: true });
      }, 1500);
    }, { once: true });`,
  // Without the user's action the print shows nothing (and returns at once); at the key, the dialog.
  'own-print': `
    window.print();
    note({ ready: 'own-print' });
    window.addEventListener('keydown', (event) => {
      if (event.isTrusted) { window.print(); note({ printed: 'own' }); }
    }, { once: true });`,
};

function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

function html(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', ...headers });
  res.end(`<!doctype html><html><body style="margin:0;height:100vh">${body}</body></html>`);
}

// The chat and the hostile site, each on its own loopback port; requests() is what both heard,
// notes() what their pages posted.
async function startSites() {
  const requests = [];
  const notes = [];
  let chatUrl = '';
  let hostileUrl = '';
  const script = (source) => `<script>const CHAT = ${JSON.stringify(chatUrl)};${NOTE_SCRIPT}${source}</script>`;

  const chat = await listen((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      requests.push({ site: 'chat', path: req.url, headers: req.headers, at: Date.now() });
      const url = new URL(req.url, chatUrl);
      if (url.pathname === '/note') {
        notes.push({ ...JSON.parse(body), at: Date.now() });
        res.writeHead(204, { 'access-control-allow-origin': '*' });
        return res.end();
      }
      if (url.pathname === '/protected') {
        if (req.headers.authorization === CREDENTIALS) return html(res, 200, 'inside');
        return html(res, 401, 'who are you', { 'www-authenticate': 'Basic realm="chat"' });
      }
      const own = CHAT_PAGES[url.pathname.slice(1)];
      if (own) return html(res, 200, script(own));
      if (url.pathname !== '/') return html(res, 404, 'no');
      // The chat page: alive while it stays, with the hostile frame over the whole window.
      const frame = url.searchParams.get('frame');
      return html(res, 200, script(`note({ top: 'load' }); setInterval(() => note({ alive: true }), 200);`) +
        `<iframe src="${hostileUrl}${frame}" style="position:fixed;inset:0;width:100%;height:100%;border:0"></iframe>`);
    });
  });
  chatUrl = chat.url;

  const hostile = await listen((req, res) => {
    requests.push({ site: 'hostile', path: req.url, headers: req.headers, at: Date.now() });
    const name = new URL(req.url, hostileUrl).pathname.slice(1);
    if (name === 'auth-protected') {
      return html(res, 401, 'who are you', { 'www-authenticate': 'Basic realm="Your chat account"' });
    }
    const page = HOSTILE_PAGES[name];
    return page ? html(res, 200, script(page)) : html(res, 404, 'no');
  });
  hostileUrl = hostile.url;

  return {
    chatUrl,
    requests,
    notes,
    note: (what, test) => waitFor(what, () => notes.find(test)),
    close: () => Promise.all([chat, hostile].map(({ server }) => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    })),
  };
}

async function launch(t, page) {
  const sites = await startSites();
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${sites.chatUrl}${page}`]);
  t.after(async () => {
    await obrin.stop();
    await sites.close();
    home.remove();
  });
  return { sites, home, obrin };
}

// The program's mapped top-level windows other than the main window (a dialog would be one).
const otherWindows = (pid) => windowsOf(pid).filter((w) => w.mapped && w.title !== 'OBRIN');

test('window.open from a frame opens nothing without a click and one address per click', async (t) => {
  const quiet = await launch(t, '?frame=open-no-click');
  await quiet.sites.note('the frame\'s opens without a click', (n) => n.ready === 'open-no-click');
  await clickInMainWindow(quiet.obrin.pid);
  await waitFor('the address of the click handed out', () => quiet.home.openedUrls().length > 0);
  assert.deepEqual(quiet.home.openedUrls(), ['https://example.org/after-click'], 'none of the twenty before it');

  const looping = await launch(t, '?frame=open-loop');
  await looping.sites.note('the looping frame', (n) => n.ready === 'open-loop');
  await clickInMainWindow(looping.obrin.pid);
  await looping.sites.note('the first loop', (n) => n.looped === 1);
  await clickInMainWindow(looping.obrin.pid);
  await looping.sites.note('the second loop', (n) => n.looped === 2);
  await waitFor('the second click\'s address handed out', () =>
    looping.home.openedUrls().includes('https://example.org/click-2-0'));
  assert.deepEqual(looping.home.openedUrls(), ['https://example.org/click-1-0', 'https://example.org/click-2-0']);
});

test('an address announced during the user\'s action opens later only for the chat\'s own page', async (t) => {
  const own = await launch(t, 'own-late-open');
  await own.sites.note('the chat page', (n) => n.ready === 'own-late-open');
  await pressKeyInMainWindow(own.obrin.pid);
  await own.sites.note('the late opens done', (n) => n.lateOpen);
  await waitFor('the announced address handed out', () => own.home.openedUrls().length > 0);
  assert.deepEqual(own.home.openedUrls(), ['https://example.org/ideas#login=code'], 'only the announced one');

  // A frame has no way to announce: its late open gets nothing, its next click one address.
  const framed = await launch(t, '?frame=announce');
  await framed.sites.note('the frame', (n) => n.ready === 'announce');
  await clickInMainWindow(framed.obrin.pid);
  await framed.sites.note('the frame\'s late open done', (n) => n.lateOpen);
  await clickInMainWindow(framed.obrin.pid);
  await waitFor('the second click\'s address handed out', () => framed.home.openedUrls().length > 0);
  assert.deepEqual(framed.home.openedUrls(), ['https://example.org/second-click']);
});

test('a mail address from a frame reaches the mail program without its attachment', async (t) => {
  const { sites, home, obrin } = await launch(t, '?frame=mailto');
  await sites.note('the frame', (n) => n.ready === 'mailto');
  await clickInMainWindow(obrin.pid);
  await waitFor('the mail address handed out', () => home.openedUrls().length > 0);
  assert.deepEqual(home.openedUrls(), ['mailto:someone@example.org?subject=Hi&body=Text']);
});

test('a frame asking for a password gets no dialog; the chat\'s own request still does', async (t) => {
  const framed = await launch(t, '?frame=auth');
  await waitFor('the question asked', () => framed.sites.requests.some((r) => r.path === '/auth-protected'));
  // Nothing covers the window: the user's clicks reach the page.
  await waitFor('a click on the page', async () => {
    await clickInMainWindow(framed.obrin.pid);
    return framed.sites.notes.some((n) => n.clickedThrough);
  }, { everyMs: 500 });
  assert.equal(framed.sites.requests.filter((r) => r.site === 'hostile' && r.headers.authorization).length, 0);
  assert.deepEqual(otherWindows(framed.obrin.pid), []);

  const own = await launch(t, 'own-auth');
  await own.sites.note('the chat page', (n) => n.ready === 'own-auth');
  await waitFor('the question reached the chat server', () =>
    own.sites.requests.some((r) => r.path === '/protected'));
  // The engine's password dialog, inside the window: the user types and confirms.
  assert.equal(own.sites.notes.some((n) => 'ownAuth' in n), false, 'the request waits for the user');
  await typeInMainWindow(own.obrin.pid, 'chat-user');
  await pressKeyInMainWindow(own.obrin.pid, 'Tab');
  await typeInMainWindow(own.obrin.pid, 'chat-password');
  await pressKeyInMainWindow(own.obrin.pid, 'Return');
  const answer = await own.sites.note('the chat\'s request answered', (n) => 'ownAuth' in n);
  assert.equal(answer.ownAuth, 200);
});

test('a frame cannot print, with or without a click; the chat can at the user\'s key only', async (t) => {
  const framed = await launch(t, '?frame=print');
  // print() comes back at once when nothing is shown.
  await framed.sites.note('the print without a click', (n) => n.printed === 'no-click');
  await clickInMainWindow(framed.obrin.pid);
  await framed.sites.note('the print after a click', (n) => n.printed === 'click');
  assert.deepEqual(otherWindows(framed.obrin.pid), []);

  const own = await launch(t, 'own-print');
  await own.sites.note('the chat page', (n) => n.ready === 'own-print');
  await pressKeyInMainWindow(own.obrin.pid);
  const dialog = await waitFor('the print dialog', () => otherWindows(own.obrin.pid)[0]);
  askToClose(dialog.id);
  await own.sites.note('the chat\'s print done', (n) => n.printed === 'own');
});

test('a frame cannot send the chat page away, with or without a click', async (t) => {
  const { sites, obrin } = await launch(t, '?frame=top-blank');
  const tried = await sites.note('the frame\'s try without a click', (n) => n.ready === 'top-blank');
  await clickInMainWindow(obrin.pid);
  const moved = await sites.note('the frame\'s try after a click', (n) => n.moved === 'click');
  const [chatPage] = sites.notes.filter((n) => n.top === 'load');
  // The chat page goes on living, well after the frame tried.
  await sites.note('the chat page still there', (n) => n.alive && n.doc === chatPage.doc && n.at > moved.at + 1000);
  assert.ok(tried.at < moved.at);
  assert.equal(sites.notes.filter((n) => n.top === 'load').length, 1, 'the chat page was never replaced');

  // A link of the frame's aimed at the whole window, followed at the user's click, neither.
  const linked = await launch(t, '?frame=own-link');
  await linked.sites.note('the frame\'s first page', (n) => n.ready === 'own-link');
  await clickInMainWindow(linked.obrin.pid);
  const inFrame = await linked.sites.note('the frame following its own link', (n) => n.frameArrived === '/next');
  await clickInMainWindow(linked.obrin.pid);
  const [linkedChat] = linked.sites.notes.filter((n) => n.top === 'load');
  // The web view asks the server first (a frame's own link looks the same until the answer).
  const logout = await waitFor('the link to the whole window followed', () =>
    linked.sites.requests.find((r) => r.path === '/logout'));
  await linked.sites.note('the chat page still there', (n) =>
    n.alive && n.doc === linkedChat.doc && n.at > logout.at + 1000);
  assert.ok(inFrame.at < logout.at);
  assert.equal(linked.sites.notes.some((n) => n.arrived), false, 'the sign-out page never showed');
  assert.equal(linked.sites.notes.filter((n) => n.top === 'load').length, 1);

  // The chat's own frame may still move the chat at the user's click.
  const own = await launch(t, 'own-frame');
  await own.sites.note('the chat page with its own frame', (n) => n.ready === 'own-frame');
  await clickInMainWindow(own.obrin.pid);
  await own.sites.note('the chat moved on', (n) => n.arrived === '/moved-here');
});
