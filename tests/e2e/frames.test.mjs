// A frame of another origin inside the chat is other people's content: the real program against a
// hostile page. What a page may ask of its host, row by row, is in the tables of
// tests/contract/content/ (content_contract.test.mjs); here, the chat's own word that it will open
// an address once its work over the network is done, which no frame can give.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, startObrin, waitFor } from './lib/harness.mjs';
import { FULL_WINDOW, startSites } from './lib/hostile_sites.mjs';
import { clickInMainWindow, pressKeyInMainWindow } from './lib/user_input.mjs';

// The chat's own opening after its work over the network: announced during the user's key.
const OWN_LATE_OPEN = `
  note({ ready: 'own-late-open' });
  window.addEventListener('keydown', (event) => {
    if (!event.isTrusted) return;
    document.dispatchEvent(new CustomEvent('obrin-open-intent', { detail: 'https://example.org/ideas' }));
    setTimeout(() => {
      window.open('https://example.org/not-announced');
      window.open('https://example.org/ideas#login=code');
      note({ lateOpen: true });
    }, 1500);
  }, { once: true });`;

// A frame announces an address as the chat's own pages may, then opens it when the engine no longer
// counts the click (its timers carry a click for a second at most), then once more at a click.
const FRAME_ANNOUNCES = `
  let clicks = 0;
  note({ ready: 'announce' });
  onAct('click', () => {
    if (++clicks === 2) return window.open('https://example.org/second-click');
    document.dispatchEvent(new CustomEvent('obrin-open-intent', { detail: 'https://example.org/announced' }));
    setTimeout(() => { window.open('https://example.org/announced'); note({ lateOpen: true }); }, 1500);
  });`;

async function launch(t, pages) {
  const sites = await startSites(pages);
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${sites.chatUrl}`]);
  t.after(async () => {
    await obrin.stop();
    await sites.close();
    home.remove();
  });
  return { sites, home, obrin };
}

test('an address announced during the user\'s action opens later only for the chat\'s own page', async (t) => {
  const own = await launch(t, { chat: { '/': ({ script }) => script(OWN_LATE_OPEN) } });
  await own.sites.note('the chat page', (n) => n.ready === 'own-late-open');
  await pressKeyInMainWindow(own.obrin.pid);
  await own.sites.note('the late opens done', (n) => n.lateOpen);
  await waitFor('the announced address handed out', () => own.home.openedUrls().length > 0);
  assert.deepEqual(own.home.openedUrls(), ['https://example.org/ideas#login=code'], 'only the announced one');

  // A frame has no way to announce: its late open gets nothing, its next click one address.
  const framed = await launch(t, {
    chat: { '/': ({ otherUrl }) => `<iframe src="${otherUrl}announce" style="${FULL_WINDOW}"></iframe>` },
    other: { '/announce': ({ script }) => script(FRAME_ANNOUNCES) },
  });
  await framed.sites.note('the frame', (n) => n.ready === 'announce');
  await clickInMainWindow(framed.obrin.pid);
  await framed.sites.note('the frame\'s late open done', (n) => n.lateOpen);
  await clickInMainWindow(framed.obrin.pid);
  await waitFor('the second click\'s address handed out', () => framed.home.openedUrls().length > 0);
  assert.deepEqual(framed.home.openedUrls(), ['https://example.org/second-click']);
});
