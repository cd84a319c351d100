// The outside view of a running program for the start-up benchmark: its process tree and the
// memory of that tree, read from /proc.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

function read(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null; // the process ended meanwhile, or is not ours to read
  }
}

// Every live process: [{pid, ppid, name, cmdline}].
export function processTable() {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = read(`/proc/${entry}/stat`);
    if (!stat) continue;
    // The name sits in parentheses and may itself hold spaces or parentheses.
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const fields = stat.slice(close + 2).split(' ');
    if (fields[0] === 'Z') continue;
    const cmdline = (read(`/proc/${entry}/cmdline`) || '').split('\0').filter(Boolean).join(' ');
    table.push({ pid: Number(entry), ppid: Number(fields[1]), name, cmdline });
  }
  return table;
}

// The process `root` and all its descendants, plus any process whose command line mentions
// `marker` (a helper that was re-parented away from the tree still names the private folder).
export function processTree(root, marker) {
  const table = processTable();
  const children = new Map();
  for (const p of table) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p);
  }
  const found = new Map();
  const queue = table.filter((p) => p.pid === root || (marker && p.cmdline.includes(marker)));
  while (queue.length) {
    const p = queue.shift();
    if (found.has(p.pid)) continue;
    found.set(p.pid, p);
    queue.push(...(children.get(p.pid) || []));
  }
  return [...found.values()];
}

// The memory of one process in KiB, or null when it is gone: pss = proportional set size (each
// shared page split among the processes that map it), with its anonymous and file-backed parts
// (the file part shrinks when other programs on the machine map the same libraries); uss = pages
// of this process alone; rss = every resident page.
export function memoryOf(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`);
  if (!rollup) return null;
  const field = (name) => {
    const match = rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'));
    return match ? Number(match[1]) : 0;
  };
  return {
    pss: field('Pss'),
    pssAnon: field('Pss_Anon'),
    pssFile: field('Pss_File'),
    uss: field('Private_Clean') + field('Private_Dirty'),
    rss: field('Rss'),
  };
}

export const MEMORY_FIELDS = ['pss', 'pssAnon', 'pssFile', 'uss', 'rss'];

// Sums the memory of processes: {processes (each with .memory), total}.
export function sumMemory(processes) {
  const measured = processes.map((p) => ({ ...p, memory: memoryOf(p.pid) })).filter((p) => p.memory);
  const total = Object.fromEntries(MEMORY_FIELDS.map((f) => [f, measured.reduce((sum, p) => sum + p.memory[f], 0)]));
  return { processes: measured, total };
}

// Copies the full memory map of every process of a tree into dir, as <label>-<name>-<pid>.smaps,
// for reading which mappings make a difference between two programs.
export function saveSmaps(root, marker, dir, label) {
  mkdirSync(dir, { recursive: true });
  for (const p of processTree(root, marker)) {
    const smaps = read(`/proc/${p.pid}/smaps`);
    if (smaps) writeFileSync(join(dir, `${label}-${(p.name || 'process').replace(/[^A-Za-z0-9]/g, '_')}-${p.pid}.smaps`), smaps);
  }
}

// The memory of a tree (see processTree).
export function treeMemory(root, marker) {
  return sumMemory(processTree(root, marker));
}

// Names of a process's children right now, read from every thread's list (a child belongs to the
// thread that started it).
export function childNames(pid) {
  const names = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return names;
  }
  for (const task of tasks) {
    for (const child of (read(`/proc/${pid}/task/${task}/children`) || '').split(' ').filter(Boolean)) {
      const comm = read(`/proc/${child}/comm`);
      if (comm) names.push(comm.trim());
    }
  }
  return names;
}

// Environment variable of a process, or null.
export function environOf(pid, name) {
  const environ = read(`/proc/${pid}/environ`);
  if (!environ) return null;
  const entry = environ.split('\0').find((e) => e.startsWith(`${name}=`));
  return entry === undefined ? null : entry.slice(name.length + 1);
}

// Ends a tree: SIGTERM to the root first (a clean end), then SIGKILL to whatever of the tree is
// left after the grace time.
export async function endTree(root, marker, { graceMs = 10000 } = {}) {
  const members = processTree(root, marker).map((p) => p.pid);
  const signal = (pid, sig) => {
    try {
      process.kill(pid, sig);
    } catch {
      /* already gone */
    }
  };
  signal(root, 'SIGTERM');
  const alive = () => {
    const live = new Set(processTable().map((p) => p.pid));
    return members.filter((pid) => live.has(pid));
  };
  const deadline = Date.now() + graceMs;
  while (alive().length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  for (const pid of alive()) signal(pid, 'SIGKILL');
  const hard = Date.now() + 5000;
  while (alive().length && Date.now() < hard) await new Promise((r) => setTimeout(r, 50));
}
