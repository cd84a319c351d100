// The local demo service: chat API contract, login hand-off, request record, the unreachable
// and slow modes, its pages and its command line. Every server here listens on 127.0.0.1 on a
// free port and is closed by the test that started it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDevServer } from '../../tools/devserver/server.mjs';
import { listen } from '../../tools/devserver/lib/ports.mjs';

const SERVER_SCRIPT = fileURLToPath(new URL('../../tools/devserver/server.mjs', import.meta.url));
const TOKEN = 'demo-session-token';

async function wait_for(condition, what, deadline_ms = 5000) {
  const end = Date.now() + deadline_ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

function me(base, method, { token = TOKEN, body } = {}) {
  const headers = {};
  if (token !== null) headers['x-session-token'] = token;
  if (body !== undefined) headers['content-type'] = 'application/json';
  return fetch(new URL('api/users/@me', base), {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
}

describe('chat API', () => {
  let ds;
  before(async () => {
    ds = await startDevServer({ status: { text: 'Свой текст', presence: 'idle' } });
  });
  after(() => ds.close());

  test('refuses requests without the right session token', async () => {
    for (const [method, token] of [['GET', null], ['GET', 'wrong'], ['PATCH', null], ['PATCH', 'wrong'], ['PATCH', '']]) {
      const r = await me(ds.chatUrl, method, { token, body: method === 'PATCH' ? { remove: ['StatusText'] } : undefined });
      assert.equal(r.status, 401, `${method} with token ${token}`);
    }
    const r = await me(ds.chatUrl, 'GET');
    assert.deepEqual((await r.json()).status, { text: 'Свой текст', presence: 'idle' }, 'refused writes changed nothing');
  });

  test('login gives a token that the API accepts', async () => {
    const r = await fetch(new URL('api/auth/login', ds.chatUrl), { method: 'POST', body: '{}' });
    assert.equal(r.status, 200);
    const { token } = await r.json();
    assert.equal(token, TOKEN);
    assert.equal((await me(ds.chatUrl, 'GET', { token })).status, 200);
  });

  test('a write replaces the whole status; "remove" takes out the text only', async () => {
    const steps = [
      [{ status: { text: '🎮 Играет в Terraria', presence: 'dnd' } }, { text: '🎮 Играет в Terraria', presence: 'dnd' }],
      [{ status: { text: 'только текст' } }, { text: 'только текст' }],
      [{ status: { text: 'снова', presence: 'online' } }, { text: 'снова', presence: 'online' }],
      [{ remove: ['StatusText'] }, { presence: 'online' }],
      [{ status: { text: null, presence: 'idle' } }, { presence: 'idle' }],
      [{ status: { text: 'я'.repeat(128) } }, { text: 'я'.repeat(128) }],
    ];
    for (const [body, expected] of steps) {
      const r = await me(ds.chatUrl, 'PATCH', { body });
      assert.equal(r.status, 200, JSON.stringify(body));
      assert.deepEqual((await r.json()).status, expected, 'PATCH answer');
      const read = await (await me(ds.chatUrl, 'GET')).json();
      assert.deepEqual(read.status, expected, 'GET after PATCH');
      assert.equal(read.username, 'demo');
    }
  });

  test('malformed writes are refused with 400 and change nothing', async () => {
    await me(ds.chatUrl, 'PATCH', { body: { status: { text: 'до', presence: 'online' } } });
    const bad = [
      'not json',
      '[]',
      '{}',
      { remove: 'StatusText' },
      { remove: ['Presence'] },
      { status: 'text' },
      { status: { text: 42 } },
      { status: { text: 'x'.repeat(129) } },
      { status: { text: 'ok', presence: 'away' } },
    ];
    for (const body of bad) {
      const r = await me(ds.chatUrl, 'PATCH', { body });
      assert.equal(r.status, 400, JSON.stringify(body));
    }
    assert.deepEqual((await (await me(ds.chatUrl, 'GET')).json()).status, { text: 'до', presence: 'online' });
    assert.equal((await me(ds.chatUrl, 'DELETE')).status, 405);
    assert.equal((await fetch(new URL('api/nothing', ds.chatUrl))).status, 404);
  });
});

describe('login hand-off on the maker\'s site', () => {
  let ds;
  let chat_origin;
  const handoff = (body, origin) =>
    fetch(new URL('ideas/api/handoff', ds.siteUrl), {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(origin ? { origin } : {}) },
      body: typeof body === 'string' ? body : JSON.stringify(body),
    });
  const redeem = (code) =>
    fetch(new URL('ideas/api/redeem', ds.siteUrl), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ code }),
    });

  before(async () => {
    ds = await startDevServer();
    chat_origin = new URL(ds.chatUrl).origin;
  });
  after(() => ds.close());

  test('a valid token gets a code that signs in exactly once', async () => {
    const r = await handoff({ token: TOKEN }, chat_origin);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('access-control-allow-origin'), chat_origin);
    const { code } = await r.json();
    assert.match(code, /^[0-9a-f]{32}$/);
    const first = await redeem(code);
    assert.equal(first.status, 200);
    assert.equal((await first.json()).user.username, 'demo');
    assert.equal((await redeem(code)).status, 403, 'second use');
    assert.equal((await redeem('unknown')).status, 403);
  });

  test('two hand-offs give two different codes', async () => {
    const a = (await (await handoff({ token: TOKEN })).json()).code;
    const b = (await (await handoff({ token: TOKEN })).json()).code;
    assert.notEqual(a, b);
  });

  test('a missing or wrong token, or a body that is not an object, gets no code', async () => {
    for (const [body, status] of [[{ token: 'wrong' }, 401], [{}, 401], [{ token: null }, 401], ['nope', 400], ['[1]', 400]]) {
      const r = await handoff(body, chat_origin);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.equal((await r.json()).code, undefined);
    }
  });

  test('the preflight admits the chat origin with its JSON content type, and no other origin', async () => {
    const preflight = (origin) =>
      fetch(new URL('ideas/api/handoff', ds.siteUrl), {
        method: 'OPTIONS',
        headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
      });
    const chat_port = new URL(ds.chatUrl).port;
    for (const origin of [chat_origin, `http://localhost:${chat_port}`]) {
      const r = await preflight(origin);
      assert.equal(r.status, 204);
      assert.equal(r.headers.get('access-control-allow-origin'), origin);
      assert.match(r.headers.get('access-control-allow-methods'), /POST/);
      assert.match(r.headers.get('access-control-allow-headers'), /content-type/);
    }
    const other = await preflight('http://127.0.0.1:1');
    assert.equal(other.headers.get('access-control-allow-origin'), null);
  });
});

