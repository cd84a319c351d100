// Start-up benchmark of the program: time from exec to the chat page loaded (cold and warm
// profile), and the memory of the whole program with the chat page open beside Chromium showing
// the same page as an app window. Run it through bench/startup/run, which provides the virtual
// display and the private D-Bus session.
//
//   node bench/startup/startup.mjs --bin BUILD/src/startup/obrin-demo [--runs 7] [--memory-runs 3]
//                                  [--no-warm] [--no-chromium] [--chromium PATH]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevServer } from '../../tools/devserver/server.mjs';
import { childNames, endTree, environOf, processTable, processTree, sumMemory, treeMemory } from './procs.mjs';

const LOAD_TIMEOUT_MS = 30000;
const SETTLE = { firstMs: 3000, everyMs: 1000, toleranceKiB: 1024, deadlineMs: 30000 };
const WINDOW = { width: 1280, height: 800 }; // the program's main window, given to Chromium too
const WEB_PROCESS = 'WebKitWebProces'; // the web process's name as /proc shows it (15 characters)

function parseArgs(argv) {
  const options = { bin: null, runs: 7, memoryRuns: 3, warm: true, chromium: true, chromiumBin: 'chromium' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--bin') options.bin = argv[++i];
    else if (arg === '--runs') options.runs = Number(argv[++i]);
    else if (arg === '--memory-runs') options.memoryRuns = Number(argv[++i]);
    else if (arg === '--no-warm') options.warm = false;
    else if (arg === '--no-chromium') options.chromium = false;
    else if (arg === '--chromium') options.chromiumBin = argv[++i];
    else throw new Error(`unknown argument "${arg}"`);
  }
  if (!options.bin) throw new Error('--bin PATH is needed');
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

function note(server, event, since) {
  return server
    .requests()
    .filter((r) => r.path === '/__devserver/note' && r.at >= since)
    .map((r) => ({ ...JSON.parse(r.body), receivedAt: r.at }))
    .find((n) => n.event === event);
}

// Milestones of one start, in ms after exec: the web process started by the program (seen in
// its children, polled every 10 ms), the connection page's probe of the server, the chat page's
// document request, its load event and its first API answer (signed in).
async function measureStart(server, run) {
  const deadline = run.t0 + LOAD_TIMEOUT_MS;
  let webProcess = null;
  for (;;) {
    if (webProcess === null && childNames(run.pid).includes(WEB_PROCESS)) webProcess = Date.now() - run.t0;
    if (note(server, 'signed-in', run.t0)) break;
    if (run.exited()) throw new Error(`the program ended (${JSON.stringify(run.exited())}):\n${run.output()}`);
    if (Date.now() > deadline) throw new Error(`timed out waiting for the chat page:\n${run.output()}`);
    await new Promise((r) => setTimeout(r, 10));
  }
  const load = note(server, 'load', run.t0);
  const signedIn = note(server, 'signed-in', run.t0);
  const chat = server.requests().filter((r) => r.port === 'chat' && r.at >= run.t0 && r.path.startsWith('/?'));
  const probe = chat.find((r) => r.headers['sec-fetch-dest'] !== 'document');
  const document = chat.find((r) => r.headers['sec-fetch-dest'] === 'document');
  return {
    webProcess,
    probe: probe ? probe.at - run.t0 : null,
    document: document ? document.at - run.t0 : null,
    load: load.receivedAt - run.t0,
    signedIn: signedIn.receivedAt - run.t0,
  };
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

// One program from a fresh home: its start and its settled memory. args(home) gives its arguments.
async function measuredRun(tag, bin, args, server) {
  const home = makeHome(tag);
  homes.add(home);
  const run = launch(bin, args(home), home);
  const start = await measureStart(server, run);
  const measured = await measureMemory(run);
  await run.stop();
  home.remove();
  homes.delete(home);
  return { start, ...measured };
}

// Chromium from a fresh profile as an app window on the same page.
function chromiumRun(options, pageUrl, server) {
  return measuredRun('chromium', options.chromiumBin, (home) => [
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
  ], server);
}

function obrinRun(options, args, server) {
  return measuredRun('obrin-mem', options.bin, () => args, server);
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

function printTimes(title, runs) {
  console.log(`\n${title} (ms after exec, ${runs.length} runs)`);
  console.log(`  ${pad('milestone', 36)}${padLeft('median', 8)}${padLeft('min', 8)}${padLeft('max', 8)}`);
  const rows = [
    ['web process started', 'webProcess'],
    ['connection page probes the server', 'probe'],
    ['chat page requested', 'document'],
    ['chat page loaded (load event)', 'load'],
    ['chat page signed in (first answer)', 'signedIn'],
  ];
  for (const [label, key] of rows) {
    const values = runs.map((r) => r[key]).filter((v) => v !== null);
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

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const server = await startDevServer({ chatPort: 0, sitePort: 0 });
  const pageUrl = `${server.chatUrl}?report-load`;
  const obrinArgs = [`--server=${pageUrl}`];
  console.log(`devserver: chat ${server.chatUrl} site ${server.siteUrl}; page ${pageUrl}`);
  console.log(`program: ${options.bin}; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);

  const cleanup = async () => {
    for (const entry of [...started]) await endTree(entry.pid, entry.marker);
    started.clear();
    for (const home of homes) home.remove();
    homes.clear();
    await server.close();
  };
  const onSignal = () => cleanup().then(() => process.exit(130));
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);

  try {
    const cold = [];
    const warm = [];
    for (let i = 0; i < options.runs; i++) {
      const home = makeHome('obrin');
      homes.add(home);
      let run = launch(options.bin, obrinArgs, home);
      cold.push(await measureStart(server, run));
      await run.stop();
      if (options.warm) {
        run = launch(options.bin, obrinArgs, home);
        warm.push(await measureStart(server, run));
        await run.stop();
      }
      home.remove();
      homes.delete(home);
      console.log(`run ${i + 1}: loaded cold ${cold.at(-1).load} ms${options.warm ? `, warm ${warm.at(-1).load} ms` : ''}`);
    }

    // Memory, one program at a time (taking turns), each from a fresh home with the chat page
    // open and settled.
    const obrin = [];
    const chromium = [];
    for (let i = 0; i < options.memoryRuns; i++) {
      obrin.push(await obrinRun(options, obrinArgs, server));
      if (options.chromium) chromium.push(await chromiumRun(options, pageUrl, server));
      console.log(
        `memory run ${i + 1}: OBRIN ${mib(obrin.at(-1).memory.total.pss)} MiB PSS` +
          (options.chromium ? `, Chromium ${mib(chromium.at(-1).memory.total.pss)} MiB PSS` : '') +
          `; other web engine processes on the machine meanwhile: ${obrin.at(-1).foreign}` +
          (options.chromium ? `, ${chromium.at(-1).foreign}` : ''),
      );
    }

    printProcesses('OBRIN (obrin-demo and its web processes), last memory run', obrin.at(-1).memory);
    const services = obrin.at(-1).services;
    if (services.processes.length) printProcesses('Not counted: D-Bus session services the run activated', services);
    if (chromium.length) printProcesses('Chromium --app, last memory run', chromium.at(-1).memory);

    printTimes('Start-up, cold profile (fresh home each run)', cold);
    if (warm.length) printTimes('Start-up, warm profile (second start in the same home)', warm);

    console.log(`\nSummary (load average ${loadavg().map((l) => l.toFixed(2)).join(' ')})`);
    const timeRow = (label, s) => [label, `median ${s.median} ms (min ${s.min}, max ${s.max}, n ${s.n})`, 'goal < 1000 ms', s.median < 1000];
    const rows = [timeRow('exec → chat page loaded, cold', stats(cold.map((r) => r.load)))];
    if (warm.length) rows.push(timeRow('exec → chat page loaded, warm', stats(warm.map((r) => r.load))));
    const memoryRow = (label, runs, key = 'pss') => {
      const s = stats(runs.map((r) => r.memory.total[key]));
      return [label, `median ${mib(s.median)} MiB (min ${mib(s.min)}, max ${mib(s.max)}, n ${s.n})`, '', null];
    };
    rows.push(memoryRow('OBRIN memory, chat page open (PSS)', obrin));
    if (chromium.length) {
      rows.push(memoryRow('Chromium --app, same page (PSS)', chromium));
      const ratio = (key) => stats(obrin.map((r) => r.memory.total[key])).median / stats(chromium.map((r) => r.memory.total[key])).median;
      rows.push(['OBRIN / Chromium, PSS (medians)', `${(ratio('pss') * 100).toFixed(1)} %`, 'goal ≤ 60 %', ratio('pss') <= 0.6]);
      rows.push(['  the same for anon PSS / USS / RSS', ['pssAnon', 'uss', 'rss'].map((k) => `${(ratio(k) * 100).toFixed(1)} %`).join(' / '), '', null]);
      const o = stats(obrin.map((r) => r.start.load));
      const c = stats(chromium.map((r) => r.start.load));
      rows.push(['exec → loaded in the memory runs (cold)', `OBRIN ${o.median} ms, Chromium ${c.median} ms (medians)`, '', null]);
    }
    for (const [label, value, goal, met] of rows) {
      const verdict = met === null ? '' : met ? '  met' : '  NOT met';
      console.log(`  ${pad(label, 40)}${pad(value, 52)}${goal}${verdict}`);
    }
  } finally {
    await cleanup();
  }
}

main().catch((error) => {
  console.error(`bench/startup: ${error.stack || error}`);
  process.exit(1);
});
