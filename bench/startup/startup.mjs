// Start-up benchmark of the program: time from exec to the chat page loaded (cold and warm
// profile), and the memory of the whole program with the chat page open, side by side in the same
// run with the engine's floor (bench/bare.c: a bare window with one web view showing the same
// page, and the same window showing the program's connection page first) and Chromium showing the
// same page as an app window. Run it through bench/startup/run, which provides the virtual
// display and the private D-Bus session.
//
//   node bench/startup/startup.mjs --bin BUILD/src/startup/obrin-demo [--bare BUILD/bench/obrin-bench-bare]
//                                  [--runs 7] [--memory-runs 3] [--no-warm] [--no-chromium] [--chromium PATH]
//                                  [--server demo|real]
//
// --server real: the real, full-size chat web client of the end-to-end tests (tests/e2e/lib/
// real_client.mjs) with its chat server instead of the demo service, its user signed in before (the
// page signs in by itself); a start ends when the client's server sends the page its state
// (signed in, the chat shown).
import { spawn } from 'node:child_process';
import { startRealClient } from '../../tests/e2e/lib/real_client.mjs';
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDevServer } from '../../tools/devserver/server.mjs';
import { childNames, endTree, environOf, processTable, processTree, sumMemory, treeMemory } from './procs.mjs';

const LOAD_TIMEOUT_MS = 30000;
const SETTLE = { firstMs: 3000, everyMs: 1000, toleranceKiB: 1024, deadlineMs: 30000 };
const WINDOW = { width: 1280, height: 800 }; // the program's main window, given to Chromium too
const WEB_PROCESS = 'WebKitWebProces'; // the web process's name as /proc shows it (15 characters)

function parseArgs(argv) {
  const options = {
    bin: null, bare: null, runs: 7, memoryRuns: 3, warm: true, chromium: true, chromiumBin: 'chromium', server: 'demo',
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--bin') options.bin = argv[++i];
    else if (arg === '--bare') options.bare = argv[++i];
    else if (arg === '--no-bare') options.bare = null;
    else if (arg === '--runs') options.runs = Number(argv[++i]);
    else if (arg === '--memory-runs') options.memoryRuns = Number(argv[++i]);
    else if (arg === '--no-warm') options.warm = false;
    else if (arg === '--no-chromium') options.chromium = false;
    else if (arg === '--chromium') options.chromiumBin = argv[++i];
    else if (arg === '--server') options.server = argv[++i];
    else throw new Error(`unknown argument "${arg}"`);
  }
  if (!options.bin) throw new Error('--bin PATH is needed');
  if (!['demo', 'real'].includes(options.server)) throw new Error('--server is demo or real');
  for (const key of ['runs', 'memoryRuns']) {
    if (!Number.isInteger(options[key]) || options[key] < 1) throw new Error(`--${key} needs a positive number`);
  }
  return options;
}

// A private home with XDG folders and a runtime folder, so that every cold run has an empty
// profile and its own single-instance lock.
function makeHome(tag) {
  const root = mkdtempSync(join(tmpdir(), `obrin-bench-${tag}-`));
  const env = {
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'home/.config'),
    XDG_DATA_HOME: join(root, 'home/.local/share'),
    XDG_CACHE_HOME: join(root, 'home/.cache'),
    XDG_STATE_HOME: join(root, 'home/.local/state'),
    XDG_RUNTIME_DIR: join(root, 'run'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }) };
}

const started = new Set(); // {pid, marker} of every program started and not yet ended
const homes = new Set(); // homes not yet removed

