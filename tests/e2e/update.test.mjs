// Self-update end to end: the update-test build of the program checks the demo service's HTTPS
// update server (first check 15 s after start), opens the prompt, and installs a real Debian
// package signed with minisign through its recording privilege command and the root helper's
// test build, whose package manager only records what it would install. And what a chat page
// cannot do: reach the host's commands or load the program's own pages into the main window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  chatPageLoads, mainWindowOf, makeHome, notes, startDevServer, startObrin, startPanel, waitFor, windowsOf, xdotool,
} from './lib/harness.mjs';

const BIN = process.env.OBRIN_UPDATE_BIN;
const FIXTURES = process.env.OBRIN_UPDATE_FIXTURES;
const UPDATE_PORT = 47812; // the update-test build's CLIENT_UPDATE_URL (tests/e2e/CMakeLists.txt)
const FIRST_CHECK = { timeoutMs: 60000 };

// A real Debian package made with dpkg-deb, and its minisign signature (base64 of the .minisig).
function makePackage(dir, version, { tamper = false } = {}) {
  const root = join(dir, 'pkg');
  mkdirSync(join(root, 'DEBIAN'), { recursive: true });
  mkdirSync(join(root, 'usr/share/doc/obrin'), { recursive: true });
  writeFileSync(join(root, 'DEBIAN/control'),
    `Package: obrin\nVersion: ${version}\nArchitecture: all\nMaintainer: e2e <e2e@example.invalid>\nDescription: test package\n`);
  writeFileSync(join(root, 'usr/share/doc/obrin/README'), 'e2e\n');
  const deb = join(dir, `obrin_${version}_all.deb`);
  execFileSync('dpkg-deb', ['--root-owner-group', '-b', root, deb], { stdio: 'ignore' });
  execFileSync('minisign', ['-S', '-s', join(FIXTURES, 'key.sec'), '-m', deb, '-x', `${deb}.minisig`,
    '-t', `timestamp:1\tfile:${deb}\tversion:${version}`], { stdio: 'ignore' });
  let body = readFileSync(deb);
  if (tamper) {
    body = Buffer.from(body);
    body[body.length - 1] ^= 1;
  }
  return { body, signature: readFileSync(`${deb}.minisig`).toString('base64') };
}

function manifest(server, version, signature, notes = 'Что нового:\nбыстрее') {
  return {
    version: `v${version}`, notes, pub_date: '2024-05-01T12:00:00Z',
    platforms: { 'linux-x86_64': { url: `${server.updateUrl}download/obrin.deb`, signature } },
  };
}

