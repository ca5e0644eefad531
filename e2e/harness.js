// What every browser test needs: a real server on a loopback port with a
// fresh account database (our own `varnholt serve`, or Debian's apache2 with
// mod_varnholt), Debian's chromium driven by playwright-core, and a browser
// context logged on as an account.
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync,
  writeFileSync,
} from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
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
  ...(process.env.VARNHOLT_E2E_HOST === 'nginx' ? ['--ignore-certificate-errors'] : []),
];

// How the flows' browser is set up. Playwright starts Chromium with its
// back-forward cache off (--disable-back-forward-cache) and its pop-up
// blocker off (--disable-popup-blocking); a browser as people use it has both
// on. A page that comes back from that cache runs no script.
export const playwrightChromium = { name: 'Chromium as Playwright starts it', withoutDefaults: [] };
export const backForwardCacheOn = {
  name: 'Chromium with its back-forward cache on',
  withoutDefaults: ['--disable-back-forward-cache'],
};
export const popupsBlocked = { name: 'Chromium blocking pop-ups', withoutDefaults: ['--disable-popup-blocking'] };

export function launchBrowser(setup = playwrightChromium) {
  return chromium.launch({ executablePath: chromiumPath(), args: browserArgs, ignoreDefaultArgs: setup.withoutDefaults });
}

