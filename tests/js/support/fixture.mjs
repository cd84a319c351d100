// One chat service and one maker's site per test, stopped when the test ends, and chat pages
// loaded against them.
import { loadPage, Storage } from './page.mjs';
import { startChatApi, startSite } from './servers.mjs';

export const PREFIX = '\u{1F3AE} Играет в ';
export const SAVED = 'obrin.savedStatus';

// users: token -> status object of that user (undefined for a user without one).
export async function chatFixture(t, { users = {}, sameOriginSite = false } = {}) {
  const api = await startChatApi();
  t.after(() => api.close());
  for (const [token, status] of Object.entries(users)) {
    api.users.set(token, status === undefined ? { id: token } : { id: token, status });
  }
  let site = api;
  if (!sameOriginSite) {
    site = await startSite();
    t.after(() => site.close());
  } else {
    installHandoff(api);
  }
  const storage = new Storage();
  const open = (overrides = {}) => loadPage({
    href: `${api.origin}/channels/@me`,
    server: `${api.origin}/`,
    site: site.origin,
    storage,
    ...overrides,
  });
  return { api, site, storage, open };
}

// Gives the chat server the site's hand-off too, for a site sharing the chat's origin.
function installHandoff(server) {
  let n = 0;
  const handoff = (req) => req.method === 'POST' && req.path === '/ideas/api/handoff';
  const answer = (req, res) => {
    n += 1;
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ code: `same${n}` }));
    server.script(handoff, answer); // stays installed for the next request
  };
  server.script(handoff, answer);
}

// A request of the web client itself, carrying its session token.
export function clientFetch(page, url, token) {
  return page.window.fetch(url, { headers: { 'x-session-token': token } });
}
