// A game started through a launch script: the script is already running when the program
// looks at the processes, and only later replaces itself with the game (exec). The next scan
// must see the game, not the shell the script started as.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, spawn, startDevServer, startObrin, waitFor } from './lib/harness.mjs';

const PREFIX = '🎮 Играет в ';
const SCAN_PERIOD_MS = 15000;

// A Steam library with the game (a copy of sleep) and its manifest, and the game's launch
// script beside it: it waits until the file "go" exists, then execs the game.
function installGame(root, folder, name) {
  const steamapps = join(root, 'games/steamapps');
  const dir = join(steamapps, 'common', folder);
  mkdirSync(join(dir, 'bin'), { recursive: true });
  writeFileSync(
    join(steamapps, 'appmanifest_5151.acf'),
    `"AppState"\n{\n\t"appid"\t\t"5151"\n\t"name"\t\t"${name}"\n\t"installdir"\t\t"${folder}"\n}\n`,
  );
  copyFileSync('/bin/sleep', join(dir, 'bin/game.x86_64'));
  const script = join(dir, 'start.sh');
  writeFileSync(
    script,
    // Waits for the test's word a bounded time, so that it never waits for a test that is gone.
    '#!/bin/sh\ncd "$(dirname "$0")"\nn=0\nwhile [ ! -e go ]; do n=$((n + 1)); [ "$n" -ge 300 ] && exit 124; sleep 0.1; done\n' +
      'exec ./bin/game.x86_64 600\n',
  );
  chmodSync(script, 0o755);
  return { dir, script };
}

test('a game that a launch script execs after the first scan shows in the chat status', async (t) => {
  const home = makeHome();
  const server = await startDevServer({ status: { text: 'Пишу код', presence: 'online' } });
  const game = installGame(home.root, 'ExecGame', 'Игра через скрипт');
  const launcher = spawn(game.script, [], { stdio: 'ignore' });
  const launcherExited = new Promise((resolve) => launcher.on('exit', resolve));
  const obrin = startObrin(home, [`--server=${server.chatUrl}`]);
  t.after(async () => {
    launcher.kill('SIGKILL');
    await launcherExited;
    await obrin.stop();
    await server.close();
    home.remove();
  });

  // The first scan runs as setup ends, before the chat page asks the API anything: by then
  // the table has met the script as the shell that runs it.
  await waitFor('the first API request', () => server.requests().find((r) => r.path.startsWith('/api/users/')));
  const bridgeCalls = () =>
    server.requests().filter((r) => r.path === '/api/users/@me' && !r.headers['x-demo-refresh']);
  assert.equal(bridgeCalls().filter((r) => r.method === 'PATCH').length, 0, 'no game before the exec');

  writeFileSync(join(game.dir, 'go'), '');
  const set = await waitFor('the game status written', () => bridgeCalls().find((r) => r.method === 'PATCH'), {
    timeoutMs: 3 * SCAN_PERIOD_MS,
  });
  assert.deepEqual(JSON.parse(set.body), { status: { text: PREFIX + 'Игра через скрипт', presence: 'online' } });
  assert.equal(launcher.exitCode, null, 'the game still runs, under the script\'s process id');
});
