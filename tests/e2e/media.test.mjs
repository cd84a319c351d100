// Every voice and video message plays: Opus in Ogg, AAC in MP4 and H.264 in MP4, each played by
// the real program's engine from a web server that answers ranges, as the chat's does. The
// samples are made here with the desktop's own encoders (scripts/setup installs them).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, startObrin, waitFor } from './lib/harness.mjs';
import { NOTE_SCRIPT, startPageServer } from './lib/page_server.mjs';

const SAMPLES = [
  { name: 'voice.opus', kind: 'audio', type: 'audio/ogg', pipeline: 'audiotestsrc num-buffers=50 ! audioconvert ! opusenc ! oggmux' },
  { name: 'voice.m4a', kind: 'audio', type: 'audio/mp4', pipeline: 'audiotestsrc num-buffers=50 ! audioconvert ! avenc_aac ! mp4mux' },
  {
    name: 'video.mp4',
    kind: 'video',
    type: 'video/mp4',
    pipeline: 'videotestsrc num-buffers=60 ! video/x-raw,width=160,height=120,framerate=30/1 ! x264enc ! mp4mux',
  },
];

// Each sample in a media element of its own; the page notes 'playing' or the element's error.
const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>media</title></head><body><script>
  ${NOTE_SCRIPT}
  for (const { name, kind } of ${JSON.stringify(SAMPLES.map(({ name, kind }) => ({ name, kind })))}) {
    const element = document.createElement(kind);
    element.muted = true;
    element.addEventListener('playing', () => note({ name, event: 'playing' }), { once: true });
    element.addEventListener('error', () => note({ name, event: 'error', code: element.error && element.error.code }));
    element.src = '/media/' + name;
    document.body.append(element);
    element.play().catch((error) => note({ name, event: 'refused', error: String(error) }));
  }
  addEventListener('load', () => note({ event: 'load' }));
</script></body></html>`;

test('an Opus, an AAC and an H.264 message play in the chat window', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const files = { '/': { type: 'text/html; charset=utf-8', body: PAGE } };
  for (const { name, type, pipeline } of SAMPLES) {
    const file = join(home.root, name);
    execFileSync('gst-launch-1.0', ['-q', ...pipeline.split(' '), '!', 'filesink', `location=${file}`], { timeout: 60000 });
    files[`/media/${name}`] = { type, body: readFileSync(file) };
  }
  const server = await startPageServer(files);
  const obrin = startObrin(home, [`--server=${server.url}`]);
  t.after(async () => {
    await obrin.stop();
    await server.close();
  });
  const outcome = (name) => server.notes.find((n) => n.name === name);
  await waitFor('every sample played or failed', () => SAMPLES.every(({ name }) => outcome(name)), { timeoutMs: 40000 });
  assert.deepEqual(
    SAMPLES.map(({ name }) => [name, outcome(name)]),
    SAMPLES.map(({ name }) => [name, { name, event: 'playing' }]),
  );
});
