// The tray end to end, as a desktop panel sees it: the test owns the status-item watcher on the
// private session bus, reads the item and its menu, and clicks like a panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  askToClose, chatPageLoads, mainWindowOf, makeHome, startDevServer, startGame, startObrin, startPanel, waitFor,
} from './lib/harness.mjs';

const MENU = [
  ['standard', 'Открыть OBRIN'],
  ['standard', 'Перезагрузить'],
  ['separator', ''],
  ['checkmark', 'Запускать при входе в систему'],
  ['checkmark', 'Показывать, во что я играю'],
  ['standard', 'Проверить обновления'],
  ['separator', ''],
  ['standard', 'Выход'],
];

// A program run with a panel on the bus, cleaned up when the test ends.
async function launch(t, { args = [], home = makeHome(), panel = true, server } = {}) {
  server ??= await startDevServer();
  const watcher = panel ? await startPanel() : null;
  const obrin = startObrin(home, [`--server=${server.chatUrl}`, ...args]);
  t.after(async () => {
    await obrin.stop();
    await watcher?.stop();
    await server.close();
    home.remove();
  });
  if (watcher) await watcher.registered(obrin.pid);
  return { server, home, obrin, panel: watcher };
}

const mapped = (obrin) => () => mainWindowOf(obrin.pid)?.mapped;
const item = async (panel, label) => (await panel.command('layout')).items.find((i) => i.label === label);
const ticked = async (panel, label) => (await item(panel, label))['toggle-state'] === 1;

test('the item and its menu as a panel reads them; a left click shows the hidden window', async (t) => {
  const { obrin, panel } = await launch(t, { args: ['--autostart'] });
  const props = await panel.command('props');
  assert.equal(props.Id, 'obrin');
  assert.equal(props.Title, 'OBRIN');
  assert.equal(props.Category, 'ApplicationStatus');
  assert.equal(props.Status, 'Active');
  assert.equal(props.ItemIsMenu, false);
  assert.deepEqual(props.ToolTip, ['', [], 'OBRIN', '']);
  assert.deepEqual(props.IconPixmap, [[32, 32, 32 * 32 * 4], [128, 128, 128 * 128 * 4]]);

  const { items } = await panel.command('layout');
  assert.deepEqual(
    items.map((i) => [i.type === 'separator' ? 'separator' : i['toggle-type'] || 'standard', i.label]),
    MENU,
  );
  assert.ok(items.every((i) => i.enabled !== false));
  assert.equal(await ticked(panel, 'Показывать, во что я играю'), true);

  await waitFor('the window exists', () => mainWindowOf(obrin.pid));
  assert.equal(mainWindowOf(obrin.pid).mapped, false);
  assert.deepEqual(await panel.command('activate'), { ok: true });
  await waitFor('the window shown', mapped(obrin));
});

test('"Открыть OBRIN" shows the closed window; "Перезагрузить" brings the connection page back', async (t) => {
  const { server, obrin, panel } = await launch(t);
  await waitFor('the chat page', () => chatPageLoads(server).length === 1);
  askToClose(mainWindowOf(obrin.pid).id);
  await waitFor('the window hidden', () => mainWindowOf(obrin.pid)?.mapped === false);
  assert.equal(obrin.exitInfo(), null, 'with a panel, closing only hides');

  assert.deepEqual(await panel.command('click Открыть OBRIN'), { ok: true });
  await waitFor('the window shown', mapped(obrin));

  askToClose(mainWindowOf(obrin.pid).id);
  await waitFor('the window hidden again', () => mainWindowOf(obrin.pid)?.mapped === false);
  assert.deepEqual(await panel.command('click Перезагрузить'), { ok: true });
  // The connection page probes the server again and then loads the chat anew.
  await waitFor('the chat page loaded again', () => chatPageLoads(server).length === 2);
  assert.ok(mainWindowOf(obrin.pid).mapped);
});

test('the game tick writes and removes its marker and survives a restart', async (t) => {
  const home = makeHome();
  const marker = join(home.root, 'home/.config/chat.obrin.client/game-activity-off');
  const { obrin, panel, server } = await launch(t, { home });
  assert.deepEqual(await panel.command('click Показывать, во что я играю'), { ok: true });
  await waitFor('the marker written', () => existsSync(marker));
  assert.equal(await ticked(panel, 'Показывать, во что я играю'), false);
  await obrin.stop();

  const again = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(() => again.stop());
  await panel.registered(again.pid);
  assert.equal(await ticked(panel, 'Показывать, во что я играю'), false);
  assert.deepEqual(await panel.command('click Показывать, во что я играю'), { ok: true });
  await waitFor('the marker removed', () => !existsSync(marker));
  assert.equal(await ticked(panel, 'Показывать, во что я играю'), true);
});

