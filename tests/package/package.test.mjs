// The Debian package: what it holds, its metadata as Debian's and the desktop's tools read it,
// and the program unpacked from it, started against the demo service. Run through tests/package/run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { chatPageLoads, mainWindowOf, makeHome, startDevServer, startObrin, waitFor } from '../e2e/lib/harness.mjs';

const PACKAGE = process.env.OBRIN_PACKAGE;
const ROOT = process.env.OBRIN_PACKAGE_ROOT;  // the package unpacked with dpkg-deb -x
const VERSION = process.env.OBRIN_VERSION;
if (!PACKAGE || !ROOT || !VERSION) throw new Error('run these tests through tests/package/run');

const PACKAGING_NOTES = new URL('../../cmake/package.cmake', import.meta.url);
const ID = 'chat.obrin.client';
const DESKTOP_FILE = `usr/share/applications/${ID}.desktop`;
const METAINFO_FILE = `usr/share/metainfo/${ID}.metainfo.xml`;
const HELPER_FILE = 'usr/libexec/obrin/obrin-install-update';
const POLICY_FILE = `usr/share/polkit-1/actions/${ID}.install-update.policy`;
// polkit's own DTD of action files, shipped by Debian's polkitd (scripts/setup installs it).
const POLICY_DTD = '/usr/share/polkit-1/policyconfig-1.dtd';
const CHAT_ENV = new URL('../../chat.env', import.meta.url);

// Every file of the package with its mode and owner.
const FILES = [
  ['usr/bin/obrin', '-rwxr-xr-x'],
  [HELPER_FILE, '-rwxr-xr-x'],
  [POLICY_FILE, '-rw-r--r--'],
  [DESKTOP_FILE, '-rw-r--r--'],
  ['usr/share/doc/obrin/changelog.gz', '-rw-r--r--'],
  ['usr/share/doc/obrin/copyright', '-rw-r--r--'],
  [`usr/share/icons/hicolor/128x128/apps/${ID}.png`, '-rw-r--r--'],
  [`usr/share/icons/hicolor/256x256/apps/${ID}.png`, '-rw-r--r--'],
  [`usr/share/icons/hicolor/32x32/apps/${ID}.png`, '-rw-r--r--'],
  [`usr/share/icons/hicolor/scalable/apps/${ID}.svg`, '-rw-r--r--'],
  ['usr/share/man/man1/obrin.1.gz', '-rw-r--r--'],
  [METAINFO_FILE, '-rw-r--r--'],
  // What the program puts into its web processes: the engine's texts in Russian, and their catalog.
  ['usr/lib/obrin/web-process/libobrin-web-process.so', '-rw-r--r--'],
  ['usr/share/obrin/locale/ru/LC_MESSAGES/WebKitGTK-4.1.mo', '-rw-r--r--'],
];

const run = (command, args) => spawnSync(command, args, { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });

// Key=value lines of the desktop entry's main group.
function desktopEntry() {
  const entry = {};
  for (const line of readFileSync(join(ROOT, DESKTOP_FILE), 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) entry[line.slice(0, at)] = line.slice(at + 1);
  }
  return entry;
}