// A browser of this setup with a profile of its own, logged on as the
// Administrator; preferences are the profile's Default/Preferences, where
// Chromium keeps the user's settings. Returns { context, close }; close()
// ends the browser and removes the profile.
export async function launchWithProfile(setup, server, preferences) {
  const folder = scratchFolder('varnholt-e2e-profile-');
  mkdirSync(join(folder, 'Default'));
  writeFileSync(join(folder, 'Default', 'Preferences'), JSON.stringify(preferences));
  const context = await chromium.launchPersistentContext(folder, {
    executablePath: chromiumPath(), args: browserArgs, ignoreDefaultArgs: setup.withoutDefaults,
    httpCredentials: { username: 'Administrator', password: server.adminPassword },
  });
  context.setDefaultTimeout(waitLimit);
  reportScriptErrors(context);
  return {
    context,
    async close() {
      await context.close();
      rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

// The flows that lead back through the browser's history run twice, each time
// in a suite of its own: in Chromium as Playwright starts it and with the
// back-forward cache on. body(setup, testOnce) declares the suite's hooks and
// tests; a flow that never goes back through the history is declared with
// testOnce, which runs it in the first suite only.
export function inEachHistorySetup(body) {
  for (const setup of [playwrightChromium, backForwardCacheOn]) {
    describe(setup.name, () => body(setup, setup === playwrightChromium ? test : () => {}));
  }
}

// A new folder under the temporary directory. A server's folder goes with
// stop(); a screenshot folder stays for the person who reads the run.
export function scratchFolder(stem = 'varnholt-e2e-') {
  return mkdtempSync(join(tmpdir(), stem));
}

// The host that runs the module in this run, chosen by $VARNHOLT_E2E_HOST:
// "varnholt", our own `varnholt serve` (the default), or "apache", Debian's
// apache2 with mod_varnholt and the example configuration apache/varnholt.conf.
// "nginx" is our own host behind Debian's nginx, which ends TLS, with the
// server block of the README's "Behind a proxy".
export const e2eHost = process.env.VARNHOLT_E2E_HOST || 'varnholt';
if (!['varnholt', 'apache', 'nginx'].includes(e2eHost)) {
  throw new Error(`VARNHOLT_E2E_HOST=${e2eHost}: want varnholt, apache or nginx`);
}
// nginx answers with a self-signed certificate made for the run: the browser
// and the tests' own requests accept it.
if (e2eHost === 'nginx') process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

// The status of a logon that asking again cannot fix (a disabled or
// locked-out account): our host answers 403 with the page that says why;
// under Apache, mod_auth_basic gives every refusal 401, with that page.
export const refusalStatus = e2eHost === 'apache' ? 401 : 403;

// The account store's policy a test wants, for either host: the option of
// `varnholt serve` and the directive of mod_varnholt that set it.
const storeSettings = {
  minPasswordLength: { option: '--min-password-length', directive: 'VarnholtMinPasswordLength' },
  lockoutThreshold: { option: '--lockout-threshold', directive: 'VarnholtLockoutThreshold' },
  lockoutMinutes: { option: '--lockout-minutes', directive: 'VarnholtLockoutMinutes' },
  codePage: { option: '--code-page', directive: 'VarnholtCodePage' },
};

// The pages' code page of every server of this run that does not choose its
// own, from $VARNHOLT_E2E_CODE_PAGE: the host's default (utf-8) when unset,
// or windows-1252.
export const e2eCodePage = process.env.VARNHOLT_E2E_CODE_PAGE || 'utf-8';
if (!['utf-8', 'windows-1252'].includes(e2eCodePage)) {
  throw new Error(`VARNHOLT_E2E_CODE_PAGE=${e2eCodePage}: want utf-8 or windows-1252`);
}

function settingRows(settings) {
  return Object.entries(settings).map(([name, value]) => {
    if (!storeSettings[name]) throw new Error(`no store setting ${name}`);
    return { ...storeSettings[name], value: String(value) };
  });
}

// A new server with a new database in a scratch folder, on the host of this
// run; settings such as { lockoutThreshold: 3 } set the store's policy, and
// { codePage: 'windows-1252' } the pages' code page (else the run's).
// Returns { url, adminPassword, storePath, folder, log, passwd, stop }:
// url is the site's root, which shows the main menu.
export function startServer({ settings = {} } = {}) {
  const rows = settingRows({
    ...(process.env.VARNHOLT_E2E_CODE_PAGE ? { codePage: e2eCodePage } : {}),
    ...settings,
  });
  if (e2eHost === 'apache') return startApacheServer(rows);
  if (e2eHost === 'nginx') return startBehindNginx(rows);
  return startOwnHost(rows);
}

// What every host's server has: `varnholt passwd NAME` on its database, and
// the removal of its folder.
function serverOf({ url, storePath, folder, log, stop }) {
  return {
    url,
    adminPassword: readFileSync(`${storePath}.admin-password`, 'utf8').trim(),
    storePath,
    folder,
    log,
    passwd(name, password) {
      const run = spawnSync(join(buildDir, 'varnholt'), ['passwd', name, '--store', storePath],
        { input: `${password}\n`, encoding: 'utf8' });
      if (run.status !== 0) throw new Error(`passwd ${name} failed: ${run.stderr}`);
    },
    async stop() {
      await stop();
      rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

// Ends a server: SIGTERM, and SIGKILL after waitLimit; a server started
// detached leads a process group, and whatever is left of the group goes too.
async function endProcess(child, { group = false } = {}) {
  const killRest = () => {
    try {
      if (group) process.kill(-child.pid, 'SIGKILL');
      else child.kill('SIGKILL');
    } catch {
      // Gone already.
    }
  };
  if (child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(killRest, waitLimit);
    await ended;
    clearTimeout(timer);
  }
  if (group) killRest();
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

// `varnholt serve` on 127.0.0.1, on a port it chooses.
async function startOwnHost(settings, extraOptions = []) {
  const folder = scratchFolder();
  const storePath = join(folder, 'varnholt.db');
  const options = settings.flatMap(({ option, value }) => [option, value]);
  const child = spawn(join(buildDir, 'varnholt'), ['serve', '--listen', '127.0.0.1:0', '--store', storePath,
    ...options, ...extraOptions], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (chunk) => { err += chunk; });
  const url = await waitForUrl(child, () => err);
  child.removeAllListeners('exit');
  return serverOf({ url, storePath, folder, log: () => err, stop: () => endProcess(child) });
}

// Debian's apache2 and its modules, as apxs names them, and the build's
// mod_varnholt.so, which the build makes only where it finds apxs.
function apacheLayout() {
  const query = (name) => {
    const run = spawnSync('apxs', ['-q', name], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`apxs -q ${name} failed; install apache2 and apache2-dev`);
    return run.stdout.trim();
  };
  if (!existsSync(join(buildDir, 'mod_varnholt.so'))) throw new Error(`no mod_varnholt.so in ${buildDir}`);
  return { binary: join(query('SBINDIR'), query('TARGET')), modules: query('LIBEXECDIR') };
}

// A server started detached outlives this process unless stopped; one that
// a failed run left running goes with the process, its children with it.
const runningGroups = new Set();
process.once('exit', () => {
  for (const pid of runningGroups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // Gone already.
    }
  }
});

// Apache will not run its children as root: as root they run as Debian's
// server user, who then owns the database's folder.
const apacheChildUser = 'www-data';

function idOf(user, flag) {
  const run = spawnSync('id', [flag, user], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`no user ${user}: ${run.stderr}`);
  return Number(run.stdout.trim());
}

// A port that was free a moment ago.
function freePort() {
  return new Promise((resolvePromise, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolvePromise(port));
    });
  });
}

function answers(port) {
  return new Promise((resolvePromise) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolvePromise(true); });
    socket.once('error', () => resolvePromise(false));
  });
}

