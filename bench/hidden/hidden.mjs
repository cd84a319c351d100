// The program's cost while hidden in the tray, beside the same window shown and Chromium showing
// the same page. Run it through bench/hidden/run, which provides the virtual display, the private
// D-Bus session and the paths of the program and its test tools.
//
//   node bench/hidden/hidden.mjs [--page static|chat] [--shown-s 60] [--hidden-s 60]
//                                [--memory-after-s 300] [--no-chromium] [--chromium PATH]
//
// static: tools/devserver/public/e2e/visibility.html, which has no timers of its own;
// chat: the demo chat page, which polls its server every 2 s.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import {
  askToClose, mainWindowOf, makeHome, notes, startDevServer, startObrin, startPanel, waitFor, xdotool,
} from '../../tests/e2e/lib/harness.mjs';
import { endTree, processTable, processTree, treeMemory } from '../startup/procs.mjs';

const SETTLE = { firstMs: 3000, everyMs: 1000, toleranceKiB: 1024, deadlineMs: 30000 };
const TYPED = 'draft kept while hidden';
// When the program gives back memory after the window is hidden (its HIDDEN_RELEASE_DELAY_S).
const RELEASE_AFTER_S = 60;

function parseArgs(argv) {
  const options = { page: 'static', shownS: 60, hiddenS: 60, memoryAfterS: 300, chromium: true, chromiumBin: 'chromium' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--page') options.page = argv[++i];
    else if (arg === '--shown-s') options.shownS = Number(argv[++i]);
    else if (arg === '--hidden-s') options.hiddenS = Number(argv[++i]);
    else if (arg === '--memory-after-s') options.memoryAfterS = Number(argv[++i]);
    else if (arg === '--no-chromium') options.chromium = false;
    else if (arg === '--chromium') options.chromiumBin = argv[++i];
    else throw new Error(`unknown argument "${arg}"`);
  }
  if (!['static', 'chat'].includes(options.page)) throw new Error('--page is static or chat');
  for (const key of ['shownS', 'hiddenS', 'memoryAfterS'])
    if (!(options[key] > 0)) throw new Error(`--${key} needs a positive number`);
  if (options.memoryAfterS < options.hiddenS) options.memoryAfterS = options.hiddenS;
  return options;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

function tasksOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

// Per thread of each process: CPU time in ns (schedstat) and context switches (a thread that
// blocks and is woken again counts one each time), keyed "pid/tid".
function counters(pids) {
  const out = new Map();
  for (const pid of pids) {
    for (const tid of tasksOf(pid)) {
      const sched = read(`/proc/${pid}/task/${tid}/schedstat`);
      const status = read(`/proc/${pid}/task/${tid}/status`);
      if (!sched || !status) continue;
      let switches = 0;
      for (const key of ['voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches']) {
        const match = status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'));
        if (match) switches += Number(match[1]);
      }
      const name = (read(`/proc/${pid}/task/${tid}/comm`) || '?').trim();
      out.set(`${pid}/${tid}`, { pid, name, cpuNs: Number(sched.split(' ')[0]), switches });
    }
  }
  return out;
}

// CPU share of one core and wake-ups per second of each process of the program over seconds s,
// and of each thread of the host. A thread that ends within the time is not counted; one that
// starts within it counts from its start.
async function measureActivity(root, marker, seconds) {
  const tree = processTree(root, marker);
  const before = counters(tree.map((p) => p.pid));
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = counters(tree.map((p) => p.pid));
  const elapsedNs = Number(process.hrtime.bigint() - t0);
  const perThread = [...after].map(([key, b]) => {
    const a = before.get(key) || { cpuNs: 0, switches: 0 };
    return { ...b, cpuNs: b.cpuNs - a.cpuNs, switches: b.switches - a.switches };
  });
  const rate = (switches) => (switches * 1e9) / elapsedNs;
  const rows = tree.map((p) => {
    const mine = perThread.filter((t) => t.pid === p.pid);
    return {
      pid: p.pid,
      name: p.name,
      host: p.pid === root,
      cpuPercent: (100 * mine.reduce((s, t) => s + t.cpuNs, 0)) / elapsedNs,
      wakeupsPerS: rate(mine.reduce((s, t) => s + t.switches, 0)),
    };
  });
  const hostThreads = perThread
    .filter((t) => t.pid === root && t.switches > 0)
    .sort((x, y) => y.switches - x.switches)
    .map((t) => `${t.name} ${rate(t.switches).toFixed(2)}`);
  return { seconds: elapsedNs / 1e9, rows, hostThreads, cpuPercent: rows.reduce((s, r) => s + r.cpuPercent, 0) };
}

async function settledMemory(root, marker) {
  await sleep(SETTLE.firstMs);
  const deadline = Date.now() + SETTLE.deadlineMs;
  let last = treeMemory(root, marker);
  for (;;) {
    await sleep(SETTLE.everyMs);
    const now = treeMemory(root, marker);
    if (Math.abs(now.total.pss - last.total.pss) <= SETTLE.toleranceKiB || Date.now() > deadline) return now;
    last = now;
  }
}

const pageNotes = (server, since) =>
  server
    .requests()
    .filter((r) => r.path === '/__devserver/note' && r.at >= since)
    .map((r) => ({ ...JSON.parse(r.body), receivedAt: r.at }));

async function pageReady(server, options, since) {
  if (options.page === 'static')
    return waitFor('the page loaded', () => pageNotes(server, since).find((n) => n.event === 'load'), { timeoutMs: 60000 });
  return waitFor('the chat page signed in', () =>
    server.requests().find((r) => r.at >= since && r.path === '/api/users/@me' && r.headers['x-session-token']),
  { timeoutMs: 60000 });
}

async function measureProgram(server, pageUrl, options) {
  const home = makeHome();
  const panel = await startPanel();
  const obrin = startObrin(home, [`--server=${pageUrl}`]);
  try {
    await panel.registered(obrin.pid);
    await pageReady(server, options, 0);
    await waitFor('the window shown', () => mainWindowOf(obrin.pid)?.mapped);
    const window = mainWindowOf(obrin.pid);
    if (options.page === 'static') {
      xdotool('windowfocus', '--sync', window.id);
      xdotool('type', '--delay', '10', TYPED);
    }
    console.log(`shown: measuring ${options.shownS} s`);
    const shownActivity = await measureActivity(obrin.pid, home.root, options.shownS);
    const shownMemory = await settledMemory(obrin.pid, home.root);

    const hideAsked = Date.now();
    askToClose(window.id);
    await waitFor('the window hidden', () => !mainWindowOf(obrin.pid)?.mapped);
    const hiddenAt = Date.now();
    await sleep(5000); // the hide itself (the page's visibility change, the last paints) is not counted
    console.log(`hidden: measuring ${options.hiddenS} s`);
    const hiddenActivity = await measureActivity(obrin.pid, home.root, options.hiddenS);
    // The first minute hidden ends with the one-off release (HIDDEN_RELEASE_DELAY_S); the same
    // measurement again once that is over shows what staying in the tray costs from then on.
    let steadyActivity = null;
    const steadyFrom = (RELEASE_AFTER_S + 5) * 1000;
    if (options.memoryAfterS * 1000 >= steadyFrom + options.hiddenS * 1000) {
      await sleep(Math.max(0, steadyFrom - (Date.now() - hiddenAt)));
      console.log(`hidden, after the release: measuring ${options.hiddenS} s`);
      steadyActivity = await measureActivity(obrin.pid, home.root, options.hiddenS);
    }
    const left = options.memoryAfterS * 1000 - (Date.now() - hiddenAt);
    console.log(`hidden: memory after ${options.memoryAfterS} s (${Math.round(Math.max(0, left) / 1000)} s to go)`);
    if (left > 0) await sleep(left);
    const hiddenMemory = treeMemory(obrin.pid, home.root);

    const shownAgain = Date.now();
    const answer = await panel.command('activate');
    if (!answer.ok) throw new Error(`the panel's activate failed: ${JSON.stringify(answer)}`);
    await waitFor('the window shown again', () => mainWindowOf(obrin.pid)?.mapped, { everyMs: 5 });
    const mappedMs = Date.now() - shownAgain;
    let visible = null;
    if (options.page === 'static')
      visible = await waitFor('the page visible again', () =>
        pageNotes(server, shownAgain).find((n) => n.event === 'visibilitychange' && n.visibility === 'visible'),
      { everyMs: 5 });
    // The page may hear of the hiding before the window is seen unmapped.
    const hiddenNote = pageNotes(server, hideAsked).find((n) => n.visibility === 'hidden');
    return {
      shownActivity, shownMemory, hiddenActivity, steadyActivity, hiddenMemory, mappedMs,
      visibleMs: visible ? visible.receivedAt - shownAgain : null,
      pageSawHidden: hiddenNote ? hiddenNote.receivedAt - hideAsked : null,
      kept: visible ? visible.typed === TYPED && visible.loadedAt === hiddenNote?.loadedAt : null,
      seen: { hidden: hiddenNote?.typed, visible: visible?.typed },
      reloads: server.requests().filter((r) => r.port === 'chat' && r.headers['sec-fetch-dest'] === 'document').length,
    };
  } finally {
    await obrin.stop();
    await panel.stop();
    home.remove();
  }
}

// Chromium on the same page, the same software rendering: headless (no window, no browser
// interface), or as a user sees it, in a window of its own on the virtual display.
async function measureChromium(server, pageUrl, options, { headless }) {
  const home = makeHome();
  const profile = join(home.root, 'chromium-profile');
  const since = Date.now();
  const child = spawn(options.chromiumBin, [
    ...(headless ? ['--headless'] : []), '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--window-size=1280,800', pageUrl,
  ], { env: { ...process.env, ...home.env }, stdio: 'ignore' });
  try {
    await pageReady(server, options, since);
    return await settledMemory(child.pid, profile);
  } finally {
    await endTree(child.pid, profile);
    home.remove();
  }
}

const mib = (kib) => (kib / 1024).toFixed(1);
const pct = (value) => value.toFixed(3);

function printActivity(title, activity) {
  console.log(`\n${title} (${activity.seconds.toFixed(1)} s)`);
  console.log('  CPU % of a core   wake-ups/s   process');
  for (const r of activity.rows)
    console.log(`  ${pct(r.cpuPercent).padStart(15)}   ${r.wakeupsPerS.toFixed(2).padStart(10)}   ${r.pid} ${r.name}${r.host ? ' (host)' : ''}`);
  console.log(`  ${pct(activity.cpuPercent).padStart(15)}   ${''.padStart(10)}   all`);
  console.log(`  host threads that woke (per second): ${activity.hostThreads.join(', ')}`);
}

function printMemory(title, memory) {
  console.log(`\n${title}: PSS ${mib(memory.total.pss)} MiB (anon ${mib(memory.total.pssAnon)}, file ${mib(memory.total.pssFile)}), USS ${mib(memory.total.uss)}, RSS ${mib(memory.total.rss)}`);
  for (const p of [...memory.processes].sort((a, b) => b.memory.pss - a.memory.pss))
    console.log(`    ${mib(p.memory.pss).padStart(7)}  ${p.pid} ${p.name}`);
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const server = await startDevServer();
  const pageUrl = options.page === 'static' ? `${server.chatUrl}e2e/visibility` : server.chatUrl;
  const host = (rows) => rows.find((r) => r.host);
  try {
    console.log(`page ${pageUrl}; load average at start ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    const program = await measureProgram(server, pageUrl, options);
    server.clearRequests();
    const chromium = options.chromium ? await measureChromium(server, pageUrl, options, { headless: true }) : null;
    server.clearRequests();
    const chromiumWindow = options.chromium ? await measureChromium(server, pageUrl, options, { headless: false }) : null;

    printActivity('Shown', program.shownActivity);
    printActivity('Hidden', program.hiddenActivity);
    if (program.steadyActivity) printActivity('Hidden, after the release', program.steadyActivity);
    printMemory('The program shown', program.shownMemory);
    printMemory(`The program after ${options.memoryAfterS} s hidden`, program.hiddenMemory);
    if (chromium) printMemory('Chromium (headless) on the same page', chromium);
    if (chromiumWindow) printMemory('Chromium (in a window) on the same page', chromiumWindow);

    const hidden = program.hiddenActivity;
    console.log('\nSummary');
    console.log(`  hidden ${hidden.seconds.toFixed(0)} s: CPU ${pct(hidden.cpuPercent)} % of a core (goal ≤ 0.1), host wake-ups ${host(hidden.rows).wakeupsPerS.toFixed(2)}/s (goal ≤ 1)`);
    const steady = program.steadyActivity;
    if (steady) console.log(`  hidden ${steady.seconds.toFixed(0)} s after the release: CPU ${pct(steady.cpuPercent)} % of a core, host wake-ups ${host(steady.rows).wakeupsPerS.toFixed(2)}/s`);
    console.log(`  shown:  CPU ${pct(program.shownActivity.cpuPercent)} % of a core, host wake-ups ${host(program.shownActivity.rows).wakeupsPerS.toFixed(2)}/s`);
    const share = (reference) => ((100 * program.hiddenMemory.total.pss) / reference.total.pss).toFixed(1);
    console.log(`  PSS shown ${mib(program.shownMemory.total.pss)} MiB, hidden ${mib(program.hiddenMemory.total.pss)} MiB` +
      (chromium ? `; Chromium headless ${mib(chromium.total.pss)} MiB: hidden = ${share(chromium)} %` : '') +
      (chromiumWindow ? `; Chromium in a window ${mib(chromiumWindow.total.pss)} MiB: hidden = ${share(chromiumWindow)} %` : '') +
      (chromium ? ' of it (goal ≤ 50 %)' : ''));
    console.log(`  shown again: window mapped after ${program.mappedMs} ms` +
      (program.visibleMs !== null ? `, page visible after ${program.visibleMs} ms, text and document kept: ${program.kept}` : '') +
      (program.kept === false ? ` (the page held ${JSON.stringify(program.seen.hidden)} when hidden, ${JSON.stringify(program.seen.visible)} when shown again)` : '') +
      `; page loads in all: ${program.reloads}`);
    if (program.pageSawHidden !== null) console.log(`  the page heard "hidden" ${program.pageSawHidden} ms after the window was asked to close`);
    const others = processTable().filter((p) => p.name === 'WebKitWebProces' || p.name === 'chromium').length;
    console.log(`  other web engine processes on the machine at the end: ${others}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
