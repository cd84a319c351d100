// A loopback HTTP server of fixed answers for one test: the pages and files it is given (path →
// { type, body }, the body a string, a Buffer or a function of nothing answering one), and a
// record of the notes its pages post to "/note" (JSON bodies).
import http from 'node:http';
import zlib from 'node:zlib';

export async function startPageServer(files) {
  const notes = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const path = new URL(req.url, 'http://127.0.0.1').pathname;
      if (req.method === 'POST' && path === '/note') {
        try {
          notes.push(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        } catch {
          notes.push({ unreadable: true });
        }
        res.writeHead(204).end();
        return;
      }
      const file = files[path];
      if (!file) return res.writeHead(404).end();
      const body = Buffer.from(typeof file.body === 'function' ? file.body() : file.body);
      const headers = { 'content-type': file.type, 'cache-control': 'no-store', 'accept-ranges': 'bytes' };
      // Media players read by ranges, as from any web server.
      const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
      if (range && (range[1] || range[2])) {
        const start = range[1] ? Number(range[1]) : Math.max(0, body.length - Number(range[2]));
        const end = range[1] && range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
        if (start > end || start >= body.length) {
          return res.writeHead(416, { 'content-range': `bytes */${body.length}` }).end();
        }
        headers['content-range'] = `bytes ${start}-${end}/${body.length}`;
        return res.writeHead(206, headers).end(body.subarray(start, end + 1));
      }
      res.writeHead(200, headers).end(body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    notes,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

// The script a fixture page uses to post a note.
export const NOTE_SCRIPT = `const note = (message) => fetch('/note', { method: 'POST', keepalive: true, body: JSON.stringify(message) });`;

// A PNG of one colour, made here so that a test can tell two images apart by their bytes.
export function solidPng(width, height, [red, green, blue]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([red, green, blue]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array(height).fill(row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', pixels),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
