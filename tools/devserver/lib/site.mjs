// The maker's site of the demo service: the ideas and reviews pages, the login hand-off that
// turns a chat session token into a one-time code, and the update manifest address.
import { randomBytes } from 'node:crypto';
import { parse_json, send_empty, send_json, send_page } from './http.mjs';
import { valid_token } from './chat.mjs';

const CODE_LIFETIME_MS = 5 * 60 * 1000;

export function make_site_state() {
  return { codes: new Map() }; // code -> { username, expires }
}

// The hand-off is called cross-origin from the chat page; only the chat's own origins may.
function cors_headers(req, allowed_origins) {
  const origin = req.headers.origin;
  if (!origin || !allowed_origins.includes(origin)) return { vary: 'Origin' };
  return {
    vary: 'Origin',
    'access-control-allow-origin': origin,
    'access-control-allow-methods': 'POST, OPTIONS',
    'access-control-allow-headers': 'content-type',
    'access-control-max-age': '600',
  };
}

function handoff(site, chat, req, res, body, cors) {
  const request = parse_json(body);
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    return send_json(res, 400, { error: 'bad request' }, cors);
  }
  if (!valid_token(chat, request.token)) return send_json(res, 401, { error: 'invalid token' }, cors);
  const code = randomBytes(16).toString('hex');
  site.codes.set(code, { username: chat.user.username, expires: Date.now() + CODE_LIFETIME_MS });
  return send_json(res, 200, { code }, cors);
}

// A code signs the visitor in once; a used or stale code is refused.
function redeem(site, chat, res, body) {
  const request = parse_json(body);
  const code = request && typeof request === 'object' ? request.code : undefined;
  const entry = typeof code === 'string' ? site.codes.get(code) : undefined;
  if (entry) site.codes.delete(code);
  if (!entry || entry.expires < Date.now()) return send_json(res, 403, { error: 'invalid code' });
  return send_json(res, 200, { user: { username: entry.username, display_name: chat.user.display_name } });
}

const PAGES = {
  '/ideas': { kind: 'ideas', title: 'Идеи' },
  '/reviews': { kind: 'reviews', title: 'Отзывы' },
};

function page_key(path) {
  const m = /^\/(ideas|reviews)(\/|$)/.exec(path);
  return m ? `/${m[1]}` : null;
}

// config: { siteUrl, chatUrl, allowedOrigins }
export function handle_site(site, chat, config, req, res, url, body) {
  const path = url.pathname;
  if (path === '/ideas/api/handoff') {
    const cors = cors_headers(req, config.allowedOrigins);
    if (req.method === 'OPTIONS') return send_empty(res, 204, cors);
    if (req.method !== 'POST') return send_json(res, 405, { error: 'method not allowed' }, cors);
    return handoff(site, chat, req, res, body, cors);
  }
  if (path === '/ideas/api/redeem') {
    if (req.method !== 'POST') return send_json(res, 405, { error: 'method not allowed' });
    return redeem(site, chat, res, body);
  }
  if (path === '/download/latest.json') return send_empty(res, 204);
  const key = page_key(path);
  if (key && (req.method === 'GET' || req.method === 'HEAD')) {
    return send_page(res, 'site.html', { ...PAGES[key], chatUrl: config.chatUrl });
  }
  if (path === '/' && req.method === 'GET') {
    res.writeHead(302, { location: '/ideas' });
    return res.end();
  }
  return send_empty(res, 404);
}