// Other copies of the program running in this home (the one the helper started again).
function copiesIn(home, exceptPid) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === exceptPid) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== BIN) continue;
      const env = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home.env.HOME}`)) found.push(Number(name));
    } catch {
      // ended meanwhile, or not ours
    }
  }
  return found;
}

// env: more variables for the program (OBRIN_E2E_PRIVILEGE_STATUS: the privilege command ends so);
// rootPage: a fixture page served as the chat.
async function launch(t, { env = {}, rootPage } = {}) {
  const server = await startDevServer({
    rootPage,
    update: { port: UPDATE_PORT, cert: readFileSync(join(FIXTURES, 'cert.pem')), key: readFileSync(join(FIXTURES, 'cert.key')) },
  });
  const home = makeHome();
  const record = join(home.root, 'privilege-record');
  const aptRecord = join(home.root, 'apt-record');
  const tmp = join(home.root, 'tmp');
  mkdirSync(tmp);
  const obrin = startObrin(home, [`--server=${server.chatUrl}`], {
    bin: BIN, env: { OBRIN_E2E_PRIVILEGE_RECORD: record, OBRIN_E2E_APT_RECORD: aptRecord, TMPDIR: tmp, ...env },
  });
  t.after(async () => {
    await obrin.stop();
    for (const pid of copiesIn(home, obrin.pid)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
    await server.close();
    home.remove();
  });
  const privilegeRuns = () => (existsSync(`${record}.runs`) ? readFileSync(`${record}.runs`, 'utf8').split('\n').filter(Boolean).length : 0);
  return { server, home, obrin, record, aptRecord, tmp, privilegeRuns };
}

const offer = (server, home) => {
  const pkg = makePackage(home.root, '0.2.0');
  server.setUpdate({ manifestStatus: 200, manifest: manifest(server, '0.2.0', pkg.signature), files: { 'obrin.deb': { body: pkg.body } } });
  return pkg;
};

const promptOf = (pid) => windowsOf(pid).find((w) => w.title === 'Обновление OBRIN' && w.mapped);
// A message box: a small window titled as the program (the main window is far larger).
const boxOf = (pid) => windowsOf(pid).find((w) => w.title === 'OBRIN' && w.mapped && w.width < 700);
const clickInstall = (prompt) =>
  xdotool('mousemove', String(prompt.x + 440 - 24 - 40), String(prompt.y + 250 - 22 - 15), 'click', '1');

test('a periodic check finds 0.2.0; the prompt has the root helper install exactly the signed package, then the new version starts', async (t) => {
  const { server, home, obrin, record, aptRecord, tmp } = await launch(t);
  const pkg = offer(server, home);

  const prompt = await waitFor('the update prompt', () => promptOf(obrin.pid), FIRST_CHECK);
  assert.equal(prompt.width, 440);
  assert.equal(prompt.height, 250);
  const asked = server.requests().filter((r) => r.port === 'update');
  assert.deepEqual(asked.map((r) => r.path), ['/download/latest.json', '/download/obrin.deb']);
  assert.equal(asked[0].headers.accept, 'application/json');
  assert.equal(asked[1].headers.accept, 'application/octet-stream');

  // Enter first, with "Позже" focused: it must not press it. Then a click on "Обновить сейчас"
  // (bottom right, inside the 24 px padding); had Enter closed the prompt, the click would reach nothing.
  xdotool('windowfocus', '--sync', prompt.id);
  xdotool('key', 'Return');
  await new Promise((resolve) => setTimeout(resolve, 500)); // lets a wrongly pressed "Позже" close the prompt first
  assert.ok(promptOf(obrin.pid), 'Enter left the prompt open');
  clickInstall(prompt);

  const exit = await waitFor('the program to end', () => obrin.exitInfo(), { timeoutMs: 30000 });
  assert.deepEqual(exit, { code: 0, signal: null });
  // The privilege command ran the helper with the package, the version and the signature...
  const args = readFileSync(record, 'utf8').trim().split('\n');
  assert.equal(args.length, 4, args.join(' '));
  assert.match(args[0], /\/obrin-install-update-e2e$/);
  assert.match(args[1], /\/OBRIN-0\.2\.0-updater-[^/]+\/OBRIN-0\.2\.0-installer\.deb$/);
  assert.deepEqual(args.slice(2), ['0.2.0', pkg.signature]);
  // ...which handed its own copy, not the user's file, to the package manager.
  const apt = readFileSync(aptRecord, 'utf8').trim().split('\n');
  assert.deepEqual(apt.slice(0, 4), ['install', '--reinstall', '-y', apt[3]]);
  assert.ok(!apt[3].startsWith(tmp), apt[3]);
  assert.ok(readFileSync(`${aptRecord}.package`).equals(pkg.body), 'the package manager got exactly the signed bytes');
  assert.deepEqual(readdirSync(tmp), [], 'the update folder is gone');
  // The geometry of both windows was written on the way out.
  const geometry = JSON.parse(readFileSync(join(home.configDir, '.window-state.json'), 'utf8'));
  assert.ok(geometry.main && geometry.update, Object.keys(geometry).join());
  // And the new version started in its place, as the user, with the same arguments.
  const again = await waitFor('the program started again', () => copiesIn(home, obrin.pid)[0]);
  const argv = readFileSync(`/proc/${again}/cmdline`, 'utf8').split('\0').filter(Boolean);
  assert.deepEqual(argv.slice(1), [`--server=${server.chatUrl}`]);
});

test('a failed automatic check writes one line to standard error and keeps the tray text', async (t) => {
  const { server, obrin } = await launch(t);
  server.setUpdate({ manifestStatus: 404 });
  await waitFor('the failure line', () => obrin.output().includes('OBRIN: проверка обновлений: '), FIRST_CHECK);
  assert.match(obrin.output(), /^OBRIN: проверка обновлений: Could not fetch a valid release JSON from the remote$/m);
  assert.equal(promptOf(obrin.pid), undefined);
});

for (const [what, serve, line] of [
  ['a tampered package', (pkg) => ({ 'obrin.deb': { body: pkg.body } }), 'The signature verification failed'],
  ['a missing package', () => ({}), 'Download request failed with status: 404 Not Found'],
]) {
  test(`${what} is refused by the check: no prompt, the failure on standard error`, async (t) => {
    const { server, home, obrin } = await launch(t);
    const pkg = makePackage(home.root, '0.2.0', { tamper: true });
    server.setUpdate({ manifestStatus: 200, manifest: manifest(server, '0.2.0', pkg.signature), files: serve(pkg) });
    await waitFor('the failure line', () => obrin.output().includes('OBRIN: проверка обновлений: '), FIRST_CHECK);
    assert.match(obrin.output(), new RegExp(`^OBRIN: проверка обновлений: ${line}$`, 'm'));
    assert.equal(promptOf(obrin.pid), undefined);
  });
}

// A chat page tries the host's commands in a loop, through every road a page has, while the
// update waits in its prompt and the tray's "Перезагрузить" sends the window back to the
// connection page again and again: nothing reaches the host.
test('a chat page reaches no host command, also while the window reloads with an update pending', async (t) => {
  const panel = await startPanel();
  t.after(() => panel.stop());
  const { server, home, obrin, privilegeRuns } = await launch(t, { rootPage: 'host' });
  offer(server, home);
  await panel.registered(obrin.pid);
  await waitFor('the update prompt', () => promptOf(obrin.pid), FIRST_CHECK);

  for (let reload = 1; reload <= 3; reload++) {
    const loads = chatPageLoads(server).length;
    assert.deepEqual(await panel.command('click Перезагрузить'), { ok: true });
    await waitFor(`the chat again after reload ${reload}`, () => chatPageLoads(server).length > loads);
  }
  await waitFor('the last chat page to report', () => notes(server).filter((n) => 'host' in n).length >= 4);
  assert.deepEqual([...new Set(notes(server).filter((n) => 'host' in n).map((n) => n.host))], ['no channel']);
  assert.equal(privilegeRuns(), 0, 'the privilege command never ran');
  assert.ok(promptOf(obrin.pid), 'the prompt is still open: "update_later" did not reach it');
  assert.equal(obrin.exitInfo(), null, 'still running');
});

test('a chat page cannot load the program\'s own update page into the main window', async (t) => {
  const server = await startDevServer({ rootPage: 'own-page' });
  const home = makeHome();
  const obrin = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });
  const note = await waitFor('the page still there', () => notes(server).find((n) => n.own === 'still here'));
  assert.equal(new URL(note.href).origin, new URL(server.chatUrl).origin);
  assert.equal(mainWindowOf(obrin.pid).title, 'OBRIN');
  assert.equal(windowsOf(obrin.pid).find((w) => w.title === 'Обновление OBRIN'), undefined);
});

// The password dialog dismissed: the program goes on, says why, keeps the update for another
// try and leaves no update folder behind. "Выход" still ends it while the box is open.
test('a refused password keeps the program, the update and the tray; quitting with the box open ends at once', async (t) => {
  const panel = await startPanel();
  t.after(() => panel.stop());
  const { server, home, obrin, tmp, aptRecord, privilegeRuns } = await launch(t, { env: { OBRIN_E2E_PRIVILEGE_STATUS: '126' } });
  offer(server, home);
  await panel.registered(obrin.pid);
  const prompt = await waitFor('the update prompt', () => promptOf(obrin.pid), FIRST_CHECK);
  xdotool('windowfocus', '--sync', prompt.id);
  clickInstall(prompt);

  await waitFor('the failure box', () => boxOf(obrin.pid));
  assert.equal(privilegeRuns(), 1);
  assert.equal(existsSync(aptRecord), false, 'nothing installed');
  assert.equal(promptOf(obrin.pid), undefined, 'the prompt closed');
  assert.equal(obrin.exitInfo(), null, 'still running');
  assert.deepEqual(readdirSync(tmp), [], 'no update folder left');
  const labels = (await panel.command('layout')).items.map((i) => i.label);
  assert.ok(labels.includes('Установить обновление 0.2.0'), labels.join());

  assert.deepEqual(await panel.command('click Выход'), { ok: true });
  const exit = await waitFor('the program to end with the box open', () => obrin.exitInfo(), { timeoutMs: 10000 });
  assert.deepEqual(exit, { code: 0, signal: null });
});

test('the tray\'s check opens the prompt; Escape puts it off, and the renamed item brings it back', async (t) => {
  const panel = await startPanel();
  t.after(() => panel.stop());
  const { server, home, obrin } = await launch(t);
  const pkg = makePackage(home.root, '0.2.0');
  server.setUpdate({ manifestStatus: 200, manifest: manifest(server, '0.2.0', pkg.signature), files: { 'obrin.deb': { body: pkg.body } } });
  await panel.registered(obrin.pid);

  assert.deepEqual(await panel.command('click Проверить обновления'), { ok: true });
  const prompt = await waitFor('the update prompt', () => promptOf(obrin.pid));
  const labels = async () => (await panel.command('layout')).items.map((i) => i.label);
  await waitFor('the item renamed', async () => (await labels()).includes('Установить обновление 0.2.0'));
  assert.ok(!(await labels()).includes('Проверить обновления'));

  // A click on the prompt's text gives its page the keyboard, as a user's would; the page has it
  // a moment later, so Escape is pressed until the prompt goes (a second press changes nothing).
  xdotool('windowfocus', '--sync', prompt.id);
  xdotool('mousemove', String(prompt.x + 30), String(prompt.y + 30), 'click', '1');
  await waitFor('the prompt closed by Escape', () => {
    if (!promptOf(obrin.pid)) return true;
    xdotool('key', 'Escape');
    return false;
  }, { everyMs: 300 });
  const downloads = server.requests().filter((r) => r.path === '/download/obrin.deb').length;

  // The pending update comes back from the tray without a new check.
  assert.deepEqual(await panel.command('click Установить обновление 0.2.0'), { ok: true });
  await waitFor('the prompt again', () => promptOf(obrin.pid));
  assert.equal(server.requests().filter((r) => r.path === '/download/obrin.deb').length, downloads);
  assert.equal(obrin.exitInfo(), null);
});

// The prompt's own page in the web view, in a frame of the prompt window's inner size: its notes
// show whole lines only, longer notes scroll with a scrollbar that stays shown, and nothing covers
// the warning or the buttons.
test('the update prompt shows whole lines of its notes, scrolls longer ones, and covers neither the warning nor the buttons', async (t) => {
  const lines = (count) => Array.from({ length: count }, (_, i) => `Строка ${i + 1}: исправления`).join('\n');
  const cases = [
    { notes: 'Что нового:\nбыстрее', scrolls: false, shows: 2 },
    { notes: 'Что нового:', scrolls: false, shows: 1 },
    { notes: lines(12), scrolls: true },
    { notes: 'Длинная строка без переводов, которую страница переносит сама. '.repeat(6), scrolls: true },
    { notes: null },
  ];
  const server = await startDevServer();
  const home = makeHome();
  const query = encodeURIComponent(JSON.stringify(cases.map((c) => c.notes)));
  const obrin = startObrin(home, [`--server=${server.chatUrl}e2e/update-layout?notes=${query}`]);
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });
  await waitFor('every case measured', () => notes(server).find((n) => n.measured === cases.length));
  const layouts = notes(server).filter((n) => n.layout).map((n) => n.layout);
  assert.equal(layouts.length, cases.length);
  for (const [index, c] of cases.entries()) {
    const layout = layouts.find((l) => l.index === index);
    const what = `${JSON.stringify(c.notes)?.slice(0, 30)}: ${JSON.stringify(layout)}`;
    const { warning, buttons, view } = layout;
    assert.deepEqual(view, { width: 440, height: 250 }, what);
    // The warning and the buttons whole inside the window, in order, the notes above them.
    assert.ok(warning.top >= 0 && warning.bottom <= buttons[0].top, what);
    for (const button of buttons) assert.ok(button.bottom <= view.height && button.right <= view.width, what);
    assert.equal(layout.hidden, c.notes === null, what);
    if (c.notes === null) continue;
    assert.ok(layout.notes.bottom <= warning.top, what);
    const shown = layout.height / layout.line;
    assert.ok(shown >= 1 && Math.abs(shown - Math.round(shown)) < 0.01, `whole lines, ${what}`);
    if (c.shows) assert.equal(Math.round(shown), c.shows, what);
    assert.equal(layout.scrollHeight > layout.height + 1, c.scrolls, what);
    assert.equal(layout.scrolledTo > 0, c.scrolls, `scrolls, ${what}`);
    assert.equal(layout.scrollbar > 0, c.scrolls, `a scrollbar shown, ${what}`);
  }
});
