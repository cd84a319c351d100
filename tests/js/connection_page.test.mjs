// The connection page (ui/index.html): its script runs in a small page shim with a clock of the
// test's own for the page's timers, and probes real loopback servers through Node's fetch.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import vm from 'node:vm';
import { startDevServer } from '../../tools/devserver/server.mjs';

const HTML = fs.readFileSync(new URL('../../ui/index.html', import.meta.url), 'utf8');
const SCRIPT = (() => {
  const scripts = [...HTML.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1, 'one inline script');
  return scripts[0][1];
})();

const CONNECTING = 'Подключение…';
const UNREACHABLE = 'Сервер недоступен';
const countdown = (n) => `Проверьте интернет. Повтор через ${n} с`;

// Timers that move only when the test says so.
class Clock {
  constructor() {
    this.now = 0;
    this.next_id = 0;
    this.timers = new Map();
  }
  setTimeout(fn, ms) {
    const id = ++this.next_id;
    this.timers.set(id, { id, at: this.now + Math.max(0, Number(ms) || 0), fn });
    return id;
  }
  clearTimeout(id) {
    this.timers.delete(id);
  }
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.timers.values()].filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.timers.delete(due.id);
      this.now = due.at;
      due.fn();
    }
    this.now = end;
  }
}

// An element with the state the page touches; every text it is given is logged.
class El {
  constructor(text, hidden) {
    this.log = [];
    this.text = text;
    this.hidden = hidden;
    this.listeners = [];
  }
  get textContent() {
    return this.text;
  }
  set textContent(value) {
    this.text = String(value);
    this.log.push(this.text);
  }
  addEventListener(type, fn) {
    this.listeners.push({ type, fn });
  }
  click() {
    for (const l of this.listeners) if (l.type === 'click') l.fn({ type: 'click', target: this });
  }
}

// Loads the page's script with the host's global set to `server` (or none when undefined).
function load_page(server, { fetch: page_fetch = fetch } = {}) {
  const clock = new Clock();
  const el = {
    title: new El(CONNECTING, false),
    spinner: new El('', false),
    status: new El('', false),
    retry: new El('Повторить', true),
    server: new El('', false),
  };
  const probes = [];
  const replaced = [];
  const window = {
    document: { getElementById: (id) => el[id] || null },
    location: { replace: (url) => replaced.push(url) },
    setTimeout: (fn, ms) => clock.setTimeout(fn, ms),
    clearTimeout: (id) => clock.clearTimeout(id),
    fetch: (input, init) => {
      const probe = { input, init, settled: false };
      probes.push(probe);
      return page_fetch(input, init).finally(() => {
        probe.settled = true;
      });
    },
    AbortController,
    URL,
  };
  if (server !== undefined) window.__OBRIN_SERVER__ = server;
  window.window = window;
  const context = vm.createContext(window);
  let error = null;
  try {
    vm.runInContext(SCRIPT, context, { filename: 'index.html' });
  } catch (err) {
    error = err;
  }
  return { clock, el, probes, replaced, error };
}