// The server's own lines, then the example configuration with the Defines it
// leaves open: plain HTTP on the loopback site, the database in db/.
function apacheConfiguration(folder, port, layout, settings) {
  const site = `127.0.0.1:${port}`;
  const modules = ['mpm_event', 'authn_core', 'authz_core', 'authz_user', 'auth_basic', 'alias'];
  return [
    `ServerRoot "${folder}"`,
    `Listen ${site}`,
    'ServerName 127.0.0.1',
    `PidFile "${folder}/run/httpd.pid"`,
    `DefaultRuntimeDir "${folder}/run"`,
    `ErrorLog "${folder}/logs/error.log"`,
    'LogLevel info',
    ...modules.map((name) => `LoadModule ${name}_module ${layout.modules}/mod_${name}.so`),
    // Two children, as a server of Apache has several: whichever takes a
    // request must give the same answer (a repeated creation, the pages'
    // path). Each child has a logon cache and throttle of its own.
    'StartServers 2', 'ServerLimit 2', 'ThreadLimit 8', 'ThreadsPerChild 8', 'MaxRequestWorkers 16',
    'MinSpareThreads 16', 'MaxSpareThreads 16',
    ...(process.getuid() === 0 ? [`User ${apacheChildUser}`, `Group ${apacheChildUser}`] : []),
    'LogFormat "%h %l %u %t \\"%r\\" %>s %b" common',
    `CustomLog "${folder}/logs/access.log" common`,
    `Define VARNHOLT_LIB ${buildDir}`,
    `Define VARNHOLT_EXTENSION ${folder}/varnholt.so`,
    `Define VARNHOLT_STORE ${folder}/db/accounts.db`,
    `Define VARNHOLT_SITE ${site}`,
    'Define VARNHOLT_PLAIN_HTTP_ON_LOOPBACK',
    `Include "${join(here, '..', 'apache', 'varnholt.conf')}"`,
    ...settings.map(({ directive, value }) => `${directive} ${value}`),
    '',
  ].join('\n');
}

// The server's folder, readable by its children: the configuration, the
// extension module they load, logs, and the database's folder, theirs since
// SQLite makes files beside the database.
function apacheFolder() {
  const folder = scratchFolder('varnholt-e2e-apache-');
  chmodSync(folder, 0o755);
  for (const sub of ['logs', 'run', 'db']) mkdirSync(join(folder, sub));
  if (process.getuid() === 0) {
    chownSync(join(folder, 'db'), idOf(apacheChildUser, '-u'), idOf(apacheChildUser, '-g'));
  }
  copyFileSync(join(buildDir, 'varnholt.so'), join(folder, 'varnholt.so'));
  return folder;
}

function readIfThere(path) {
  return existsSync(path) ? readFileSync(path, 'utf8') : '';
}

// Starts apache2 in the foreground on a free port; another try on another
// port when the one chosen was taken meanwhile. Resolves once it has made
// the database and answers.
async function startApacheServer(settings) {
  const layout = apacheLayout();
  const folder = apacheFolder();
  const log = () => readIfThere(join(folder, 'logs', 'stderr.log')) + readIfThere(join(folder, 'logs', 'error.log'));
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const port = await freePort();
    const configPath = join(folder, 'httpd.conf');
    writeFileSync(configPath, apacheConfiguration(folder, port, layout, settings));
    const out = openSync(join(folder, 'logs', 'stderr.log'), 'a');
    // A process group of its own, which its children share.
    const child = spawn(layout.binary, ['-f', configPath, '-DFOREGROUND'], { stdio: ['ignore', out, out], detached: true });
    closeSync(out);
    runningGroups.add(child.pid);
    const stop = async () => {
      await endProcess(child, { group: true });
      runningGroups.delete(child.pid);
    };
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline && child.exitCode === null && child.signalCode === null) {
      // The parent writes its pid once its start is done (the database
      // made); it listens already before that.
      if (existsSync(join(folder, 'run', 'httpd.pid')) && await answers(port)) {
        return serverOf({
          url: `http://127.0.0.1:${port}/`, storePath: join(folder, 'db', 'accounts.db'), folder, log,
          stop,
        });
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    await stop();
  }
  const problem = log();
  rmSync(folder, { recursive: true, force: true });
  throw new Error(`apache2 did not start: ${problem}`);
}