function launch(file, args, home) {
  const t0 = Date.now();
  const child = spawn(file, args, {
    env: { ...process.env, ...home.env, XDG_DATA_DIRS: '/usr/local/share:/usr/share' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  let exited = null;
  child.on('exit', (code, signal) => (exited = { code, signal }));
  const entry = { pid: child.pid, marker: home.root };
  started.add(entry);
  return {
    t0,
    pid: child.pid,
    marker: home.root,
    exited: () => exited,
    output: () => output,
    stop: async () => {
      await endTree(child.pid, home.root);
      started.delete(entry);
    },
  };
}

// The demo service: its chat page posts notes on its load event and at its first API answer.
async function demoSite() {
  const server = await startDevServer({ chatPort: 0, sitePort: 0 });
  const pageUrl = `${server.chatUrl}?report-load`;
  return {
    describe: `devserver: chat ${server.chatUrl} site ${server.siteUrl}; page ${pageUrl}`,
    pageUrl,
    loaded: 'chat page loaded',
    loadLabel: 'chat page loaded (load event)',
    readyLabel: 'chat page signed in (first answer)',
    // The milestones of a start at t0 once its page is ready, else null.
    milestones(t0) {
      const signedIn = note(server, 'signed-in', t0);
      if (!signedIn) return null;
      const chat = server.requests().filter((r) => r.port === 'chat' && r.at >= t0 && r.path.startsWith('/?'));
      const probe = chat.find((r) => r.headers['sec-fetch-dest'] !== 'document');
      const document = chat.find((r) => r.headers['sec-fetch-dest'] === 'document');
      return {
        probe: probe ? probe.at - t0 : null,
        document: document ? document.at - t0 : null,
        load: note(server, 'load', t0).receivedAt - t0,
        signedIn: signedIn.receivedAt - t0,
      };
    },
    close: () => server.close(),
  };
}

// The real chat client, its user signed in before in every fresh home (the page finds the session
// in its storage): the page loads its bundle, connects its websocket, signs in and gets the chat's
// state ("init"). Its processes run in groups of their own, ended with the site.
async function realSite() {
  const root = mkdtempSync(join(tmpdir(), 'obrin-bench-chat-'));
  const grouped = (bin, args, opts) => spawn(bin, args, { ...opts, detached: true });
  const waitFor = async (what, condition, { timeoutMs = 20000 } = {}) => {
    for (const deadline = Date.now() + timeoutMs; !(await condition()); ) {
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  let chat;
  try {
    chat = await startRealClient({ root, spawn: grouped, waitFor, remembered: true, notificationsOn: false });
  } catch (error) {
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
  return {
    describe: `the real chat client: page ${chat.chatUrl}`,
    pageUrl: chat.chatUrl,
    loaded: 'chat shown',
    websocket: true,
    loadLabel: 'signed in, chat state received',
    readyLabel: null,
    milestones(t0) {
      const init = chat.events().find((e) => e.time >= t0 && e.name === 'init');
      if (!init) return null;
      const requests = chat.requests().filter((r) => r.time >= t0);
      const probe = requests.find((r) => r.path === '/' && r.headers['sec-fetch-dest'] !== 'document');
      const document = requests.find((r) => r.path === '/' && r.headers['sec-fetch-dest'] === 'document');
      const socket = requests.find((r) => r.upgrade);
      return {
        probe: probe ? probe.time - t0 : null,
        document: document ? document.time - t0 : null,
        websocket: socket ? socket.time - t0 : null,
        load: init.time - t0,
        signedIn: null,
      };
    },
    // What the page got to, for a start that did not end.
    progress: (t0) =>
      `\nrequests: ${chat.requests().filter((r) => r.time >= t0).map((r) => r.path).join(' ')}` +
      `\nevents: ${chat.events().filter((e) => e.time >= t0).map((e) => e.name).join(' ')}`,
    async close() {
      await chat.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

function note(server, event, since) {
  return server
    .requests()
    .filter((r) => r.path === '/__devserver/note' && r.at >= since)
    .map((r) => ({ ...JSON.parse(r.body), receivedAt: r.at }))
    .find((n) => n.event === event);
}

// Milestones of one start, in ms after exec: the web process started by the program (seen in
// its children, polled every 10 ms), the connection page's probe of the server, the chat page's
// document request, and the site's own: for the demo page its load event and its first API
// answer (signed in), for the real client its websocket and its user in the channel.
async function measureStart(site, run) {
  const deadline = run.t0 + LOAD_TIMEOUT_MS;
  let webProcess = null;
  for (;;) {
    if (webProcess === null && childNames(run.pid).includes(WEB_PROCESS)) webProcess = Date.now() - run.t0;
    const milestones = site.milestones(run.t0);
    if (milestones) return { webProcess, ...milestones };
    if (run.exited()) throw new Error(`the program ended (${JSON.stringify(run.exited())}):\n${run.output()}`);
    if (Date.now() > deadline) throw new Error(`timed out waiting for the chat page:\n${run.output()}${site.progress?.(run.t0) ?? ""}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Samples the tree's PSS once a second after a first pause until two samples lie within the
// tolerance; answers the last sample.
async function settledMemory(run) {
  await new Promise((r) => setTimeout(r, SETTLE.firstMs));
  const deadline = Date.now() + SETTLE.deadlineMs;
  let last = treeMemory(run.pid, run.marker);
  for (;;) {
    await new Promise((r) => setTimeout(r, SETTLE.everyMs));
    const now = treeMemory(run.pid, run.marker);
    if (Math.abs(now.total.pss - last.total.pss) <= SETTLE.toleranceKiB || Date.now() > deadline) return now;
    last = now;
  }
}

// Services of this run's private D-Bus session (bench/startup/run) that were activated on a
// program's request, such as the accessibility bus: a desktop session has them running already,
// so they are shown beside the program's figure, not in it. They end with the session.
function sessionServices(exclude) {
  const address = process.env.DBUS_SESSION_BUS_ADDRESS;
  if (!address) return sumMemory([]);
  const skip = new Set([process.pid, process.ppid, ...exclude]);
  const services = processTable().filter(
    (p) => !skip.has(p.pid) && p.name !== 'dbus-run-sessio' && environOf(p.pid, 'DBUS_SESSION_BUS_ADDRESS') === address,
  );
  // The session bus itself has no such variable; what it started does.
  return sumMemory(services);
}

// Other copies of a web engine on the machine share library pages with the measured programs and
// so lower their PSS; they are counted so that the figure can be read with that in mind.
function foreignEngines(exclude) {
  const skip = new Set(exclude);
  return processTable().filter((p) => !skip.has(p.pid) && (p.name === WEB_PROCESS || p.name === 'chromium')).length;
}

async function measureMemory(run) {
  const memory = await settledMemory(run);
  const ours = processTree(run.pid, run.marker).map((p) => p.pid);
  return { memory, services: sessionServices(ours), foreign: foreignEngines(ours) };
}

const CONNECTION_PAGE = fileURLToPath(new URL('../../ui/index.html', import.meta.url));

// The programs compared, in the order they take turns: the program, the engine's floor (a bare
// window with one web view, default settings), the same showing the connection page first, and
// Chromium as an app window. args(home) gives a program's arguments for a fresh home.
function programsOf(options, pageUrl) {
  const programs = [{ key: 'obrin', label: 'OBRIN', bin: options.bin, args: () => [`--server=${pageUrl}`], warm: options.warm }];
  if (options.bare) {
    programs.push({ key: 'bare', label: 'bare engine', bin: options.bare, args: () => [pageUrl], warm: false });
    // The same window showing the program's connection page first, which probes the chat server
    // and replaces itself with the chat page: the floor of a program that shows that page.
    programs.push({
      key: 'bareFirst', label: 'bare + conn. page', bin: options.bare, warm: false,
      args: () => ['--first-page', CONNECTION_PAGE, pageUrl],
    });
  }
  if (options.chromium) {
    programs.push({
      key: 'chromium',
      label: 'Chromium --app',
      bin: options.chromiumBin,
      warm: false,
      args: (home) => [
        `--app=${pageUrl}`,
        `--user-data-dir=${join(home.root, 'profile')}`,
        `--window-size=${WINDOW.width},${WINDOW.height}`,
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-quic',
        '--no-sandbox',
        '--disable-gpu',
      ],
    });
  }
  return programs;
}

// A start from a fresh home (cold), and for a program that keeps a profile a second start in the
// same home (warm).
async function timedStarts(program, site) {
  const home = makeHome(program.key);
  homes.add(home);
  try {
    let run = launch(program.bin, program.args(home), home);
    const cold = await measureStart(site, run);
    await run.stop();
    let warm = null;
    if (program.warm) {
      run = launch(program.bin, program.args(home), home);
      warm = await measureStart(site, run);
      await run.stop();
    }
    return { cold, warm };
  } finally {
    home.remove();
    homes.delete(home);
  }
}

// One program from a fresh home: its start and its settled memory.
async function measuredRun(program, site) {
  const home = makeHome(`${program.key}-mem`);
  homes.add(home);
  try {
    const run = launch(program.bin, program.args(home), home);
    const start = await measureStart(site, run);
    const measured = await measureMemory(run);
    await run.stop();
    return { start, root: run.pid, ...measured };
  } finally {
    home.remove();
    homes.delete(home);
  }
}

// PSS of the process started (the host: the program's own process, the bare window, Chromium's
// browser process), of its web processes (the engine's web process, Chromium's renderers) and of
// the rest (the engine's network process, Chromium's GPU and utility processes).
function pssParts(run) {
  const { processes, total } = run.memory;
  const isWeb = (p) => p.name === WEB_PROCESS || /--type=renderer\b/.test(p.cmdline);
  const sum = (list) => list.reduce((s, p) => s + p.memory.pss, 0);
  const host = sum(processes.filter((p) => p.pid === run.root));
  const web = sum(processes.filter((p) => p.pid !== run.root && isWeb(p)));
  return { total: total.pss, host, web, other: total.pss - host - web };
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1], n: sorted.length };
};
const mib = (kib) => (kib / 1024).toFixed(1);
const pad = (text, width) => String(text).padEnd(width);
const padLeft = (text, width) => String(text).padStart(width);
const loads = () => loadavg().map((l) => l.toFixed(2)).join(' ');

function printTimes(title, runs, site) {
  console.log(`\n${title} (ms after exec, ${runs.length} runs)`);
  console.log(`  ${pad('milestone', 36)}${padLeft('median', 8)}${padLeft('min', 8)}${padLeft('max', 8)}`);
  const rows = [
    ['web process started', 'webProcess'],
    ['connection page probes the server', 'probe'],
    ['chat page requested', 'document'],
    ['websocket connected', 'websocket'],
    [site.loadLabel, 'load'],
    [site.readyLabel, 'signedIn'],
  ];
  for (const [label, key] of rows) {
    const values = runs.map((r) => r[key]).filter((v) => v !== null && v !== undefined);
    if (!values.length) continue;
    const s = stats(values);
    console.log(`  ${pad(label, 36)}${padLeft(s.median, 8)}${padLeft(s.min, 8)}${padLeft(s.max, 8)}`);
  }
  console.log(`  loaded, each run: ${runs.map((r) => r.load).join(' ')}`);
}

const MEMORY_COLUMNS = [
  ['PSS', 'pss'],
  ['anon', 'pssAnon'],
  ['file', 'pssFile'],
  ['USS', 'uss'],
  ['RSS', 'rss'],
];

function printProcesses(title, measured) {
  const header = MEMORY_COLUMNS.map(([label]) => padLeft(label, 8)).join('');
  console.log(`\n${title} (MiB; PSS = anon + file)`);
  console.log(`  ${header}  process`);
  for (const p of [...measured.processes].sort((a, b) => b.memory.pss - a.memory.pss)) {
    const kind = p.cmdline.match(/--type=([\w-]+)/);
    const cells = MEMORY_COLUMNS.map(([, key]) => padLeft(mib(p.memory[key]), 8)).join('');
    console.log(`  ${cells}  ${p.pid} ${p.name}${kind ? ` (${kind[1]})` : ''}`);
  }
  const cells = MEMORY_COLUMNS.map(([, key]) => padLeft(mib(measured.total[key]), 8)).join('');
  console.log(`  ${cells}  total of ${measured.processes.length} processes`);
}

// The programs side by side: one column each, medians over the runs.
function printSummary(programs, starts, memory, site) {
  const width = 18;
  const row = (label, cell) =>
    console.log(`  ${pad(label, 38)}${programs.map((p) => padLeft(cell(p) ?? '–', width)).join('')}`);
  console.log(`\nSummary, medians (load average ${loads()})`);
  row('', (p) => p.label);
  const timeOf = (p, key, warm = false) => {
    const values = starts[p.key]
      .map((s) => (warm ? s.warm : s.cold))
      .filter(Boolean)
      .map((r) => r[key])
      .filter((v) => v !== null && v !== undefined);
    return values.length ? stats(values) : null;
  };
  const ms = (s) => (s ? `${s.median} ms` : null);
  row(`exec → ${site.loaded}, cold`, (p) => ms(timeOf(p, 'load')));
  row('  min–max', (p) => {
    const s = timeOf(p, 'load');
    return s ? `${s.min}–${s.max}` : null;
  });
  row(`exec → ${site.loaded}, warm`, (p) => ms(timeOf(p, 'load', true)));
  row('exec → web process started, cold', (p) => ms(timeOf(p, 'webProcess')));
  row('exec → chat page requested, cold', (p) => ms(timeOf(p, 'document')));
  if (site.websocket) row('exec → websocket connected, cold', (p) => ms(timeOf(p, 'websocket')));
  const partOf = (p, key) => (memory[p.key].length ? stats(memory[p.key].map((r) => pssParts(r)[key])).median : null);
  const mibCell = (v) => (v === null ? null : `${mib(v)} MiB`);
  row('PSS, chat page shown', (p) => mibCell(partOf(p, 'total')));
  row('  host process', (p) => mibCell(partOf(p, 'host')));
  row('  web process(es)', (p) => mibCell(partOf(p, 'web')));
  row('  other processes', (p) => mibCell(partOf(p, 'other')));
  row('exec → loaded in the memory runs', (p) =>
    memory[p.key].length ? `${stats(memory[p.key].map((r) => r.start.load)).median} ms` : null);
  row('other web engine processes seen', (p) => (memory[p.key].length ? memory[p.key].map((r) => r.foreign).join(' ') : null));

  const find = (key) => programs.find((p) => p.key === key);
  const goal = (label, value, limit) =>
    console.log(`  ${pad(label, 38)}${padLeft(value.toFixed(3), width)}  goal ≤ ${limit.toFixed(2)}${value <= limit ? '  met' : '  NOT met'}`);
  const obrinLoad = timeOf(find('obrin'), 'load').median;
  console.log('');
  const ratio = (label, value) => console.log(`  ${pad(label, 38)}${padLeft(value.toFixed(3), width)}`);
  if (find('bare')) {
    goal('start-up, OBRIN / bare engine', obrinLoad / timeOf(find('bare'), 'load').median, 1.05);
    if (memory.bare.length) goal('PSS shown, OBRIN / bare engine', partOf(find('obrin'), 'total') / partOf(find('bare'), 'total'), 1.1);
    const first = find('bareFirst');
    ratio('start-up, bare + conn. page / bare', timeOf(first, 'load').median / timeOf(find('bare'), 'load').median);
    ratio('start-up, OBRIN / bare + conn. page', obrinLoad / timeOf(first, 'load').median);
  }
  if (find('chromium')) goal('start-up, OBRIN / Chromium', obrinLoad / timeOf(find('chromium'), 'load').median, 0.7);
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const site = options.server === 'real' ? await realSite() : await demoSite();
  const programs = programsOf(options, site.pageUrl);
  console.log(site.describe);
  console.log(`programs: ${programs.map((p) => p.bin).join(', ')}; load average ${loads()}`);

  const cleanup = async () => {
    for (const entry of [...started]) await endTree(entry.pid, entry.marker);
    started.clear();
    for (const home of homes) home.remove();
    homes.clear();
    await site.close();
  };
  const onSignal = () => cleanup().then(() => process.exit(130));
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);

  try {
    // Start-up, the programs taking turns within each run.
    const starts = Object.fromEntries(programs.map((p) => [p.key, []]));
    for (let i = 0; i < options.runs; i++) {
      const line = [];
      for (const program of programs) {
        const start = await timedStarts(program, site);
        starts[program.key].push(start);
        line.push(`${program.label} ${start.cold.load}${start.warm ? ` (warm ${start.warm.load})` : ''}`);
      }
      console.log(`run ${i + 1}, ms to loaded cold: ${line.join(', ')}; load average ${loads()}`);
    }

    // Memory, one program at a time (taking turns), each from a fresh home with the chat page
    // open and settled.
    const memory = Object.fromEntries(programs.map((p) => [p.key, []]));
    for (let i = 0; i < options.memoryRuns; i++) {
      const line = [];
      for (const program of programs) {
        const run = await measuredRun(program, site);
        memory[program.key].push(run);
        line.push(`${program.label} ${mib(run.memory.total.pss)} MiB (other web engine processes: ${run.foreign})`);
      }
      console.log(`memory run ${i + 1}, PSS: ${line.join(', ')}; load average ${loads()}`);
    }

    for (const program of programs) {
      printProcesses(`${program.label}, last memory run`, memory[program.key].at(-1).memory);
      if (program.key === 'obrin') {
        const services = memory.obrin.at(-1).services;
        if (services.processes.length) printProcesses('Not counted: D-Bus session services the run activated', services);
      }
    }
    for (const program of programs) {
      printTimes(`${program.label}: start-up, cold profile (fresh home each run)`, starts[program.key].map((s) => s.cold), site);
      if (program.warm) {
        printTimes(`${program.label}: start-up, warm profile (second start in the same home)`, starts[program.key].map((s) => s.warm), site);
      }
    }
    printSummary(programs, starts, memory, site);
  } finally {
    await cleanup();
  }
}

main().catch((error) => {
  console.error(`bench/startup: ${error.stack || error}`);
  process.exit(1);
});
