// The program's cost while hidden in the tray, beside the same window shown, the engine's floor
// (bench/bare.c, a bare window with one web view, hidden = its window unmapped) measured the same
// way in the same run, and Chromium showing the same page. Run it through bench/hidden/run, which
// provides the virtual display, the private D-Bus session and the paths of the programs and the
// test tools.
//
//   node bench/hidden/hidden.mjs [--page static|chat] [--shown-s 60] [--hidden-s 60]
//                                [--memory-after-s 300] [--no-bare] [--no-chromium] [--chromium PATH]
//                                [--smaps DIR]   (every process's full memory map, shown and hidden)
//
// static: tools/devserver/public/e2e/visibility.html, which has no timers of its own;
// chat: the demo chat page, which polls its server every 2 s.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import {
  askToClose, mainWindowOf, makeHome, startDevServer, startObrin, startPanel, waitFor, windowsOf, xdotool,
} from '../../tests/e2e/lib/harness.mjs';
import { endTree, processTable, processTree, saveSmaps, treeMemory } from '../startup/procs.mjs';

const SETTLE = { firstMs: 3000, everyMs: 1000, toleranceKiB: 1024, deadlineMs: 30000 };
const TYPED = 'draft kept while hidden';
// When the program gives back memory after the window is hidden (its HIDDEN_RELEASE_DELAY_S).
const RELEASE_AFTER_S = 60;
// The release is read apart, from this long before it to the start of the steady state after it.
const RELEASE_WINDOW_S = { before: 2, after: 5 };
const WEB_PROCESS = 'WebKitWebProces';

