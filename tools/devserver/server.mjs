// The local demo service: a chat web client with its API on one port and the maker's site on
// another, both on loopback only, in one process. It records every request it gets and shows
// the record on the site port, so that tests can see what the program and its pages sent.
//
//   node tools/devserver/server.mjs --chat-port 47810 --site-port 47811 [--mode up|unreachable|slow] [--slow-ms 3000]
//                                  [--update-port 47812 --update-folder FOLDER]
//
// Also a module for tests: startDevServer({ chatPort, sitePort, mode, slowMs }).
import http from 'node:http';
import net from 'node:net';
import { existsSync, readFileSync, readdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { read_body, send, send_empty, send_json, parse_json } from './lib/http.mjs';
import { handle_chat, make_chat_state } from './lib/chat.mjs';
import { handle_site, make_site_state } from './lib/site.mjs';
import { create_update_server, handle_update, make_update_state, set_update } from './lib/update.mjs';
import { listen } from './lib/ports.mjs';

const HOST = '127.0.0.1';
// The chat page polls every 2 s; a demo left running for days keeps only the latest requests.
const RECORD_LIMIT = 100000;
export const MODES = ['up', 'unreachable', 'slow'];

function stop(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

function check_mode(mode) {
  if (!MODES.includes(mode)) throw new Error(`unknown mode "${mode}" (one of ${MODES.join(', ')})`);
}

// rootPage: a fixture page under /e2e/ (such as 'globals') served at "/" instead of the chat client,
// for tests that need the server address to have no path.
// update: { port, cert, key } adds the HTTPS update server (see lib/update.mjs).
export async function startDevServer({ chatPort = 0, sitePort = 0, mode = 'up', slowMs = 3000, status, rootPage, update } = {}) {
  check_mode(mode);
  const record = [];
  const chat = make_chat_state({ status });
  const site = make_site_state();
  const pending_delays = new Set();
  // The chat port is always ours: while the chat is unreachable its connections are reset at
  // once (a refused connection to the client, and no other program can take the port meanwhile);
  // otherwise they go to the chat's HTTP server.
  let chat_reachable = mode !== 'unreachable';
  const chat_http = http.createServer((req, res) => on_request('chat', req, res));
  const chat_sockets = new Set();  // the HTTP server tracks only sockets it accepted itself
  let refused = 0;
  const chat_listener = net.createServer((socket) => {
    if (!chat_reachable || closed) {
      refused++;
      return socket.resetAndDestroy();
    }
    chat_sockets.add(socket);
    socket.once('close', () => chat_sockets.delete(socket));
    chat_http.emit('connection', socket);
  });
  let closed = false;
  let site_url = '';
  let chat_url = '';
  let site_config = { chatUrl: '', allowedOrigins: [] };

  const delay = (ms) =>
    new Promise((resolve) => {
      const t = setTimeout(() => {
        pending_delays.delete(t);
        resolve();
      }, ms);
      pending_delays.add(t);
    });

  const remember = (port, req, body) => {
    if (record.length >= RECORD_LIMIT) record.shift();
    record.push({ port, method: req.method, path: req.url, headers: { ...req.headers }, body, at: Date.now() });
  };

  const chat_up = async () => {
    if (!closed) chat_reachable = true;
  };

  const chat_down = async () => {
    chat_reachable = false;
    for (const socket of chat_sockets) socket.destroy();
  };

  const set_mode = async (next, next_slow_ms) => {
    check_mode(next);
    mode = next;
    if (next_slow_ms !== undefined) slowMs = next_slow_ms;
    if (mode === 'unreachable') await chat_down();
    else await chat_up();
  };

  const bring_chat_up = async () => {
    if (mode === 'unreachable') mode = 'up';
    await chat_up();
  };

  // Control requests of tests on the site port; only the notes join the record.
  async function control(req, res, path, body) {
    const note_cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type' };
    if (path === '/__devserver/requests' && req.method === 'GET') return send_json(res, 200, record);
    if (path === '/__devserver/note') {
      if (req.method === 'OPTIONS') return send_empty(res, 204, note_cors);
      if (req.method !== 'POST') return send_empty(res, 405);
      remember('site', req, body);
      return send_empty(res, 204, note_cors);
    }
    if (req.method !== 'POST') return send_empty(res, 405);
    if (path === '/__devserver/clear') {
      record.length = 0;
      return send_empty(res, 204);
    }
    if (path === '/__devserver/chat-up') {
      await bring_chat_up();
      return send_empty(res, 204);
    }
    if (path === '/__devserver/mode') {
      const request = parse_json(body);
      if (!request || !MODES.includes(request.mode)) return send_json(res, 400, { error: 'unknown mode' });
      const ms = Number.isInteger(request.slowMs) && request.slowMs >= 0 ? request.slowMs : undefined;
      await set_mode(request.mode, ms);
      return send_empty(res, 204);
    }
    return send_empty(res, 404);
  }

  async function on_request(port, req, res) {
    try {
      const body = await read_body(req);
      const url = new URL(req.url, `http://${HOST}`);
      if (port === 'site' && url.pathname.startsWith('/__devserver/')) return await control(req, res, url.pathname, body);
      remember(port, req, body);
      if (port === 'update') return handle_update(update_state, req, res, url);
      if (port === 'chat') {
        if (mode === 'slow') await delay(slowMs);
        if (closed) return;
        return handle_chat(chat, { siteUrl: site_url, rootPage }, req, res, url, body);
      }
      return handle_site(site, chat, site_config, req, res, url, body);
    } catch (err) {
      if (!res.headersSent) send(res, 500, String(err && err.message), { 'content-type': 'text/plain; charset=utf-8' });
      else res.destroy();
    }
  }

  // The servers listen one after another; when one cannot, those already listening stop again.
  const listening = [];
  const listen_or_stop_all = async (server, port) => {
    try {
      const taken = await listen(server, port);
      listening.push(server);
      return taken;
    } catch (err) {
      await Promise.all(listening.map(stop));
      throw err;
    }
  };
  const site_server = http.createServer((req, res) => on_request('site', req, res));
  const site_port = await listen_or_stop_all(site_server, sitePort);
  const update_state = make_update_state();
  const update_server = update ? create_update_server(update, (req, res) => on_request('update', req, res)) : null;
  const update_port = update_server ? await listen_or_stop_all(update_server, update.port ?? 0) : null;
  site_url = `http://${HOST}:${site_port}/`;
  chatPort = await listen_or_stop_all(chat_listener, chatPort);
  chat_url = `http://${HOST}:${chatPort}/`;
  site_config = {
    chatUrl: chat_url,
    allowedOrigins: [`http://${HOST}:${chatPort}`, `http://localhost:${chatPort}`],
  };

  return {
    chatUrl: chat_url,
    siteUrl: site_url,
    updateUrl: update_port ? `https://${HOST}:${update_port}/` : null,
    setUpdate: (u) => set_update(update_state, u),
    requests: () => structuredClone(record),
    clearRequests: () => {
      record.length = 0;
    },
    bringChatUp: bring_chat_up,
    // Pages that listen for it (GET /e2e/bell on the chat port) hear one more ring.
    ring: () => ++chat.bell,
    // Connections to the chat port reset while the chat was unreachable (they leave no request).
    refusedConnections: () => refused,
    setMode: set_mode,
    mode: () => mode,
    close: async () => {
      closed = true;
      for (const t of pending_delays) clearTimeout(t);
      pending_delays.clear();
      await chat_down();
      await Promise.all([stop(chat_listener), stop(site_server), ...(update_server ? [stop(update_server)] : [])]);
    },
  };
}

function parse_args(argv) {
  const options = { chatPort: 47810, sitePort: 47811, mode: 'up', slowMs: 3000 };
  const names = {
    '--chat-port': 'chatPort', '--site-port': 'sitePort', '--mode': 'mode', '--slow-ms': 'slowMs',
    '--update-port': 'updatePort', '--update-folder': 'updateFolder',
  };
  for (let i = 0; i < argv.length; i++) {
    let [name, value] = argv[i].split(/=(.*)/s, 2);
    if (!(name in names)) throw new Error(`unknown argument "${argv[i]}"`);
    if (value === undefined) value = argv[++i];
    if (value === undefined) throw new Error(`${name} needs a value`);
    const key = names[name];
    if (key === 'mode') {
      check_mode(value);
      options.mode = value;
    } else if (key === 'updateFolder') {
      options.updateFolder = value;
    } else {
      const n = Number(value);
      if (!Number.isInteger(n) || n < 0 || (key !== 'slowMs' && n > 65535)) throw new Error(`${name}: bad number "${value}"`);
      options[key] = n;
    }
  }
  if ((options.updatePort === undefined) !== (options.updateFolder === undefined))
    throw new Error('--update-port and --update-folder go together');
  return options;
}

// The update server of the command line: FOLDER holds its certificate (cert.pem, cert.key) and,
// under download/, the files it serves as they are (download/latest.json is the manifest; without
// it the manifest answers 204, no update).
function read_update_folder(port, folder) {
  const tls = { port, cert: readFileSync(join(folder, 'cert.pem')), key: readFileSync(join(folder, 'cert.key')) };
  const served = join(folder, 'download');
  const update = { manifestStatus: 204, files: {} };
  for (const name of existsSync(served) ? readdirSync(served) : []) {
    if (name === 'latest.json') {
      update.manifestStatus = 200;
      update.manifest = JSON.parse(readFileSync(join(served, name), 'utf8'));
    } else {
      update.files[name] = { body: readFileSync(join(served, name)) };
    }
  }
  return { tls, update };
}

async function main() {
  let server;
  try {
    const { updatePort, updateFolder, ...options } = parse_args(process.argv.slice(2));
    const served = updateFolder !== undefined ? read_update_folder(updatePort, updateFolder) : null;
    server = await startDevServer({ ...options, update: served?.tls });
    if (served) server.setUpdate(served.update);
  } catch (err) {
    console.error(`devserver: ${err.message}`);
    process.exit(2);
  }
  console.log(`devserver: chat ${server.chatUrl} site ${server.siteUrl}` +
    (server.updateUrl ? ` update ${server.updateUrl}` : '') + ` mode ${server.mode()}`);
  const shut = () => server.close().then(() => process.exit(0));
  process.once('SIGINT', shut);
  process.once('SIGTERM', shut);
}

const invoked = process.argv[1] && realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
if (invoked) main();
