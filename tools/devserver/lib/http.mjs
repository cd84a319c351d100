// Small helpers around node:http shared by the chat and site handlers.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const PUBLIC_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', 'public');

// Requests of the demo are small; anything bigger is refused rather than buffered without end.
const MAX_BODY_BYTES = 1 << 20;

export function read_body(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export function send(res, status, body = '', headers = {}) {
  const payload = typeof body === 'string' ? Buffer.from(body, 'utf8') : body;
  res.writeHead(status, { 'cache-control': 'no-store', ...headers, 'content-length': payload.length });
  res.end(payload);
}

export function send_json(res, status, value, headers = {}) {
  send(res, status, JSON.stringify(value), { 'content-type': 'application/json; charset=utf-8', ...headers });
}

export function send_empty(res, status, headers = {}) {
  res.writeHead(status, { 'cache-control': 'no-store', ...headers });
  res.end();
}

// Parses a JSON body; answers undefined when it is not JSON.
export function parse_json(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Pages are read once and filled with the server's own addresses; the placeholder
// "__DEVSERVER_CONFIG__" (with its quotes) becomes a JSON object safe inside <script>.
const page_cache = new Map();

export function page(name, config) {
  if (!page_cache.has(name)) page_cache.set(name, readFileSync(join(PUBLIC_DIR, name), 'utf8'));
  const json = JSON.stringify(config).replace(/</g, '\\u003c');
  return page_cache.get(name).replace('"__DEVSERVER_CONFIG__"', json);
}

export function send_page(res, name, config) {
  send(res, 200, page(name, config), { 'content-type': 'text/html; charset=utf-8' });
}
