// A page that holds more memory than the web process may have: a frame of another site inside the
// chat grows without end; the engine ends the web process at the limit and the window comes back
// through the connection page to the chat. The program's own limit (some two gigabytes, looked at
// every two minutes) would take longer than a test and more memory than a shared machine has: the
// engine is given a small one here, looked at every second, by a library preloaded into the
// program (tests/e2e/small_memory_limit.cpp), which also records what the program asked for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { makeHome, startObrin, waitFor, webProcessesOf } from './lib/harness.mjs';
import { FULL_WINDOW, html, startSites } from './lib/hostile_sites.mjs';

const SMALL_LIMIT = join(dirname(process.env.OBRIN_E2E_X11), 'libobrin-e2e-small-memory-limit.so');
const LIMIT_MB = 400;

// Holds ten more mebibytes every fiftieth of a second, up to well past the limit, telling how much.
const GROWING = `
  const held = [];
  const grow = () => {
    held.push(new Uint8Array(10 * 1024 * 1024).fill(1));
    note({ heldMb: held.length * 10 });
    if (held.length < 100) setTimeout(grow, 50);
  };
  grow();`;

test('a frame that holds more memory than the limit ends its web process; the chat comes back through the connection page', async (t) => {
  let documents = 0;
  const sites = await startSites({
    chat: {
      // The first load shows the growing frame, the later ones the chat alone.
      '/': (req, res, { script, otherUrl }) => {
        if (req.headers['sec-fetch-dest'] !== 'document') return html(res, 200, 'up');
        const first = ++documents === 1;
        return html(res, 200, script(`note({ top: 'load', first: ${first} }); setInterval(() => note({ alive: true }), 200);`) +
          (first ? `<iframe src="${otherUrl}grow" style="${FULL_WINDOW}"></iframe>` : ''));
      },
    },
    other: { '/grow': ({ script }) => script(GROWING) },
  });
  const home = makeHome();
  const record = join(home.root, 'memory-settings.txt');
  const obrin = startObrin(home, [`--server=${sites.chatUrl}`], {
    env: { LD_PRELOAD: SMALL_LIMIT, OBRIN_E2E_MEMORY_RECORD: record, OBRIN_E2E_MEMORY_LIMIT_MB: String(LIMIT_MB) },
  });
  t.after(async () => {
    await obrin.stop();
    await sites.close();
    home.remove();
  });

  // What the program asks of the engine: a limit a full-size chat client fits in.
  await waitFor('the settings asked', () => existsSync(record) && readFileSync(record, 'utf8').includes('limit'));
  const asked = Object.fromEntries(readFileSync(record, 'utf8').trim().split('\n').map((line) => line.split(' ')));
  assert.ok(Number(asked.limit) >= 1536 && Number(asked.limit) <= 2048, `limit ${asked.limit} MB`);
  assert.ok(Number(asked.interval) > 0, 'the footprint is looked at');

  const firstLoad = await sites.note('the chat page with the growing frame', (n) => n.top === 'load' && n.first);
  const [first] = await waitFor('the web process', () => webProcessesOf(obrin.pid).length && webProcessesOf(obrin.pid));
  // Not "past the limit": the engine counts more than the frame's arrays, and may end the process
  // before the frame has noted its last step.
  await sites.note('the frame growing', (n) => n.heldMb >= 100);
  await waitFor('the web process ended by the engine', () => !webProcessesOf(obrin.pid).includes(first), { timeoutMs: 30000 });
  const held = Math.max(...sites.notes.filter((n) => n.heldMb).map((n) => n.heldMb));
  assert.ok(held < 1000, `ended while the frame grew, not after (${held} MB held)`);
  const probe = await waitFor('the connection page asking the server', () =>
    sites.requests.find((r) => r.site === 'chat' && r.path === '/' && r.at > firstLoad.at && r.headers['sec-fetch-dest'] !== 'document'),
  { timeoutMs: 30000 });
  const back = await sites.note('the chat page again', (n) => n.top === 'load' && !n.first, { timeoutMs: 30000 });
  assert.ok(probe.at <= back.at, 'through the connection page');
  await sites.note('the chat page living', (n) => n.alive && n.doc === back.doc);
  assert.equal(obrin.exitInfo(), null, 'the program itself goes on');
});
