// Listening on loopback ports. A fixed port (the demo's, or the one a test build has compiled
// in) can be held for a moment by a connection that is still closing, so binding it waits a
// little; when it stays taken, the error says which sockets and processes hold it.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

const HOST = '127.0.0.1';
const BUSY_WAIT_MS = 10000;
const BUSY_STEP_MS = 200;

const TCP_STATES = {
  '01': 'ESTABLISHED', '02': 'SYN_SENT', '03': 'SYN_RECV', '04': 'FIN_WAIT1', '05': 'FIN_WAIT2', '06': 'TIME_WAIT',
  '07': 'CLOSE', '08': 'CLOSE_WAIT', '09': 'LAST_ACK', '0A': 'LISTEN', '0B': 'CLOSING',
};

function listen_once(server, port) {
  return new Promise((resolve, reject) => {
    const on_error = (err) => {
      server.off('listening', on_listening);
      reject(err);
    };
    const on_listening = () => {
      server.off('error', on_error);
      resolve(server.address().port);
    };
    server.once('error', on_error);
    server.once('listening', on_listening);
    server.listen(port, HOST);
  });
}

// waitMs: how long a fixed port that is taken is tried again.
export async function listen(server, port, { waitMs = BUSY_WAIT_MS } = {}) {
  const deadline = Date.now() + waitMs;
  for (;;) {
    try {
      return await listen_once(server, port);
    } catch (err) {
      if (err.code !== 'EADDRINUSE' || port === 0) throw err;
      if (Date.now() > deadline) throw new Error(`port ${port} on ${HOST} is taken: ${holders_of(port) || 'by an unknown socket'}`);
      await new Promise((resolve) => setTimeout(resolve, BUSY_STEP_MS));
    }
  }
}

// The local TCP sockets on the port (from /proc/net/tcp), each with its state, its peer and the
// processes that have it open, as one line.
export function holders_of(port) {
  const sockets = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(file, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10) continue;
      const [, local, remote, state] = fields;
      if (parseInt(local.split(':')[1], 16) !== port) continue;
      sockets.push({ remote: parseInt(remote.split(':')[1], 16), state: TCP_STATES[state] ?? state, inode: fields[9] });
    }
  }
  const owners = processes_by_socket(new Set(sockets.map((s) => s.inode)));
  return sockets
    .map((s) => `${s.state} to port ${s.remote}${owners.has(s.inode) ? ` (${owners.get(s.inode).join(', ')})` : ''}`)
    .join('; ');
}

function processes_by_socket(inodes) {
  const owners = new Map();
  if (inodes.size === 0) return owners;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;  // ended meanwhile, or not ours to read
    }
    for (const fd of fds) {
      let target = '';
      try {
        target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        continue;
      }
      const inode = target.match(/^socket:\[(\d+)\]$/)?.[1];
      if (!inode || !inodes.has(inode)) continue;
      let command = '?';
      try {
        command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ').replace(/\s+/g, ' ').slice(0, 200);
      } catch {
        // ended meanwhile
      }
      owners.set(inode, [...(owners.get(inode) ?? []), `pid ${pid}: ${command}`]);
    }
  }
  return owners;
}
