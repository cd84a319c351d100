// The chat side of the demo service: the web client at "/", the API under "/api" and the
// end-to-end fixture pages under "/e2e/". One demo user; state lives per server instance.
import { readFileSync } from 'node:fs';
import { parse_json, send, send_empty, send_json, send_page } from './http.mjs';

// The program's own update prompt, for pages that look at its layout in the real web view.
const UPDATE_PROMPT = new URL('../../../ui/update.html', import.meta.url);

export const DEMO_TOKEN = 'demo-session-token';
export const STATUS_TEXT_LIMIT = 128; // UTF-16 code units, as the chat service counts them
export const PRESENCES = ['online', 'idle', 'dnd', 'invisible'];

export function make_chat_state({ status } = {}) {
  return {
    bell: 0,  // rung by tests (ring()); pages hear it at GET /e2e/bell
    tokens: new Set([DEMO_TOKEN]),
    user: {
      id: '1001',
      username: 'demo',
      display_name: 'Демо Пользователь',
      status: status !== undefined ? structuredClone(status) : { text: 'На связи', presence: 'online' },
    },
  };
}

export function valid_token(chat, token) {
  return typeof token === 'string' && chat.tokens.has(token);
}

// Checks a PATCH body and answers the new status object, or an error text.
export function apply_patch(current, body) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return { error: 'body must be an object' };
  if ('remove' in body) {
    if (!Array.isArray(body.remove) || !body.remove.every((k) => k === 'StatusText')) {
      return { error: 'remove must be a list of "StatusText"' };
    }
    const next = { ...current };
    delete next.text;
    return { status: next };
  }
  if ('status' in body) {
    const s = body.status;
    if (s === null || typeof s !== 'object' || Array.isArray(s)) return { error: 'status must be an object' };
    const next = {};
    if (s.text !== undefined && s.text !== null) {
      if (typeof s.text !== 'string') return { error: 'status.text must be a string' };
      if (s.text.length > STATUS_TEXT_LIMIT) return { error: `status.text longer than ${STATUS_TEXT_LIMIT}` };
      next.text = s.text;
    }
    if (s.presence !== undefined) {
      if (!PRESENCES.includes(s.presence)) return { error: 'unknown presence' };
      next.presence = s.presence;
    }
    // A write replaces the whole status object: what is not sent is gone.
    return { status: next };
  }
  return { error: 'nothing to change' };
}

function handle_api(chat, req, res, path, body) {
  if (path === '/api/auth/login') {
    if (req.method !== 'POST') return send_json(res, 405, { error: 'method not allowed' });
    return send_json(res, 200, { token: DEMO_TOKEN, user: chat.user });
  }
  if (path === '/api/users/@me') {
    if (!valid_token(chat, req.headers['x-session-token'])) return send_json(res, 401, { error: 'unauthorized' });
    if (req.method === 'GET') return send_json(res, 200, chat.user);
    if (req.method === 'PATCH') {
      const result = apply_patch(chat.user.status, parse_json(body));
      if (result.error) return send_json(res, 400, { error: result.error });
      chat.user.status = result.status;
      return send_json(res, 200, chat.user);
    }
    return send_json(res, 405, { error: 'method not allowed' });
  }
  return send_json(res, 404, { error: 'not found' });
}

const E2E_PAGES = {
  '/e2e/globals': 'e2e/globals.html',
  '/e2e/click': 'e2e/click.html',
  '/e2e/open': 'e2e/open.html',
  '/e2e/history': 'e2e/history.html',
  '/e2e/frame': 'e2e/frame.html',
  '/e2e/host': 'e2e/host.html',
  '/e2e/own-page': 'e2e/own-page.html',
  '/e2e/notify': 'e2e/notify.html',
  '/e2e/permission': 'e2e/permission.html',
  '/e2e/visibility': 'e2e/visibility.html',
  '/e2e/spelling': 'e2e/spelling.html',
  '/e2e/update-layout': 'e2e/update-layout.html',
  '/e2e/unread': 'e2e/unread.html',
  '/e2e/recovery': 'e2e/recovery.html',
  '/e2e/notifications': 'e2e/notifications.html',
};

// The update prompt with the record the program gives it (window.__OBRIN_UPDATE__, set before the
// page's own script as the program's page script is); "?notes=" are its notes, none without.
function send_update_prompt(res, url) {
  const record = { current: '0.1.0', version: '0.2.0' };
  if (url.searchParams.has('notes')) record.notes = url.searchParams.get('notes');
  const script = `<script>window.__OBRIN_UPDATE__ = ${JSON.stringify(record).replace(/</g, '\\u003c')};</script>`;
  const html = readFileSync(UPDATE_PROMPT, 'utf8').replace('<head>', `<head>${script}`);
  send(res, 200, html, { 'content-type': 'text/html; charset=utf-8' });
}

// config: { siteUrl } handed to the pages; rootPage, when set, names the fixture served at "/".
export function handle_chat(chat, config, req, res, url, body) {
  const path = url.pathname;
  if (path === '/api' || path.startsWith('/api/')) return handle_api(chat, req, res, path, body);
  if (req.method !== 'GET' && req.method !== 'HEAD') return send_json(res, 405, { error: 'method not allowed' });
  if (path === '/' && config.rootPage) return send_page(res, E2E_PAGES[`/e2e/${config.rootPage}`], config);
  if (path === '/' || path === '/index.html') return send_page(res, 'chat.html', config);
  if (E2E_PAGES[path]) return send_page(res, E2E_PAGES[path], config);
  if (path === '/e2e/bell') return send_json(res, 200, { rung: chat.bell });
  if (path === '/e2e/update-prompt') return send_update_prompt(res, url);
  return send_empty(res, 404);
}
