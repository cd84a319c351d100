// Loopback HTTP servers standing in for the chat service's API and the maker's site.
// Every request is recorded as it arrives; answers can be scripted per request and held back
// until a test lets them go.
import http from 'node:http';

export async function startServer(route) {
  const server = {
    requests: [],
    scripted: [], // { match(req) -> bool, answer(req, res) } used once, in order
    origin: '',
    sockets: new Set(),
    // The next request for which match() holds is answered by answer() instead of the route.
    script(match, answer) {
      this.scripted.push({ match, answer });
    },
    // Holds the next matching request until release() is called; resolves `arrived` when it is in.
    hold(match) {
      let release;
      const gate = new Promise((resolve) => { release = resolve; });
      let arrived;
      const inside = new Promise((resolve) => { arrived = resolve; });
      this.script(match, async (req, res) => {
        arrived(req);
        await gate;
        route(req, res, server);
      });
      return { arrived: inside, release };
    },
    close() {
      for (const s of this.sockets) s.destroy();
      return new Promise((resolve) => httpServer.close(() => resolve()));
    },
  };

  const httpServer = http.createServer((message, res) => {
    const chunks = [];
    message.on('data', (c) => chunks.push(c));
    message.on('end', () => {
      const url = new URL(message.url, server.origin);
      const req = {
        method: message.method,
        path: url.pathname,
        url: url.href,
        headers: message.headers,
        body: Buffer.concat(chunks).toString('utf8'),
        json() { return JSON.parse(this.body); },
      };
      server.requests.push(req);
      const i = server.scripted.findIndex((s) => s.match(req));
      if (i >= 0) {
        const [s] = server.scripted.splice(i, 1);
        Promise.resolve(s.answer(req, res)).catch(() => res.destroy());
      } else {
        route(req, res, server);
      }
    });
  });
  httpServer.on('connection', (s) => {
    server.sockets.add(s);
    s.on('close', () => server.sockets.delete(s));
  });
  await new Promise((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
  server.origin = `http://127.0.0.1:${httpServer.address().port}`;
  return server;
}

export function send(res, status, body, headers = {}) {
  if (body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(text);
}

// The chat API: users by session token, each with a status object. Any path ending in
// "/users/@me" is the current user; every other path answers an empty JSON object.
export async function startChatApi() {
  const users = new Map();
  const server = await startServer((req, res) => {
    if (!req.path.endsWith('/users/@me')) return send(res, 200, { path: req.path });
    const user = users.get(req.headers['x-session-token']);
    if (!user) return send(res, 401, { message: 'unauthorized' });
    if (req.method === 'GET') return send(res, 200, user);
    if (req.method === 'PATCH') {
      const body = req.json();
      if (body.remove && body.remove.includes('StatusText')) {
        user.status = { ...user.status };
        delete user.status.text;
      } else {
        user.status = body.status; // the whole status object is replaced
      }
      return send(res, 200, user);
    }
    return send(res, 405, { message: 'method' });
  });
  server.users = users;
  server.userRequests = (method) =>
    server.requests.filter((r) => r.path.endsWith('/users/@me') && (!method || r.method === method));
  return server;
}

// The maker's site: POST /ideas/api/handoff answers a fresh code for every request.
export async function startSite() {
  let n = 0;
  return startServer((req, res) => {
    if (req.method === 'POST' && req.path === '/ideas/api/handoff') {
      n += 1;
      return send(res, 200, { code: `c${n}/+ &=` });
    }
    return send(res, 404, { message: 'not found' });
  });
}