// The README's nginx server block, as an administrator copies it.
function readmeNginxBlock() {
  const readme = readFileSync(join(here, '..', 'README.md'), 'utf8');
  const match = /^## Behind a proxy$[\s\S]*?^```nginx\n([\s\S]*?)^```$/m.exec(readme);
  if (!match) throw new Error('no nginx block in the README\'s "Behind a proxy"');
  return match[1];
}

// The README's block with this run's certificate, port and server put in
// where it names its own; every other line stays as it is.
function nginxSiteBlock(folder, port, upstream) {
  const replacements = [
    ['listen 443 ssl;', `listen 127.0.0.1:${port} ssl;`],
    ['/etc/ssl/certs/admin.example.org.pem', join(folder, 'cert.pem')],
    ['/etc/ssl/private/admin.example.org.key', join(folder, 'key.pem')],
    ['http://127.0.0.1:8080', upstream],
  ];
  let block = readmeNginxBlock();
  for (const [from, to] of replacements) {
    if (!block.includes(from)) throw new Error(`the README's nginx block no longer has "${from}"`);
    block = block.replace(from, to);
  }
  return block;
}

// nginx's main configuration around the site: everything it writes in the
// folder, in the foreground, one worker.
function nginxConfiguration(folder, site) {
  return [
    ...(process.getuid() === 0 ? ['user nobody nogroup;'] : []),
    'daemon off;',
    'worker_processes 1;',
    `pid ${join(folder, 'nginx.pid')};`,
    `error_log ${join(folder, 'error.log')} info;`,
    'events { worker_connections 256; }',
    'http {',
    `    access_log ${join(folder, 'access.log')};`,
    ...['client_body', 'proxy', 'fastcgi', 'uwsgi', 'scgi'].map(
      (kind) => `    ${kind}_temp_path ${join(folder, 'temp', kind)};`),
    site,
    '}',
    '',
  ].join('\n');
}

function makeCertificate(folder) {
  const run = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1', '-keyout', join(folder, 'key.pem'),
    '-out', join(folder, 'cert.pem')], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`openssl req failed: ${run.stderr}`);
}

// `varnholt serve` on loopback, told the origin the browser sees, behind
// nginx on a free port. Resolves once nginx answers.
async function startBehindNginx(settings) {
  const port = await freePort();
  const origin = `https://127.0.0.1:${port}`;
  const inner = await startOwnHost(settings, ['--public-origin', origin]);
  const folder = scratchFolder('varnholt-e2e-nginx-');
  chmodSync(folder, 0o755);
  mkdirSync(join(folder, 'temp'));
  if (process.getuid() === 0) chownSync(join(folder, 'temp'), idOf('nobody', '-u'), idOf('nobody', '-g'));
  makeCertificate(folder);
  const configPath = join(folder, 'nginx.conf');
  writeFileSync(configPath, nginxConfiguration(folder, nginxSiteBlock(folder, port, inner.url.replace(/\/$/, ''))));
  const out = openSync(join(folder, 'stderr.log'), 'a');
  const child = spawn('nginx', ['-p', folder, '-c', configPath, '-e', join(folder, 'error.log')],
    { stdio: ['ignore', out, out], detached: true });
  closeSync(out);
  runningGroups.add(child.pid);
  const log = () => inner.log() + readIfThere(join(folder, 'stderr.log')) + readIfThere(join(folder, 'error.log'));
  const stop = async () => {
    await endProcess(child, { group: true });
    runningGroups.delete(child.pid);
    rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
    await inner.stop();
  };
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline && child.exitCode === null && child.signalCode === null) {
    if (existsSync(join(folder, 'nginx.pid')) && await answers(port)) {
      return { ...inner, url: `${origin}/`, log, stop };
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  const problem = log();
  await stop();
  throw new Error(`nginx did not start: ${problem}`);
}

// A browser context that answers the server's logon with these credentials
// (the Administrator's by default); other options go to the context as they
// are, such as javaScriptEnabled.
export async function logOn(browser, server, { userName = 'Administrator', password, ...contextOptions } = {}) {
  const context = await browser.newContext({
    httpCredentials: { username: userName, password: password ?? server.adminPassword },
    ...contextOptions,
  });
  reportScriptErrors(context);
  return context;
}

// The pages' scripts never fail; when one does, a flow waits in vain for
// what the script should have done, and the run says why.
export function reportScriptErrors(context) {
  context.on('weberror', (webError) => {
    console.log(`script error on ${webError.page()?.url() ?? 'a page'}: ${webError.error().message}`);
  });
}

// Every wait of a browser test is bounded by this many milliseconds.
export const waitLimit = 10000;

// A logged-on browser page at the main menu.
export async function openMainMenu(browser, server, credentials = {}) {
  const context = await logOn(browser, server, credentials);
  context.setDefaultTimeout(waitLimit);
  const page = await context.newPage();
  const response = await page.goto(server.url);
  if (response.status() !== 200) throw new Error(`main menu answered ${response.status()}`);
  return { context, page };
}

// The hooks of a suite that drives one server from one logged-on page: a
// fresh server (startServer's options), a browser of setup, the main menu.
// assign receives { server, browser, context, page } once they are there.
export function useLoggedOnPage(setup, serverOptions, assign) {
  let session = {};
  before(async () => {
    session.server = await startServer(serverOptions);
    session.browser = await launchBrowser(setup);
    session = { ...session, ...(await openMainMenu(session.browser, session.server)) };
    assign(session);
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.stop();
  });
}

// The URL of a command of the module on this server, with its parameters.
export function commandUrl(server, command, parameters = {}) {
  const url = new URL('varnholt', server.url);
  url.searchParams.set('MfcISAPICommand', command);
  for (const [name, value] of Object.entries(parameters)) url.searchParams.set(name, value);
  return url.href;
}

// A button or submit input by its label, spaces around the label ignored.
export function button(page, label) {
  return page.getByRole('button', { name: label, exact: true });
}

// Runs action, which makes the main window's launch script open the pop-up
// window, and returns the pop-up page once it has loaded.
export async function popupFrom(page, action) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), action()]);
  await popup.waitForLoadState('load');
  return popup;
}

