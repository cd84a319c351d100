// Memory of the update-test build while a 100 MiB update is pending: resident size of the
// program (its own process, not the web view's helpers) just before the first check and once
// the prompt is open. Run through bench/update_pending/run.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { makeHome, startDevServer, startObrin, waitFor, windowsOf } from '../../tests/e2e/lib/harness.mjs';

const F = process.env.OBRIN_UPDATE_FIXTURES;
const MIB = Number(process.env.OBRIN_BENCH_PACKAGE_MIB || 100);
const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const home = makeHome();
const dir = join(home.root, 'pkg');
mkdirSync(join(dir, 'root/DEBIAN'), { recursive: true });
mkdirSync(join(dir, 'root/usr/share/obrin-bench'), { recursive: true });
writeFileSync(join(dir, 'root/DEBIAN/control'), 'Package: obrin-bench\nVersion: 0.2.0\nArchitecture: all\nMaintainer: b <b@example.invalid>\nDescription: b\n');
writeFileSync(join(dir, 'root/usr/share/obrin-bench/data'), randomBytes(MIB << 20));
execFileSync('dpkg-deb', ['-Znone', '--root-owner-group', '-b', join(dir, 'root'), join(dir, 'p.deb')], { stdio: 'ignore' });
execFileSync('minisign', ['-S', '-s', join(F, 'key.sec'), '-m', join(dir, 'p.deb'), '-x', join(dir, 'p.sig'), '-t', 'version:0.2.0'], { stdio: 'ignore' });
const body = readFileSync(join(dir, 'p.deb'));

const server = await startDevServer({ update: { port: 47812, cert: readFileSync(join(F, 'cert.pem')), key: readFileSync(join(F, 'cert.key')) } });
server.setUpdate({
  manifestStatus: 200,
  manifest: { version: '0.2.0', url: `${server.updateUrl}download/p.deb`, signature: readFileSync(join(dir, 'p.sig')).toString('base64') },
  files: { 'p.deb': { body } },
});
const obrin = startObrin(home, [`--server=${server.chatUrl}`], { bin: process.env.OBRIN_UPDATE_BIN });
// Idle: the chat page is loaded and the first check (15 s after start) has not begun.
await new Promise((resolve) => setTimeout(resolve, 12000));
const idle = rss(obrin.pid);
await waitFor('the prompt', () => windowsOf(obrin.pid).find((w) => w.title === 'Обновление OBRIN' && w.mapped), { timeoutMs: 60000 });
await new Promise((resolve) => setTimeout(resolve, 2000));
const pending = rss(obrin.pid);
console.log(`package ${(body.length / 1048576).toFixed(1)} MiB: idle ${idle.toFixed(1)} MiB, pending ${pending.toFixed(1)} MiB, ` +
  `above idle ${(pending - idle).toFixed(1)} MiB`);
await obrin.stop();
await server.close();
home.remove();