describe('request record', () => {
  let ds;
  before(async () => {
    ds = await startDevServer();
  });
  after(() => ds.close());

  test('records both ports in order with method, path and query, lower-case headers and body', async () => {
    ds.clearRequests();
    await fetch(new URL('api/users/@me?x=1', ds.chatUrl), {
      method: 'PATCH',
      headers: { 'X-Session-Token': TOKEN, 'Content-Type': 'application/json' },
      body: '{"remove":["StatusText"]}',
    });
    await fetch(new URL('ideas/page?y=2#frag', ds.siteUrl));
    await fetch(new URL('__devserver/note', ds.siteUrl), { method: 'POST', body: '{"clicked":"x"}' });
    const over_http = await (await fetch(new URL('__devserver/requests', ds.siteUrl))).json();
    const record = ds.requests();
    assert.deepEqual(over_http, record, 'the record over HTTP is the record of the module');
    assert.deepEqual(
      record.map((r) => [r.port, r.method, r.path, r.body]),
      [
        ['chat', 'PATCH', '/api/users/@me?x=1', '{"remove":["StatusText"]}'],
        ['site', 'GET', '/ideas/page?y=2', ''],
        ['site', 'POST', '/__devserver/note', '{"clicked":"x"}'],
      ],
    );
    assert.equal(record[0].headers['x-session-token'], TOKEN);
    assert.equal(record[0].headers['content-type'], 'application/json');
  });

  test('clearing over HTTP empties the record; control requests other than notes are not recorded', async () => {
    await fetch(new URL('/', ds.chatUrl));
    assert.ok(ds.requests().length > 0);
    assert.equal((await fetch(new URL('__devserver/clear', ds.siteUrl), { method: 'POST' })).status, 204);
    assert.deepEqual(ds.requests(), []);
    await fetch(new URL('__devserver/requests', ds.siteUrl));
    await fetch(new URL('__devserver/chat-up', ds.siteUrl), { method: 'POST' });
    assert.deepEqual(ds.requests(), []);
  });

  test('a note from another origin is accepted cross-origin', async () => {
    const r = await fetch(new URL('__devserver/note', ds.siteUrl), {
      method: 'POST',
      headers: { origin: new URL(ds.chatUrl).origin, 'content-type': 'text/plain' },
      body: '{"length":1}',
    });
    assert.equal(r.status, 204);
    assert.equal(r.headers.get('access-control-allow-origin'), '*');
  });
});

