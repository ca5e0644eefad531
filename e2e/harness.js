// What every browser test needs: the real `varnholt serve` on a loopback port
// with a fresh account database, Debian's chromium driven by playwright-core,
// and a browser context logged on as an account.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));

// The build folder of scripts/build.sh, or $VARNHOLT_BUILD_DIR.
export const buildDir = resolve(process.env.VARNHOLT_BUILD_DIR ?? join(here, '..', 'build'));

// The system's chromium: $VARNHOLT_CHROMIUM, or chromium on the PATH. Never a
// downloaded browser.
export function chromiumPath() {
  if (process.env.VARNHOLT_CHROMIUM) return process.env.VARNHOLT_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(folder, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on the PATH; install Debian\'s chromium or set VARNHOLT_CHROMIUM');
}

const browserArgs = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), args: browserArgs });
}

// A new folder under the temporary directory. A server's folder goes with
// stop(); a screenshot folder stays for the person who reads the run.
export function scratchFolder(stem = 'varnholt-e2e-') {
  return mkdtempSync(join(tmpdir(), stem));
}

function waitForUrl(child, stderr) {
  return new Promise((resolvePromise, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no URL from varnholt: ${stderr()}`)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /Varnholt is serving at (\S+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolvePromise(match[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`varnholt ended with ${code}: ${stderr()}`));
    });
  });
}

// Starts `varnholt serve` on 127.0.0.1 with a new database in a scratch
// folder. Returns { url, adminPassword, storePath, folder, passwd, stop }.
export async function startServer({ extraArgs = [] } = {}) {
  const folder = scratchFolder();
  const storePath = join(folder, 'varnholt.db');
  const program = join(buildDir, 'varnholt');
  const child = spawn(program, ['serve', '--listen', '127.0.0.1:0', '--store', storePath,
    ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (chunk) => { err += chunk; });
  const url = await waitForUrl(child, () => err);
  child.removeAllListeners('exit');
  const adminPassword = readFileSync(`${storePath}.admin-password`, 'utf8').trim();
  return {
    url,
    adminPassword,
    storePath,
    folder,
    stderr: () => err,
    // `varnholt passwd NAME` on this server's database.
    passwd(name, password) {
      const run = spawnSync(program, ['passwd', name, '--store', storePath],
        { input: `${password}\n`, encoding: 'utf8' });
      if (run.status !== 0) throw new Error(`passwd ${name} failed: ${run.stderr}`);
    },
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await ended;
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// A browser context that answers the server's logon with these credentials
// (the Administrator's by default).
export function logOn(browser, server, { userName = 'Administrator', password } = {}) {
  return browser.newContext({
    httpCredentials: { username: userName, password: password ?? server.adminPassword },
  });
}