test('the package is named after the version and holds exactly the program and its desktop files', () => {
  assert.equal(basename(PACKAGE), `obrin_${VERSION}_amd64.deb`);
  const listing = execFileSync('dpkg-deb', ['-c', PACKAGE], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line && !line.startsWith('d'))
    .map((line) => {
      const [mode, owner, , , , path] = line.split(/\s+/);
      return [path.replace(/^\.\//, ''), mode, owner];
    })
    .sort();
  assert.deepEqual(listing, FILES.map(([path, mode]) => [path, mode, 'root/root']).sort());
});

test('the control fields name the package, and its dependencies come from the binary', () => {
  const field = (name) => execFileSync('dpkg-deb', ['-f', PACKAGE, name], { encoding: 'utf8' }).trim();
  assert.equal(field('Package'), 'obrin');
  assert.equal(field('Version'), VERSION);
  assert.equal(field('Architecture'), 'amd64');
  assert.equal(field('Section'), 'net');
  assert.match(field('Maintainer'), /^.+ <[^@>]+@[^>]+>$/);
  assert.match(field('Description'), /^клиент чата OBRIN.*\n .+/);
  // dpkg-shlibdeps writes each library package with the version the binary needs.
  const depends = field('Depends').split(/,\s*/);
  for (const library of ['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libicu\\d+']) {
    assert.ok(depends.some((d) => new RegExp(`^${library} \\(>= [^)]+\\)$`).test(d)), `${library} in ${depends}`);
  }
  // Updates are installed through pkexec, which no library of ours pulls in.
  assert.ok(depends.includes('pkexec'), `pkexec in ${depends}`);
  // The HTTP client opens libcurl at its first request, so no linked library names it.
  assert.ok(depends.includes('libcurl4 (>= 7.85.0)'), `libcurl4 in ${depends}`);
  // Spelling in the chat's text fields works only with these dictionaries installed, and AAC and
  // H.264 messages play only with these media decoders and the MP4 demuxer.
  assert.deepEqual(field('Recommends').split(/,\s*/).sort(), [
    'aspell-en', 'aspell-ru', 'gstreamer1.0-libav', 'gstreamer1.0-plugins-good',
  ]);
});

test('Debian and desktop tools accept the package and its files', async (t) => {
  const checks = [
    ['desktop-file-validate', [join(ROOT, DESKTOP_FILE)]],
    ['appstreamcli', ['validate', '--no-net', join(ROOT, METAINFO_FILE)]],
  ];
  for (const [tool, args] of checks) {
    await t.test(tool, () => {
      const result = run(tool, args);
      assert.equal(result.status, 0, `${tool}:\n${result.stdout}${result.stderr}`);
      assert.doesNotMatch(result.stdout, /^[EW]: /m);
    });
  }
  await t.test('lintian: no error, and each warning justified in cmake/package.cmake', () => {
    const result = run('lintian', ['--allow-root', PACKAGE]);
    const tags = [...result.stdout.matchAll(/^([EW]): obrin[^:]*: (\S+)/gm)].map(([, level, tag]) => ({ level, tag }));
    assert.deepEqual(tags.filter((t) => t.level === 'E'), [], result.stdout);
    assert.equal(result.status, 0, `lintian:\n${result.stdout}${result.stderr}`);
    const notes = readFileSync(PACKAGING_NOTES, 'utf8');
    for (const { tag } of tags.filter((t) => t.level === 'W')) assert.ok(notes.includes(tag), `unjustified warning ${tag}`);
  });
});

test('the polkit action is valid for polkit and runs the packaged helper, with a Russian message', async (t) => {
  const policy = join(ROOT, POLICY_FILE);
  await t.test('xmllint against polkit\'s DTD', () => {
    const result = run('xmllint', ['--noout', '--dtdvalid', POLICY_DTD, policy]);
    assert.equal(result.status, 0, `xmllint:\n${result.stdout}${result.stderr}`);
  });
  const xpath = (expression) => {
    const result = run('xmllint', ['--xpath', expression, policy]);
    assert.equal(result.status, 0, `${expression}: ${result.stderr}`);
    return result.stdout.replace(/\n$/, '');  // xmllint ends its answer with a line break
  };
  assert.equal(xpath('count(/policyconfig/action)'), '1');
  assert.equal(xpath('string(/policyconfig/action/@id)'), `${ID}.install-update`);
  // pkexec takes this action for exactly the helper the package installs (with mode 0755, see FILES).
  assert.equal(xpath('string(//action/annotate[@key="org.freedesktop.policykit.exec.path"])'), `/${HELPER_FILE}`);
  assert.equal(xpath('string(//action/message[@xml:lang="ru"])'), 'Чтобы установить обновление OBRIN, нужен пароль администратора');
  assert.match(xpath('string(//action/description[@xml:lang="ru"])'), /^[А-Яа-яЁё ]+OBRIN$/);
  assert.match(xpath('string(//action/message[not(@xml:lang)])'), /OBRIN/);  // the default for other languages
  for (const who of ['allow_any', 'allow_inactive', 'allow_active']) {
    assert.equal(xpath(`string(//action/defaults/${who})`), 'auth_admin', who);
  }
});

test('the packaged helper trusts the build\'s update key, calls Debian\'s apt-get and loads no desktop library', () => {
  const helper = readFileSync(join(ROOT, HELPER_FILE));
  const pubkey = readFileSync(CHAT_ENV, 'utf8').match(/^UPDATE_PUBKEY=(\S+)$/m)[1];
  for (const value of [pubkey, '/usr/bin/apt-get', '/var/cache/obrin/updates']) {
    assert.ok(helper.includes(value), `${value} is not built into the helper`);
  }
  // The test builds' stand-in controls are handed on by those builds alone.
  for (const name of ['OBRIN_E2E_APT', 'OBRIN_TEST_APT']) assert.ok(!helper.includes(name), `${name} in the shipped helper`);
  const needed = [...execFileSync('readelf', ['-d', join(ROOT, HELPER_FILE)], { encoding: 'utf8' })
    .matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map(([, library]) => library.replace(/\.so.*/, ''));
  assert.deepEqual(needed.sort(), ['libc', 'libgcc_s', 'libsodium', 'libstdc++']);
});

test('the desktop entry starts the program and names the window and icon it shows', () => {
  const entry = desktopEntry();
  assert.equal(entry.Name, 'OBRIN');
  assert.match(entry.Comment, /[а-яё]/i);
  assert.equal(entry.Exec, 'obrin');
  assert.equal(entry.Icon, ID);
  assert.equal(entry.Categories, 'Network;Chat;InstantMessaging;');
  assert.equal(entry.StartupWMClass, ID);

  const metainfo = readFileSync(join(ROOT, METAINFO_FILE), 'utf8');
  assert.match(metainfo, new RegExp(`<id>${ID}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${ID}.desktop</launchable>`));
  assert.match(metainfo, new RegExp(`<release version="${VERSION.replaceAll('.', '\\.')}" date="\\d{4}-\\d\\d-\\d\\d"/>`));
});

test('each icon is as large as its hicolor folder says', () => {
  for (const size of [32, 128, 256]) {
    const png = readFileSync(join(ROOT, `usr/share/icons/hicolor/${size}x${size}/apps/${ID}.png`));
    assert.equal(png.toString('latin1', 12, 16), 'IHDR');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size]);
  }
  assert.match(readFileSync(join(ROOT, `usr/share/icons/hicolor/scalable/apps/${ID}.svg`), 'utf8'), /^<svg /);
});

test('the packaged program carries the installer-kind marker "deb"', () => {
  const binary = readFileSync(join(ROOT, 'usr/bin/obrin'));
  // The marker: the tag, a kind word and zero bytes, 27 bytes in all. The tag alone also sits
  // in the code that reads the marker.
  const tag = Buffer.from('OBRIN_PACKAGE=');
  const markers = [];
  for (let at = binary.indexOf(tag); at >= 0; at = binary.indexOf(tag, at + 1)) {
    const text = binary.toString('latin1', at, at + 27);
    if (/^OBRIN_PACKAGE=[a-z]+\0+$/.test(text)) markers.push(text.replace(/\0+$/, ''));
  }
  assert.deepEqual(markers, ['OBRIN_PACKAGE=deb']);
});

test('the packaged program starts, shows the chat page, and its window matches the desktop entry', async (t) => {
  const server = await startDevServer();
  const home = makeHome();
  // The shipped program looks for updates on the maker's site; here that request goes nowhere.
  Object.assign(home.env, { https_proxy: 'http://127.0.0.1:9', HTTPS_PROXY: 'http://127.0.0.1:9' });
  const obrin = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(async () => {
    await obrin.stop();
    await server.close();
    home.remove();
  });

  await waitFor('the chat page', () => chatPageLoads(server).length === 1);
  await waitFor('the chat API read', () =>
    server.requests().find((r) => r.path === '/api/users/@me' && r.headers['x-session-token']),
  );
  const window = await waitFor('the main window', () => mainWindowOf(obrin.pid)?.mapped && mainWindowOf(obrin.pid));
  const wmClass = execFileSync('xprop', ['-id', window.id, 'WM_CLASS'], { encoding: 'utf8' });
  const startupClass = desktopEntry().StartupWMClass;
  assert.equal(wmClass.trim(), `WM_CLASS(STRING) = "${startupClass}", "${startupClass}"`);
  assert.equal(obrin.exitInfo(), null, obrin.output());
});