describe('modes', () => {
  test('unreachable: the chat port refuses connections until it is brought up, at the same address', async () => {
    const ds = await startDevServer({ mode: 'unreachable' });
    try {
      assert.match(ds.chatUrl, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      await assert.rejects(fetch(ds.chatUrl), 'chat port closed');
      assert.equal((await fetch(new URL('download/latest.json', ds.siteUrl))).status, 204, 'site stays up');
      assert.equal((await fetch(new URL('__devserver/chat-up', ds.siteUrl), { method: 'POST' })).status, 204);
      assert.equal((await fetch(ds.chatUrl)).status, 200);
      await ds.setMode('unreachable');
      await assert.rejects(fetch(ds.chatUrl, { headers: { connection: 'close' } }), 'down again');
      await ds.bringChatUp();
      assert.equal((await fetch(ds.chatUrl)).status, 200);
    } finally {
      await ds.close();
    }
  });

  test('slow: a chat answer arrives only after the delay, and the request is recorded at once', async () => {
    const slowMs = 300;
    const ds = await startDevServer({ mode: 'slow', slowMs });
    try {
      let settled = false;
      const started = performance.now();
      const pending = me(ds.chatUrl, 'GET').finally(() => {
        settled = true;
      });
      await wait_for(() => ds.requests().some((r) => r.path === '/api/users/@me'), 'the slow request in the record');
      assert.equal(settled, false, 'recorded while the answer is still held back');
      const r = await pending;
      assert.equal(r.status, 200);
      assert.ok(performance.now() - started >= slowMs - 5, 'answered after being slow');
      assert.equal((await fetch(new URL('download/latest.json', ds.siteUrl))).status, 204, 'the site is never slow');
      await ds.setMode('up');
      assert.equal((await me(ds.chatUrl, 'GET')).status, 200);
    } finally {
      await ds.close();
    }
  });

  test('close ends a chat request held back by the slow mode', async () => {
    const ds = await startDevServer({ mode: 'slow', slowMs: 60000 });
    const pending = fetch(ds.chatUrl).then(
      () => 'answered',
      () => 'failed',
    );
    await wait_for(() => ds.requests().length === 1, 'the request in the record');
    await ds.close();
    assert.equal(await pending, 'failed');
  });

  test('an unknown mode is refused', async () => {
    await assert.rejects(startDevServer({ mode: 'sideways' }), /unknown mode/);
  });
});

describe('pages', () => {
  let ds;
  before(async () => {
    ds = await startDevServer();
  });
  after(() => ds.close());

  test('serve every page with the service\'s own addresses filled in', async () => {
    const pages = [
      [ds.chatUrl, '', /"siteUrl":"http:\/\/127\.0\.0\.1:\d+\/"/],
      [ds.chatUrl, '?autoclick=ideas', /id="link-ideas"/],
      [ds.chatUrl, 'e2e/globals', /__OBRIN_SITE__/],
      [ds.chatUrl, 'e2e/click?href=https%3A%2F%2Fexample.org%2F', /\.click\(\)/],
      [ds.chatUrl, 'e2e/open?href=x', /window\.open\(href\)/],
      [ds.chatUrl, 'e2e/history', /history\.length/],
      [ds.siteUrl, 'ideas', /"kind":"ideas"/],
      [ds.siteUrl, 'reviews/42', /"kind":"reviews"/],
    ];
    for (const [base, path, pattern] of pages) {
      const r = await fetch(new URL(path, base));
      assert.equal(r.status, 200, path);
      assert.match(r.headers.get('content-type'), /^text\/html/);
      const html = await r.text();
      assert.match(html, pattern, path);
      assert.doesNotMatch(html, /__DEVSERVER_CONFIG__/, path);
    }
    assert.ok((await (await fetch(ds.chatUrl)).text()).includes(`"siteUrl":"${ds.siteUrl}"`));
  });

  test('unknown addresses are 404 and the update manifest is 204 for now', async () => {
    for (const [base, path, status] of [
      [ds.chatUrl, 'nothing', 404],
      [ds.chatUrl, 'e2e/', 404],
      [ds.siteUrl, 'ideasx', 404],
      [ds.siteUrl, 'download/latest.json', 204],
    ]) {
      assert.equal((await fetch(new URL(path, base))).status, status, path);
    }
  });
});

describe('command line', () => {
  test('prints both addresses once listening and ends on SIGTERM', async () => {
    const child = spawn(process.execPath, [SERVER_SCRIPT, '--chat-port', '0', '--site-port=0', '--mode', 'slow', '--slow-ms', '1']);
    try {
      let out = '';
      child.stdout.on('data', (d) => (out += d));
      const line = await wait_for(() => out.includes('\n') && out, 'the address line');
      const m = /chat (http:\/\/127\.0\.0\.1:\d+\/) site (http:\/\/127\.0\.0\.1:\d+\/)/.exec(line);
      assert.ok(m, line);
      assert.equal((await me(m[1], 'GET')).status, 200);
      assert.equal((await fetch(new URL('download/latest.json', m[2]))).status, 204);
      child.kill('SIGTERM');
      const [code] = await once(child, 'exit');
      assert.equal(code, 0);
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
    }
  });

  test('serves the update folder over HTTPS: its manifest and files as they are', async (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'devserver-update-'));
    t.after(() => rmSync(folder, { recursive: true, force: true }));
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
      '-keyout', join(folder, 'cert.key'), '-out', join(folder, 'cert.pem')], { stdio: 'ignore' });
    mkdirSync(join(folder, 'download'));
    writeFileSync(join(folder, 'download', 'latest.json'), JSON.stringify({ version: 'v0.2.0' }));
    writeFileSync(join(folder, 'download', 'obrin.deb'), 'package bytes');
    const child = spawn(process.execPath, [SERVER_SCRIPT, '--chat-port', '0', '--site-port', '0', '--update-port', '0',
      '--update-folder', folder]);
    try {
      let out = '';
      child.stdout.on('data', (d) => (out += d));
      const line = await wait_for(() => out.includes('\n') && out, 'the address line');
      const base = /update (https:\/\/127\.0\.0\.1:\d+\/)/.exec(line)?.[1];
      assert.ok(base, line);
      const ca = readFileSync(join(folder, 'cert.pem'));
      const get = (path) => new Promise((resolve, reject) => {
        https.get(new URL(path, base), { ca }, (res) => {
          let body = '';
          res.on('data', (d) => (body += d));
          res.on('end', () => resolve({ status: res.statusCode, body }));
        }).on('error', reject);
      });
      assert.deepEqual(await get('download/latest.json'), { status: 200, body: '{"version":"v0.2.0"}' });
      assert.deepEqual(await get('download/obrin.deb'), { status: 200, body: 'package bytes' });
      assert.equal((await get('download/other.deb')).status, 404);
    } finally {
      child.kill('SIGKILL');
    }
  });

  test('refuses bad arguments with a message', async () => {
    for (const args of [['--mode', 'sideways'], ['--chat-port', 'x'], ['--colour', 'red'], ['--site-port'],
      ['--update-port', '0'], ['--update-folder', '/nonexistent-folder', '--update-port', '0']]) {
      const child = spawn(process.execPath, [SERVER_SCRIPT, ...args]);
      let err = '';
      child.stderr.on('data', (d) => (err += d));
      const [code] = await once(child, 'exit');
      assert.equal(code, 2, args.join(' '));
      assert.match(err, /^devserver: /);
    }
  });
});

// A fixed port (the demo's, a test build's update port) may be held for a moment by a connection
// that is closing: it is tried again for a while, and one held for good is refused with its holder.
describe('a fixed port', () => {
  const close = (server) => new Promise((resolve) => server.close(resolve));

  test('held for a moment is taken once it is let go', async () => {
    const holder = net.createServer();
    const port = await listen(holder, 0);
    const server = net.createServer();
    const listening = listen(server, port, { waitMs: 3000 });
    setTimeout(() => holder.close(), 300);
    assert.equal(await listening, port);
    await close(server);
  });

  test('held for good is refused, naming the socket and the process that hold it', async () => {
    const holder = net.createServer();
    const port = await listen(holder, 0);
    await assert.rejects(listen(net.createServer(), port, { waitMs: 400 }), (error) => {
      assert.match(error.message, new RegExp(`^port ${port} on 127\\.0\\.0\\.1 is taken: LISTEN to port 0 \\(pid ${process.pid}: `));
      return true;
    });
    await close(holder);
  });
});