function parseArgs(argv) {
  const options = {
    page: 'static', shownS: 60, hiddenS: 60, memoryAfterS: 300, bare: process.env.OBRIN_BENCH_BARE || null,
    chromium: true, chromiumBin: 'chromium',
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--page') options.page = argv[++i];
    else if (arg === '--shown-s') options.shownS = Number(argv[++i]);
    else if (arg === '--hidden-s') options.hiddenS = Number(argv[++i]);
    else if (arg === '--memory-after-s') options.memoryAfterS = Number(argv[++i]);
    else if (arg === '--no-chromium') options.chromium = false;
    else if (arg === '--no-bare') options.bare = null;
    else if (arg === '--chromium') options.chromiumBin = argv[++i];
    else if (arg === '--smaps') options.smapsDir = argv[++i];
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

// The counters of the program's processes (as they were when the first snapshot was taken) now.
function snapshot(root, marker, tree = processTree(root, marker)) {
  return { root, marker, tree, at: process.hrtime.bigint(), counters: counters(tree.map((p) => p.pid)) };
}

// CPU share of one core and wake-ups per second of each process of the program over seconds s,
// and of each thread of the host. A thread that ends within the time is not counted; one that
// starts within it counts from its start.
async function measureActivity(root, marker, seconds) {
  const first = snapshot(root, marker);
  await sleep(seconds * 1000);
  return activityBetween(first, snapshot(root, marker, first.tree));
}

// The same between two snapshots of the same tree; cpuMs is the CPU time spent in all.
function activityBetween(first, last) {
  const { root, tree } = first;
  const before = first.counters;
  const after = last.counters;
  const elapsedNs = Number(last.at - first.at);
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
  const cpuMs = perThread.reduce((s, t) => s + t.cpuNs, 0) / 1e6;
  const hostCpuMs = perThread.filter((t) => t.pid === root).reduce((s, t) => s + t.cpuNs, 0) / 1e6;
  return { seconds: elapsedNs / 1e9, rows, hostThreads, cpuPercent: rows.reduce((s, r) => s + r.cpuPercent, 0), cpuMs, hostCpuMs };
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

// The measured sequence, the same for the program and the bare window: text typed into the page
// (static page), activity and memory shown; the window hidden, then activity over the first
// --hidden-s (with the one-off release read apart), over as long again from 65 s hidden on, and
// memory after --memory-after-s hidden. target: { pid, marker, window() (its main X11 window, or
// undefined), hide() }.
async function shownThenHidden(options, target) {
  const { pid, marker } = target;
  await waitFor('the window shown', () => target.window()?.mapped);
  const window = target.window();
  if (options.page === 'static') {
    xdotool('windowfocus', '--sync', window.id);
    xdotool('type', '--delay', '10', TYPED);
  }
  console.log(`shown: measuring ${options.shownS} s`);
  const shownActivity = await measureActivity(pid, marker, options.shownS);
  const shownMemory = await settledMemory(pid, marker);
  if (options.smapsDir) saveSmaps(pid, marker, options.smapsDir, `${target.label}-shown`);

  const hideAsked = Date.now();
  target.hide(window);
  await waitFor('the window hidden', () => !target.window()?.mapped);
  const hiddenAt = Date.now();
  const sleepUntil = (ms) => sleep(Math.max(0, ms - (Date.now() - hiddenAt)));
  await sleep(5000); // the hide itself (the page's visibility change, the last paints) is not counted
  console.log(`hidden: measuring ${options.hiddenS} s`);
  const first = snapshot(pid, marker);
  const hiddenEndMs = 5000 + options.hiddenS * 1000;
  // The one-off release (HIDDEN_RELEASE_DELAY_S), read apart when the first period holds it.
  const releaseFromMs = (RELEASE_AFTER_S - RELEASE_WINDOW_S.before) * 1000;
  const releaseToMs = (RELEASE_AFTER_S + RELEASE_WINDOW_S.after) * 1000;
  let releaseActivity = null;
  if (releaseFromMs >= 5000 && releaseToMs <= hiddenEndMs) {
    await sleepUntil(releaseFromMs);
    const before = snapshot(pid, marker, first.tree);
    await sleepUntil(releaseToMs);
    releaseActivity = activityBetween(before, snapshot(pid, marker, first.tree));
  }
  await sleepUntil(hiddenEndMs);
  const hiddenActivity = activityBetween(first, snapshot(pid, marker, first.tree));
  // The first minute hidden ends with the one-off release; the same measurement again once that
  // is over shows what staying hidden costs from then on.
  let steadyActivity = null;
  const steadyFrom = (RELEASE_AFTER_S + RELEASE_WINDOW_S.after) * 1000;
  if (options.memoryAfterS * 1000 >= steadyFrom + options.hiddenS * 1000) {
    await sleepUntil(steadyFrom);
    console.log(`hidden, after the release: measuring ${options.hiddenS} s`);
    steadyActivity = await measureActivity(pid, marker, options.hiddenS);
  }
  const left = options.memoryAfterS * 1000 - (Date.now() - hiddenAt);
  console.log(`hidden: memory after ${options.memoryAfterS} s (${Math.round(Math.max(0, left) / 1000)} s to go)`);
  if (left > 0) await sleep(left);
  const hiddenMemory = treeMemory(pid, marker);
  if (options.smapsDir) saveSmaps(pid, marker, options.smapsDir, `${target.label}-hidden`);
  return { shownActivity, shownMemory, hiddenActivity, releaseActivity, steadyActivity, hiddenMemory, hideAsked };
}

async function measureProgram(server, pageUrl, options) {
  const home = makeHome();
  const panel = await startPanel();
  const since = Date.now();
  const obrin = startObrin(home, [`--server=${pageUrl}`]);
  try {
    await panel.registered(obrin.pid);
    await pageReady(server, options, since);
    const measured = await shownThenHidden(options, {
      label: 'obrin',
      pid: obrin.pid,
      marker: home.root,
      window: () => mainWindowOf(obrin.pid),
      hide: (window) => askToClose(window.id),
    });
    const { hideAsked } = measured;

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
      ...measured,
      root: obrin.pid,
      mappedMs,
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

// The engine's floor through the same sequence; hidden = its window unmapped (SIGUSR1, bench/bare.c).
async function measureBare(server, pageUrl, options) {
  const home = makeHome();
  const since = Date.now();
  const bare = startObrin(home, [pageUrl], { bin: options.bare });
  // Its one top-level window (GTK's unmapped leader window aside, the larger one).
  const window = () => windowsOf(bare.pid).sort((a, b) => b.width * b.height - a.width * a.height)[0];
  try {
    await pageReady(server, options, since);
    const measured = await shownThenHidden(options, {
      label: 'bare', pid: bare.pid, marker: home.root, window, hide: () => bare.child.kill('SIGUSR1'),
    });
    return { ...measured, root: bare.pid };
  } finally {
    await bare.stop();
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

// PSS of the host process (the one started), of the engine's web process and of the rest.
function pssParts(memory, root) {
  const sum = (list) => list.reduce((s, p) => s + p.memory.pss, 0);
  const host = sum(memory.processes.filter((p) => p.pid === root));
  const web = sum(memory.processes.filter((p) => p.pid !== root && p.name === WEB_PROCESS));
  return { total: memory.total.pss, host, web, other: memory.total.pss - host - web };
}

// The program and the bare window side by side, with the goals.
function printSideBySide(program, bare, options) {
  const columns = [['OBRIN', program], ...(bare ? [['bare engine', bare]] : [])];
  const width = 16;
  const row = (label, cell) =>
    console.log(`  ${label.padEnd(44)}${columns.map(([, m]) => String(cell(m) ?? '–').padStart(width)).join('')}`);
  row('', (m) => columns.find(([, c]) => c === m)[0]);
  const host = (activity) => activity.rows.find((r) => r.host);
  const activityRows = (label, key) => {
    row(`${label}: CPU % of a core, all`, (m) => (m[key] ? pct(m[key].cpuPercent) : null));
    row(`${label}: host wake-ups/s`, (m) => (m[key] ? host(m[key]).wakeupsPerS.toFixed(2) : null));
  };
  activityRows('shown', 'shownActivity');
  activityRows(`hidden, first ${options.hiddenS} s`, 'hiddenActivity');
  row(`release ${RELEASE_AFTER_S - RELEASE_WINDOW_S.before}–${RELEASE_AFTER_S + RELEASE_WINDOW_S.after} s hidden: CPU ms, all`, (m) => (m.releaseActivity ? m.releaseActivity.cpuMs.toFixed(0) : null));
  row('  of it the host', (m) => (m.releaseActivity ? m.releaseActivity.hostCpuMs.toFixed(0) : null));
  activityRows('hidden, steady from 65 s', 'steadyActivity');
  const memoryRows = (label, key) => {
    const parts = (m) => pssParts(m[key], m.root);
    row(`PSS ${label}, MiB`, (m) => mib(parts(m).total));
    row('  host process', (m) => mib(parts(m).host));
    row('  web process', (m) => mib(parts(m).web));
    row('  other processes', (m) => mib(parts(m).other));
  };
  memoryRows('shown', 'shownMemory');
  memoryRows(`after ${options.memoryAfterS} s hidden`, 'hiddenMemory');

  const goal = (label, value, limit, unit = '') =>
    console.log(`  ${label.padEnd(44)}${`${value}${unit}`.padStart(width)}  goal ≤ ${limit}${unit}${Number(value) <= limit ? '  met' : '  NOT met'}`);
  console.log('');
  const steady = program.steadyActivity;
  if (steady) {
    goal('steady hidden: CPU % of a core, all', pct(steady.cpuPercent), 0.1);
    goal('steady hidden: host wake-ups/s', host(steady).wakeupsPerS.toFixed(2), 1);
  }
  if (program.releaseActivity) goal('the release: CPU, all processes', program.releaseActivity.cpuMs.toFixed(0), 100, ' ms');
  if (bare) {
    goal('PSS shown, OBRIN / bare engine shown', (program.shownMemory.total.pss / bare.shownMemory.total.pss).toFixed(3), 1.1);
    goal('PSS hidden, OBRIN / bare engine shown', (program.hiddenMemory.total.pss / bare.shownMemory.total.pss).toFixed(3), 1);
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const server = await startDevServer();
  const pageUrl = options.page === 'static' ? `${server.chatUrl}e2e/visibility` : server.chatUrl;
  const loads = () => loadavg().map((l) => l.toFixed(2)).join(' ');
  try {
    console.log(`page ${pageUrl}; load average at start ${loads()}`);
    const program = await measureProgram(server, pageUrl, options);
    console.log(`the program measured; load average ${loads()}`);
    server.clearRequests();
    const bare = options.bare ? await measureBare(server, pageUrl, options) : null;
    if (bare) console.log(`the bare engine measured; load average ${loads()}`);
    server.clearRequests();
    const chromium = options.chromium ? await measureChromium(server, pageUrl, options, { headless: true }) : null;
    server.clearRequests();
    const chromiumWindow = options.chromium ? await measureChromium(server, pageUrl, options, { headless: false }) : null;

    for (const [name, measured] of [['The program', program], ['The bare engine', bare]]) {
      if (!measured) continue;
      printActivity(`${name} shown`, measured.shownActivity);
      printActivity(`${name} hidden`, measured.hiddenActivity);
      if (measured.releaseActivity) printActivity(`${name} hidden, around the release at ${RELEASE_AFTER_S} s`, measured.releaseActivity);
      if (measured.steadyActivity) printActivity(`${name} hidden, after the release`, measured.steadyActivity);
      printMemory(`${name} shown`, measured.shownMemory);
      printMemory(`${name} after ${options.memoryAfterS} s hidden`, measured.hiddenMemory);
    }
    if (chromium) printMemory('Chromium (headless) on the same page', chromium);
    if (chromiumWindow) printMemory('Chromium (in a window) on the same page', chromiumWindow);

    console.log(`\nSummary (load average at the end ${loads()})`);
    printSideBySide(program, bare, options);
    const share = (reference) => ((100 * program.hiddenMemory.total.pss) / reference.total.pss).toFixed(1);
    if (chromium)
      console.log(`  Chromium headless ${mib(chromium.total.pss)} MiB: OBRIN hidden = ${share(chromium)} %` +
        (chromiumWindow ? `; Chromium in a window ${mib(chromiumWindow.total.pss)} MiB: hidden = ${share(chromiumWindow)} %` : '') + ' of it');
    console.log(`  shown again: window mapped after ${program.mappedMs} ms` +
      (program.visibleMs !== null ? `, page visible after ${program.visibleMs} ms, text and document kept: ${program.kept}` : '') +
      (program.kept === false ? ` (the page held ${JSON.stringify(program.seen.hidden)} when hidden, ${JSON.stringify(program.seen.visible)} when shown again)` : '') +
      `; page loads in all: ${program.reloads}`);
    if (program.pageSawHidden !== null) console.log(`  the page heard "hidden" ${program.pageSawHidden} ms after the window was asked to close`);
    const others = processTable().filter((p) => p.name === WEB_PROCESS || p.name === 'chromium').length;
    console.log(`  other web engine processes on the machine at the end: ${others}`);
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
