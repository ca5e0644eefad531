// What every browser test needs: the real `varnholt serve` on a loopback port
// with a fresh account database, Debian's chromium driven by playwright-core,
// and a browser context logged on as an account.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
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
  const context = await logOn(browser, server, { userName, password });
  const page = await context.newPage();
  const response = await page.goto(server.url);
  await context.close();
  return response.status();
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
