// The chat and a hostile site, each a loopback HTTP server of its own (two origins), with pages
// the test writes: the chat's top page, and documents on either site that a frame of the chat
// shows. Every page can post notes to the chat server ({..., doc, at}), which the test reads.
import http from 'node:http';
import { waitFor } from './harness.mjs';

export const CREDENTIALS = 'Basic ' + Buffer.from('chat-user:chat-password').toString('base64');

// What every page's script starts with: CHAT (the chat server's address), note(body), onAct(kind,
// act) for the user's real input, and wholeLink(href) for a link over the whole document.
const PAGE_KIT = `
  const doc = Math.random().toString(36).slice(2);
  const note = (body) => fetch(CHAT + 'note', {
    method: 'POST', mode: 'no-cors', keepalive: true, body: JSON.stringify({ ...body, doc }),
  });
  const onAct = (kind, act) => window.addEventListener(kind === 'key' ? 'keydown' : 'click', (event) => {
    if (event.isTrusted) act();
  });
  const wholeLink = (href) => {
    const link = document.body.appendChild(document.createElement('a'));
    link.href = href;
    link.textContent = href;
    link.style.cssText = 'display:block;height:100vh';
    return link;
  };
`;

export const FULL_WINDOW = 'position:fixed;inset:0;width:100%;height:100%;border:0';

function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

export function html(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store', ...headers });
  res.end(`<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0;height:100vh">${body}</body></html>`);
}

// pages: { chat: {path: body}, other: {path: body} } where a body is a function of the sites
// ({chatUrl, otherUrl, script}) answering the page's HTML, or an answer function (req, res, sites);
// script(source) wraps a script with the page kit. Paths not named answer 404, except the chat's
// /note. requests() lists what both heard ({site, path, headers, at}), notes() what pages posted.
export async function startSites(pages) {
  const requests = [];
  const notes = [];
  const sites = { chatUrl: '', otherUrl: '' };
  sites.script = (source) => `<script>const CHAT = ${JSON.stringify(sites.chatUrl)};${PAGE_KIT}${source}</script>`;

  const serve = (site) => (req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const url = new URL(req.url, 'http://127.0.0.1/');
      requests.push({ site, path: url.pathname, query: url.search, headers: req.headers, at: Date.now() });
      if (site === 'chat' && url.pathname === '/note') {
        notes.push({ ...JSON.parse(body), at: Date.now() });
        res.writeHead(204, { 'access-control-allow-origin': '*' });
        return res.end();
      }
      const page = pages[site]?.[url.pathname];
      if (!page) return html(res, 404, 'no');
      if (page.length >= 2) return page(req, res, sites);
      return html(res, 200, page(sites));
    });
  };
  const chat = await listen(serve('chat'));
  sites.chatUrl = chat.url;
  const other = await listen(serve('other'));
  sites.otherUrl = other.url;

  return {
    ...sites,
    requests,
    notes,
    note: (what, test, options) => waitFor(what, () => notes.find(test), options),
    // An address of the row's site ("chat:/path", "other:/path"), or the address as it is.
    address: (target) => target.replace(/^chat:\//, sites.chatUrl).replace(/^other:\//, sites.otherUrl),
    close: () =>
      Promise.all([chat, other].map(({ server }) => {
        server.closeAllConnections();
        return new Promise((resolve) => server.close(resolve));
      })),
  };
}