async function wait_for(condition, what, deadline_ms = 5000) {
  const end = Date.now() + deadline_ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

const phase = (page) => ({
  title: page.el.title.text,
  spinner: !page.el.spinner.hidden,
  retry: !page.el.retry.hidden,
  status: page.el.status.text,
});
const CONNECTING_PHASE = { title: CONNECTING, spinner: true, retry: false, status: '' };

async function start_server(handler) {
  const server = http.createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

// An address that stays the test's own and never answers: every connection is reset as soon as it
// is taken, so each probe fails at once, as a refused one does. A port that is merely closed again
// can be taken by any other program on this shared machine before the page probes it, and the
// page then meets a server that answers. The reset matters: a connection closed before the
// request is read can leave Node's fetch waiting for good.
async function start_unreachable() {
  let attempts = 0;
  const server = net.createServer((socket) => {
    attempts += 1;
    socket.resetAndDestroy();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    attempts: () => attempts,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

describe('connection page document', () => {
  test('is one Russian UTF-8 document titled OBRIN that loads nothing else', () => {
    assert.match(HTML, /^<!doctype html>\s*<html lang="ru">/i);
    assert.match(HTML, /<meta charset="utf-8">/i);
    assert.match(HTML, /<title>OBRIN<\/title>/);
    // The look's stylesheet is put into the page when the program is built (tests/unit/common).
    const built = HTML.replace('<link rel="stylesheet" href="look.css" data-inline>', '');
    assert.doesNotMatch(built, /<link\b|\bsrc=|@import|url\((?!#)/, 'no outside resources');
    const look = fs.readFileSync(new URL('../../ui/look.css', import.meta.url), 'utf8');
    assert.doesNotMatch(look, /@import|url\(/, 'nor in its look');
  });

  test('has the logo and the five elements in order, with their starting state', () => {
    const body = HTML.slice(HTML.indexOf('<body>'));
    const order = [
      /<svg class="logo"/,
      /<h1 id="title">Подключение…<\/h1>/,
      /<div id="spinner"><\/div>/,
      /<p id="status"><\/p>/,
      /<button id="retry" type="button" hidden>Повторить<\/button>/,
      /<div id="server"><\/div>/,
    ].map((re) => {
      const m = re.exec(body);
      assert.ok(m, `missing ${re}`);
      return m.index;
    });
    assert.deepEqual(order, [...order].sort((a, b) => a - b));
  });
});

describe('connection page script', () => {
  test('shows the server host, with the port only when it is not the scheme default', () => {
    const never = () => new Promise(() => {});
    for (const [server, host] of [
      ['http://127.0.0.1:47810/', '127.0.0.1:47810'],
      ['https://chat.example.org/', 'chat.example.org'],
      ['https://chat.example.org:443/', 'chat.example.org'],
      ['http://chat.example.org:80/app', 'chat.example.org'],
      ['https://chat.example.org:8443/', 'chat.example.org:8443'],
      ['http://[::1]:8080/', '[::1]:8080'],
    ]) {
      const page = load_page(server, { fetch: never });
      assert.equal(page.error, null);
      assert.equal(page.el.server.text, host, server);
      assert.deepEqual(phase(page), CONNECTING_PHASE);
    }
  });

  test('a missing or malformed server address stops the page before any probe', () => {
    for (const server of [undefined, '', 'not a url', '/relative']) {
      const page = load_page(server);
      assert.ok(page.error, `an error for ${server}`);
      assert.equal(page.probes.length, 0);
      assert.equal(page.el.server.text, '');
      assert.deepEqual(phase(page), CONNECTING_PHASE);
    }
  });

  test('any answer, error statuses included, moves on to exactly the server address', async (t) => {
    for (const status of [200, 302, 404, 500]) {
      const s = await start_server((req, res) => {
        // a redirect leads to a page that answers, as a server's sign-in redirect would
        res.writeHead(req.url === '/elsewhere' ? 200 : status, { location: '/elsewhere' });
        res.end('x');
      });
      t.after(() => s.close());
      const server = `${s.url}app/?room=1#top`;
      const page = load_page(server);
      assert.deepEqual(phase(page), CONNECTING_PHASE, 'connecting while the probe runs');
      await wait_for(() => page.replaced.length > 0, `the move after ${status}`);
      assert.deepEqual(page.replaced, [server]);
      assert.equal(page.probes.length, 1);
      const { input, init } = page.probes[0];
      assert.equal(input, server);
      assert.equal(init.mode, 'no-cors');
      assert.equal(init.cache, 'no-store');
      assert.ok(init.signal, 'the probe can be aborted');
      assert.equal(page.clock.timers.size, 0, 'the time limit is disarmed');
    }
  });

  test('an unreachable server counts down 10 to 0 a second apart and probes again as 0 shows', async (t) => {
    const down = await start_unreachable();
    t.after(() => down.close());
    const page = load_page(down.url);
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the unreachable phase');
    assert.equal(down.attempts(), 1);
    assert.deepEqual(phase(page), { title: UNREACHABLE, spinner: false, retry: true, status: countdown(10) });
    assert.equal(page.clock.timers.size, 1, 'only the countdown step is pending');
    for (let n = 9; n >= 1; n--) {
      page.clock.advance(1000);
      assert.equal(page.el.status.text, countdown(n));
    }
    page.clock.advance(999);
    assert.equal(page.probes.length, 1, 'no new probe before ten seconds');
    page.clock.advance(1);
    assert.equal(page.probes.length, 2, 'a new probe at ten seconds');
    assert.deepEqual(phase(page), CONNECTING_PHASE);
    // The first probe leaves before the page is read, under the page's own empty status; the
    // second one clears the countdown.
    assert.deepEqual(page.el.status.log, [...[10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0].map(countdown), '']);
    assert.equal(page.el.status.text, '');
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the second unreachable phase');
    assert.equal(page.el.status.text, countdown(10), 'the countdown starts over');
    assert.equal(down.attempts(), 2);
  });

  test('the retry button stops the countdown and probes at once', async (t) => {
    const down = await start_unreachable();
    t.after(() => down.close());
    const page = load_page(down.url);
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the unreachable phase');
    page.clock.advance(3000);
    assert.equal(page.el.status.text, countdown(7));
    page.el.retry.click();
    assert.equal(page.probes.length, 2);
    assert.deepEqual(phase(page), CONNECTING_PHASE);
    assert.equal(page.clock.timers.size, 1, 'the countdown step is gone; only the probe limit is armed');
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the next unreachable phase');
    assert.equal(down.attempts(), 2, 'the second probe reached the server address');
    page.el.status.log.length = 0;
    page.clock.advance(2000);
    assert.deepEqual(page.el.status.log, [countdown(9), countdown(8)], 'one countdown, not two');
  });

  test('a server that takes the connection but does not answer within 8 seconds counts as unreachable', async (t) => {
    let arrived = 0;
    const s = await start_server(() => {
      arrived += 1; // never answered
    });
    t.after(() => s.close());
    const page = load_page(s.url);
    await wait_for(() => arrived === 1, 'the probe at the server');
    page.clock.advance(7999);
    await new Promise((r) => setImmediate(r));
    assert.equal(page.probes[0].settled, false, 'still waiting before 8 seconds');
    page.clock.advance(1);
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the unreachable phase after the limit');
    assert.equal(page.el.status.text, countdown(10));
    assert.deepEqual(page.replaced, []);
  });

  test('moves on to the chat once the demo server comes up during the countdown', async (t) => {
    // The demo server holds its chat port while unreachable and resets every connection.
    const ds = await startDevServer({ mode: 'unreachable' });
    t.after(() => ds.close());
    const page = load_page(ds.chatUrl);
    await wait_for(() => page.el.title.text === UNREACHABLE, 'the unreachable phase');
    assert.deepEqual(ds.requests(), [], 'no request got through while unreachable');
    await ds.bringChatUp();
    page.clock.advance(10000);
    await wait_for(() => page.replaced.length > 0, 'the move to the chat');
    assert.deepEqual(page.replaced, [ds.chatUrl]);
    assert.deepEqual(
      ds.requests().map((r) => [r.port, r.method, r.path]),
      [['chat', 'GET', '/']],
      'one probe of the chat address',
    );
  });
});
