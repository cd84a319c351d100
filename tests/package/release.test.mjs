// scripts/release in throw-away copies of this tree: what it refuses (with nothing written) and
// one whole release, read back by the program's own update code. Run through tests/package/run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import {
  chmodSync, cpSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = fileURLToPath(new URL('../..', import.meta.url));
const VERSION = process.env.OBRIN_VERSION;
const RELEASE_CHECK = process.env.OBRIN_RELEASE_CHECK;
if (!VERSION || !RELEASE_CHECK) throw new Error('run these tests through tests/package/run');

const PASSWORD = 'correct horse';
const scratch = mkdtempSync(join(tmpdir(), 'obrin-release-test-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;
const fresh = (name) => {
  const dir = join(scratch, `${name}-${++counter}`);
  mkdirSync(dir, { recursive: true });
  return dir;
};

// A minisign key pair made by the real tool; with a password when one is given.
function makeKey(password) {
  const dir = fresh('key');
  const key = { pub: join(dir, 'key.pub'), sec: join(dir, 'key.sec') };
  const args = ['-G', '-p', key.pub, '-s', key.sec, ...(password ? [] : ['-W'])];
  execFileSync('minisign', args, { input: password ? `${password}\n${password}\n` : '', stdio: ['pipe', 'ignore', 'ignore'] });
  return key;
}

// A committed copy of this tree's files whose program trusts `key` and has `version`. Its Windows
// installer packs the stand-in program of the installer's tests (tests/windows/installer), which
// keeps the cross build short: the release tool is under test here, the program is not. With
// `windowsProgram: null` the Windows build packs no program, as before the program was part of it.
function makeTree({ key, version = VERSION, windowsProgram = 'obrin_standin_new' }) {
  const dir = fresh('tree');
  const files = execFileSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], { cwd: SOURCE })
    .toString()
    .split('\0')
    .filter(Boolean);
  for (const file of files) {
    try {
      mkdirSync(dirname(join(dir, file)), { recursive: true });
      cpSync(join(SOURCE, file), join(dir, file));
    } catch (error) {
      if (error.code !== 'ENOENT') throw error;  // deleted in the working tree
    }
  }
  const cmakeLists = join(dir, 'CMakeLists.txt');
  writeFileSync(cmakeLists, readFileSync(cmakeLists, 'utf8').replace(/^project\(OBRIN VERSION [0-9.]+/m, `project(OBRIN VERSION ${version}`));
  const pubkey = Buffer.from(readFileSync(key.pub)).toString('base64');
  const installerCmake = join(dir, 'cmake/windows_installer.cmake');
  const packed = { PROGRAM: windowsProgram ?? '""', LOADER: windowsProgram === null ? '""' : 'obrin_standin_loader' };
  let installerText = readFileSync(installerCmake, 'utf8');
  for (const [what, value] of Object.entries(packed)) {
    const line = new RegExp(`^(\\s*set\\(OBRIN_INSTALLER_${what} )[^)]*\\)`, 'm');
    assert.match(installerText, line);
    installerText = installerText.replace(line, `$1${value})`);
  }
  writeFileSync(installerCmake, installerText);
  const env = join(dir, 'chat.env');
  writeFileSync(env, readFileSync(env, 'utf8').replace(/^UPDATE_PUBKEY=.*$/m, `UPDATE_PUBKEY=${pubkey}`));
  const git = (...args) => execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', ...args], { cwd: dir, stdio: 'ignore' });
  git('init', '-q');
  git('add', '-A');
  git('commit', '-q', '-m', 'release test');
  return dir;
}

function release(tree, { key, notes, out, password = PASSWORD, extra = [] }) {
  const result = spawnSync('bash', [join(tree, 'scripts/release'), '--key', key, '--notes', notes, '--out', out, ...extra], {
    input: `${password}\n`,
    encoding: 'utf8',
    timeout: 1700000,
  });
  return { status: result.status, stderr: result.stderr };
}

// Names and bytes of everything in a folder (nothing there: an empty list; a file: its bytes).
// Of /proc only the names that are not processes.
function contents(dir) {
  try {
    if (statSync(dir).isFile()) return readFileSync(dir).toString('base64');
    if (dir === '/proc') return readdirSync(dir).filter((name) => !/^\d+$/.test(name)).sort();
    return readdirSync(dir).sort().map((name) => [name, readFileSync(join(dir, name)).toString('base64')]);
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

function notesFile(bytes) {
  const file = join(fresh('notes'), 'notes.txt');
  writeFileSync(file, bytes);
  return file;
}

test('the release tool refuses bad input, says why and writes nothing', async (t) => {
  const trusted = makeKey(PASSWORD);
  const other = makeKey('');
  const tree = makeTree({ key: trusted, version: '2.10.3' });
  const goodNotes = notesFile('Исправления.\n');
  const lastRelease = (version) => () => {
    const out = fresh('out');
    writeFileSync(join(out, 'latest.json'), JSON.stringify({ version }));
    return out;
  };
  const readOnly = () => {
    if (process.getuid() === 0) return '/proc';  // permissions do not stop root; /proc takes no files
    const out = fresh('out');
    chmodSync(out, 0o555);
    return out;
  };
  const cases = [
    { name: 'missing key', key: '/nonexistent/key.sec', error: /secret key file not found or not readable: \/nonexistent\/key\.sec/ },
    { name: 'wrong password', password: 'wrong', error: /cannot sign with .*Wrong password for that key/ },
    { name: 'empty password', password: '', error: /cannot sign with .*Wrong password/ },
    { name: 'a key the program does not trust', key: other.sec, error: /is not the one the program trusts \(UPDATE_PUBKEY in chat.env\)/ },
    { name: 'notes not UTF-8', notes: notesFile(Buffer.from([0x4f, 0x4b, 0xff, 0xfe, 0x0a])), error: /the notes file is not valid UTF-8/ },
    { name: 'notes file missing', notes: '/nonexistent/notes.txt', error: /notes file not found or not readable/ },
    { name: 'output path is a file', out: () => notesFile('x'), error: /cannot create the output folder/ },
    { name: 'output folder inside a missing folder', out: () => join(fresh('out'), 'a/b'), error: /cannot create the output folder/ },
    { name: 'output folder not writable', out: readOnly, error: /cannot write to the output folder/ },
    { name: 'same version as the last release', out: lastRelease('2.10.3'), error: /version 2\.10\.3 is not greater than the last release 2\.10\.3/ },
    { name: 'last release newer', out: lastRelease('v2.11.0'), error: /not greater than the last release v2\.11\.0/ },
    { name: 'last release newer by a number, not by text', out: lastRelease('2.10.10'), error: /not greater than the last release 2\.10\.10/ },
    { name: 'last release of the same version with build data', out: lastRelease('2.10.3+build.7'), error: /not greater/ },
    { name: 'last release unreadable', out: lastRelease(42), error: /cannot read the last release's version/ },
    { name: 'last release not a version', out: lastRelease('latest'), error: /is not a semantic version: latest/ },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const out = typeof c.out === 'function' ? c.out() : fresh('out');
      const before = contents(out);
      const notes = c.notes ?? goodNotes;
      const result = release(tree, { key: c.key ?? trusted.sec, notes, out, password: c.password ?? PASSWORD });
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr, c.error);
      assert.deepEqual(contents(out), before, 'the output folder is as it was');
    });
  }

  await t.test('a Windows build that makes no program yet', () => {
    const bare = makeTree({ key: trusted, version: '2.10.3', windowsProgram: null });
    const out = fresh('out');
    const before = contents(out);
    const result = release(bare, { key: trusted.sec, notes: goodNotes, out });
    assert.equal(result.status, 1, result.stderr);
    assert.match(result.stderr, /the Windows build does not make obrin\.exe yet, so there is no installer to release/);
    assert.doesNotMatch(result.stderr, /building in/, 'refused before the package is built');
    assert.deepEqual(contents(out), before, 'the output folder is as it was');
  });

  // In a dirty tree the release stops at the tree check: versions the tool accepts get that far.
  writeFileSync(join(tree, 'uncommitted.txt'), 'work in progress\n');
  const versions = [
    ['no release yet', null],
    ['older patch', '2.10.2'],
    ['older minor, larger by text', '2.9.99'],
    ['pre-release of this version', '2.10.3-rc.1'],
    ['older, with leading v', 'vv1.0.0'],
    ['older, with build data', '2.10.2+build.9'],
  ];
  for (const [name, last] of versions) {
    await t.test(`dirty tree, ${name}`, () => {
      const out = last === null ? join(fresh('out'), 'new') : lastRelease(last)();
      const before = contents(out);
      const result = release(tree, { key: trusted.sec, notes: goodNotes, out });
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr, /the working tree has uncommitted changes[^]*uncommitted\.txt/);
      assert.deepEqual(contents(out), before, 'the output folder is as it was');
    });
  }
});