// The title and message of a message or confirmation pop-up, the message's
// line breaks as "\n".
export async function dialogOf(popup) {
  const text = await popup.locator('td').first().innerText();
  return { title: await popup.title(), text: text.trim() };
}

// Presses a pop-up's button that closes the pop-up, and waits until it has.
export async function pressAndClose(popup, label) {
  const closed = popup.waitForEvent('close');
  // The pop-up's script may close it before the click has been confirmed;
  // a click that truly failed ends in the wait for the close instead.
  await button(popup, label).click({ noWaitAfter: true }).catch(() => {});
  await closed;
}

// OK in a message pop-up; resolves once the main window shows a page titled
// title (a follow-up command, or the page that BACK returns to).
export async function acknowledge(popup, page, title) {
  await pressAndClose(popup, 'OK');
  await waitForTitle(page, title);
}

export async function waitForTitle(page, title) {
  await page.waitForFunction((wanted) => document.title === wanted && document.readyState === 'complete', title);
}

// The browser's own Back button, to a page titled title. A page that comes
// back from the back-forward cache fires no load event to wait for.
export async function goBack(page, title) {
  await page.goBack({ waitUntil: 'commit' });
  await waitForTitle(page, title);
}

// The action word in the hidden field "Selection" of the page's MainForm.
export function actionWordOf(page) {
  return page.evaluate(() => document.forms.MainForm.Selection.value);
}

// What the user detail page shows.
export async function readUserDetail(page) {
  return page.evaluate(() => {
    const form = document.forms.MainForm;
    const cells = [...document.querySelectorAll('td')].map((cell) => cell.innerText.trim());
    return {
      userName: cells[cells.indexOf('Username:') + 1],
      fullName: form.Fullname.value,
      description: form.Description.value,
      mustChangePassword: form.MustChangePass.checked,
      cannotChangePassword: form.CannotChangePass.checked,
      neverExpires: form.NeverExpires.checked,
      disabled: form.Disabled.checked,
      lockedOut: form.LockedOut ? form.LockedOut.checked : null,
      lockText: cells.find((cell) => /^Account (not )?locked out\.$/.test(cell)),
    };
  });
}

// The rows of a list page (user or group list): the text of each cell but
// the button's.
export async function readTableRows(page) {
  return page.evaluate(() => [...document.forms.MainForm.querySelectorAll(':scope > table > tbody > tr')]
    .slice(1)
    .map((row) => [...row.children].slice(0, -1).map((cell) => cell.innerText.trim())));
}

// Presses "Select" in the row of the list whose first cell is name.
export async function pressSelect(page, name) {
  const row = page.locator('form[name=MainForm] > table > tbody > tr')
    .filter({ has: page.locator('td:first-child').getByText(name, { exact: true }) });
  await button(row, 'Select').click();
}