test('the first start turns autostart on once; the tick switches the entry file and the user\'s choice stands', async (t) => {
  const home = makeHome();
  const entry = join(home.env.XDG_CONFIG_HOME, 'autostart/OBRIN.desktop');
  const marker = join(home.configDir, 'autostart-initialized');
  const { obrin, panel, server } = await launch(t, { home });
  const label = 'Запускать при входе в систему';
  assert.ok(existsSync(entry), 'the first start wrote the entry');
  assert.ok(existsSync(marker));
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^Exec=.*obrin-demo"? --autostart$/m);
  assert.match(text, /^X-GNOME-Autostart-enabled=true$/m);
  assert.equal(await ticked(panel, label), true);

  assert.deepEqual(await panel.command(`click ${label}`), { ok: true });
  await waitFor('the entry removed', () => !existsSync(entry));
  assert.equal(await ticked(panel, label), false);
  assert.deepEqual(await panel.command(`click ${label}`), { ok: true });
  await waitFor('the entry written again', () => existsSync(entry));
  assert.equal(await ticked(panel, label), true);

  // Switched off by the user, it stays off at the next start.
  assert.deepEqual(await panel.command(`click ${label}`), { ok: true });
  await waitFor('the entry removed', () => !existsSync(entry));
  await obrin.stop();
  const again = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(() => again.stop());
  await panel.registered(again.pid);
  assert.equal(await ticked(panel, label), false);
  assert.ok(!existsSync(entry));
});

test('"Выход" ends the program with 0 at once, and after the page cleared a shown game', async (t) => {
  const quick = await launch(t);
  let asked = Date.now();
  assert.deepEqual(await quick.panel.command('click Выход'), { ok: true });
  assert.equal((await quick.obrin.exited).code, 0);
  const withoutGame = Date.now() - asked;
  await quick.panel.stop();

  const home = makeHome();
  const game = startGame(home.root, 'QuietGame', 'Тихая игра');
  t.after(() => game.stop());
  const playing = await launch(t, { home });
  const patched = (text) => playing.server.requests().find((r) => r.method === 'PATCH' && r.body.includes(text));
  await waitFor('the game shown in the chat', () => patched('Тихая игра'), { timeoutMs: 45000 });
  asked = Date.now();
  assert.deepEqual(await playing.panel.command('click Выход'), { ok: true });
  assert.equal((await playing.obrin.exited).code, 0);
  const withGame = Date.now() - asked;
  assert.ok(withGame >= 1400 && withGame < 5000, `the exit waited about 1.5 s (${withGame} ms)`);
  // The program's own way out (geometry, tray, the web view) takes the same time in both.
  assert.ok(withGame - withoutGame >= 1000, `without a game there was no pause (${withoutGame} ms against ${withGame} ms)`);
  const cleared = playing.server.requests().filter((r) => r.method === 'PATCH').at(-1);
  assert.ok(!cleared.body.includes('Тихая игра'), 'the status was given back before the exit');
  assert.ok(existsSync(join(home.configDir, '.window-state.json')), 'the geometry was written on the way out');
});

test('a panel that starts after the program still gets the item', async (t) => {
  const { obrin } = await launch(t, { panel: false });
  await waitFor('the window', mapped(obrin));
  const panel = await startPanel();
  t.after(() => panel.stop());
  await panel.registered(obrin.pid);
  assert.equal((await panel.command('props')).Id, 'obrin');
});

test('without a panel, closing the window ends the program with 0', async (t) => {
  const { obrin } = await launch(t, { panel: false });
  await waitFor('the window', mapped(obrin));
  askToClose(mainWindowOf(obrin.pid).id);
  const { code } = await obrin.exited;
  assert.equal(code, 0);
});

test('calls with wrong arguments or for unknown items get errors and change nothing', async (t) => {
  const { obrin, panel } = await launch(t, { args: ['--autostart'] });
  const before = await panel.command('layout');
  const wrong = await panel.command('call Activate ("left", 1)');
  assert.match(wrong.error, /InvalidArgs|signature/i);
  assert.ok((await panel.command('call Scroll (3, "vertical")')).ok);
  assert.ok((await panel.command('call SecondaryActivate (0, 0)')).ok);
  await panel.command('event 9999 clicked');
  assert.deepEqual(await panel.command('layout'), before);
  await waitFor('the window exists', () => mainWindowOf(obrin.pid));
  assert.equal(mainWindowOf(obrin.pid).mapped, false, 'nothing showed the window');
  assert.equal(obrin.exitInfo(), null);
});