test('a release: clean builds of the package and the Windows installer, signed, with a manifest the program reads back', async (t) => {
  const key = makeKey(PASSWORD);
  const tree = makeTree({ key });
  const out = fresh('out');
  writeFileSync(join(out, 'latest.json'), JSON.stringify({ version: `${VERSION}-rc.1` }));
  writeFileSync(join(out, 'older-file.txt'), 'kept');
  const notesText = 'Что нового:\n— статус игры "в кавычках" и \\ косая черта\n';
  const package_ = `obrin_${VERSION}_amd64.deb`;
  const installer = `OBRIN-${VERSION}-setup.exe`;
  const started = new Date(Math.floor(Date.now() / 1000) * 1000);

  const result = release(tree, {
    key: key.sec,
    notes: notesFile(notesText),
    out,
    extra: ['--base-url', 'https://downloads.example/obrin', '--build-dir', join(scratch, 'release-build'),
      '--windows-build-dir', join(scratch, 'release-build-windows')],
  });
  assert.equal(result.status, 0, result.stderr);
  assert.deepEqual(readdirSync(out).sort(),
    ['latest.json', 'older-file.txt', package_, `${package_}.minisig`, installer, `${installer}.minisig`].sort());

  const manifest = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
  const signatureFile = readFileSync(join(out, `${package_}.minisig`), 'utf8');
  const installerSignatureFile = readFileSync(join(out, `${installer}.minisig`), 'utf8');
  assert.deepEqual(Object.keys(manifest).sort(), ['notes', 'platforms', 'pub_date', 'version']);
  assert.equal(manifest.version, VERSION);
  assert.equal(manifest.notes, notesText.replace(/\n$/, ''));
  assert.match(manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.ok(new Date(manifest.pub_date) >= started && new Date(manifest.pub_date) <= new Date());
  assert.deepEqual(manifest.platforms, {
    'linux-x86_64-deb': {
      url: `https://downloads.example/obrin/${package_}`,
      signature: Buffer.from(signatureFile).toString('base64'),
    },
    'windows-x86_64-nsis': {
      url: `https://downloads.example/obrin/${installer}`,
      signature: Buffer.from(installerSignatureFile).toString('base64'),
    },
  });

  // The real minisign accepts both, and their trusted comments name the version and the file.
  for (const [file, text] of [[package_, signatureFile], [installer, installerSignatureFile]]) {
    const trusted = text.split('\n').find((line) => line.startsWith('trusted comment: '));
    const fields = trusted.slice('trusted comment: '.length).split('\t');
    assert.ok(fields.includes(`version:${VERSION}`) && fields.includes(`file:${file}`), trusted);
    execFileSync('minisign', ['-V', '-q', '-p', key.pub, '-m', join(out, file)]);
  }
  assert.equal(execFileSync('dpkg-deb', ['-f', join(out, package_), 'Version'], { encoding: 'utf8' }).trim(), VERSION);
  // A Windows program, which the updater starts as an NSIS installer.
  assert.equal(readFileSync(join(out, installer)).subarray(0, 2).toString('latin1'), 'MZ');

  // The program's own code, as the Linux and the Windows build run it: the manifest through
  // fetch_update_release, the file through verify_installer_signature.
  const tamper = (file) => {
    const copy = join(fresh('tampered'), file);
    const bytes = readFileSync(join(out, file));
    bytes[bytes.length >> 1] ^= 1;
    writeFileSync(copy, bytes);
    return copy;
  };
  const linux = 'linux-x86_64-deb';
  const windows = 'windows-x86_64-nsis';
  const readBack = [
    { name: 'an older program takes the update', file: join(out, package_), platform: linux, running: '0.0.1', ok: true },
    { name: 'a changed byte fails the signature', file: tamper(package_), platform: linux, running: '0.0.1', error: /The signature verification failed/ },
    { name: 'the same version is no update', file: join(out, package_), platform: linux, running: VERSION, error: /offers no update/ },
    { name: 'an older Windows program takes the installer', file: join(out, installer), platform: windows, running: '0.0.1', ok: true },
    { name: 'a changed byte of the installer fails the signature', file: tamper(installer), platform: windows, running: '0.0.1', error: /The signature verification failed/ },
  ];
  for (const c of readBack) {
    await t.test(c.name, () => {
      const check = spawnSync(RELEASE_CHECK, [join(out, 'latest.json'), c.file, key.pub, c.running, c.platform], { encoding: 'utf8' });
      if (c.ok) {
        assert.equal(check.status, 0, check.stdout + check.stderr);
        assert.match(check.stdout, new RegExp(`^version ${VERSION.replaceAll('.', '\\.')}\\n[^]*signature verified`));
      } else {
        assert.equal(check.status, 1, check.stdout + check.stderr);
        assert.match(check.stderr, c.error);
      }
    });
  }

  await t.test('the same version again is refused', () => {
    const before = contents(out);
    const again = release(tree, { key: key.sec, notes: notesFile('again\n'), out });
    assert.equal(again.status, 1, again.stderr);
    assert.match(again.stderr, new RegExp(`version ${VERSION.replaceAll('.', '\\.')} is not greater than the last release`));
    assert.deepEqual(contents(out), before);
  });
});