// The same, for a row whose "Select" leads to a page titled title.
export async function selectRow(page, name, title) {
  await pressSelect(page, name);
  await waitForTitle(page, title);
}

// The detail page of an account as a second request in a page of its own.
export async function userDetailOf(context, server, name) {
  const page = await context.newPage();
  // An account that cannot be read gets the error pop-up instead of the page.
  page.on('popup', (popup) => popup.close());
  await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: name }));
  const title = await page.title();
  const detail = title === 'Detailed user information' ? await readUserDetail(page) : null;
  await page.close();
  return detail;
}

// Whether name can log on with password: the status of the main menu.
export async function logonStatus(browser, server, userName, password) {
  return (await logonAnswer(browser, server, userName, password)).status;
}

// The same, with the text of the page shown: the menu's, or the refusal's.
export async function logonAnswer(browser, server, userName, password) {
  const context = await logOn(browser, server, { userName, password });
  const page = await context.newPage();
  const response = await page.goto(server.url);
  const text = await page.locator('body').innerText();
  await context.close();
  return { status: response.status(), text };
}

// Creates an account through the form for a new user, from the user list,
// and returns to the user list. Options: the boxes to have checked.
export async function createUser(page, server, userName, options = {}) {
  await page.goto(commandUrl(server, 'UserSelection'));
  await button(page, 'Create User').click();
  await waitForTitle(page, 'Create user profile');
  await fillCreateForm(page, userName, { mustChangePassword: false, ...options });
  const popup = await popupFrom(page, () => button(page, 'Save Change').click());
  const dialog = await dialogOf(popup);
  if (!dialog.text.includes('has been created')) throw new Error(`creating ${userName}: ${dialog.text}`);
  await acknowledge(popup, page, 'Select a user to administer');
}

export async function fillCreateForm(page, userName, options = {}) {
  await page.fill('input[name=Username]', userName);
  await page.fill('input[name=Fullname]', options.fullName ?? '');
  await page.fill('input[name=Description]', options.description ?? '');
  await page.setChecked('input[name=MustChangePass]', options.mustChangePassword ?? true);
  await page.setChecked('input[name=CannotChangePass]', options.cannotChangePassword ?? false);
  await page.setChecked('input[name=NeverExpires]', options.neverExpires ?? false);
  await page.setChecked('input[name=Disabled]', options.disabled ?? false);
}

// One screenshot of each distinct page per run of a test file, into one
// folder under the temporary directory that stays for the reader. The few
// that the README shows ({ docs: true }) also go to docs/ when
// $VARNHOLT_DOCS_SCREENSHOTS is set, a main window 800 pixels wide as in a
// small browser window and as tall as the page; a pop-up has the size its
// launch script asks for.
let shotFolder;
const shotsTaken = new Set();
const docsFolder = join(here, '..', 'docs');
const docsWidth = 800;
export async function screenshotOnce(page, name, { docs = false } = {}) {
  if (shotsTaken.has(name)) return;
  shotsTaken.add(name);
  shotFolder ??= scratchFolder('varnholt-e2e-shots-');
  const path = join(shotFolder, `${name}.png`);
  await page.screenshot({ path, fullPage: true });
  console.log(`screenshot: ${path}`);
  if (!docs || !process.env.VARNHOLT_DOCS_SCREENSHOTS) return;
  const viewport = page.viewportSize();
  const narrow = viewport.width > docsWidth;
  if (narrow) await page.setViewportSize({ width: docsWidth, height: 100 });
  const docsPath = join(docsFolder, `${name}.png`);
  await page.screenshot({ path: docsPath, fullPage: true });
  if (narrow) await page.setViewportSize(viewport);
  console.log(`screenshot: ${docsPath}`);
}

// A request of a command outside the browser, as another administrator's
// client would send it; returns the response's text.
export async function requestCommand(server, command, parameters = {}, { userName = 'Administrator', password } = {}) {
  const credentials = Buffer.from(`${userName}:${password ?? server.adminPassword}`).toString('base64');
  const response = await fetch(commandUrl(server, command, parameters),
    { headers: { Authorization: `Basic ${credentials}` }, signal: AbortSignal.timeout(waitLimit) });
  if (response.status !== 200) throw new Error(`${command} answered ${response.status}`);
  return response.text();
}

// The options of a test of one flow: a bound on the whole flow.
export const flow = { timeout: 30000 };
