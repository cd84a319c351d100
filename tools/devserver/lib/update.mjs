// The update server of the demo service: over HTTPS (the certificate is the caller's), the
// manifest at /download/latest.json and installer files under /download/. A test sets what it
// serves with setUpdate(); by default the manifest answers 204 (no update).
import https from 'node:https';

export function make_update_state() {
  return { manifestStatus: 204, manifest: null, files: new Map() };
}

// update: { manifestStatus?, manifest? (an object, sent as JSON), files?: { name: {status?, body} } }
export function set_update(state, update) {
  if ('manifestStatus' in update) state.manifestStatus = update.manifestStatus;
  if ('manifest' in update) state.manifest = update.manifest;
  if (update.files) {
    for (const [name, file] of Object.entries(update.files)) state.files.set(name, { status: 200, ...file });
  }
}

export function handle_update(state, req, res, url) {
  if (req.method !== 'GET') return end(res, 405);
  if (url.pathname === '/download/latest.json') {
    if (state.manifestStatus !== 200 || !state.manifest) return end(res, state.manifestStatus);
    const body = Buffer.from(JSON.stringify(state.manifest));
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': body.length });
    return res.end(body);
  }
  const file = url.pathname.startsWith('/download/') && state.files.get(url.pathname.slice('/download/'.length));
  if (!file) return end(res, 404);
  if (file.status !== 200) return end(res, file.status);
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': file.body.length });
  return res.end(file.body);
}

function end(res, status) {
  res.writeHead(status);
  res.end();
}

export function create_update_server(tls, on_request) {
  return https.createServer({ cert: tls.cert, key: tls.key }, on_request);
}
