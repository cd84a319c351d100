import { test } from 'node:test';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { mainWindowOf, makeHome, startObrin, waitFor, xdotool } from '/work/wt-daily-menu/tests/e2e/lib/harness.mjs';
import { NOTE_SCRIPT, startPageServer } from '/work/wt-daily-menu/tests/e2e/lib/page_server.mjs';
const PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0;height:100vh}</style></head>
<body><script>${NOTE_SCRIPT}
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('dragenter', (e) => note({event:'dragenter', types:[...e.dataTransfer.types]}));
addEventListener('drop', (e) => { e.preventDefault(); note({ event: 'drop', types: [...e.dataTransfer.types], files: [...e.dataTransfer.files].map(f=>f.name+':'+f.size) }); });
addEventListener('load', () => note({ event: 'load' }));</script></body></html>`;
test('probe', async (t) => {
  const server = await startPageServer({ '/': { type: 'text/html; charset=utf-8', body: PAGE } });
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${server.url}`], { env: { LANG: 'C.UTF-8' } });
  const file = join(home.root, 'отчёт.txt'); writeFileSync(file, 'hello world');
  const drag = spawn(process.env.OBRIN_E2E_DRAG, ['1500', '100', 'file://' + encodeURI(file)], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(async () => { drag.kill('SIGKILL'); await obrin.stop(); await server.close(); home.remove(); });
  let ready = false; createInterface({ input: drag.stdout }).on('line', (l) => { if (l === 'ready') ready = true; });
  await waitFor('load', () => server.notes.find((n) => n.event === 'load'), { timeoutMs: 30000 });
  const w = await waitFor('shown', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  await waitFor('drag ready', () => ready);
  xdotool('mousemove', '1540', '140'); xdotool('mousedown', '1');
  for (const x of [1530, 1500, 1400, 1000, 600, 400]) { xdotool('mousemove', String(x), '300'); await new Promise(r=>setTimeout(r,150)); }
  await new Promise(r=>setTimeout(r,500));
  xdotool('mouseup', '1');
  await new Promise(r=>setTimeout(r,2000));
  console.log('NOTES', JSON.stringify(server.notes), w.x, w.y, w.width);
});
