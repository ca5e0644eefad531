// Requests that try to act through another user's pages: an ordinary
// account's crafted main-menu requests, meant to move every user's forms
// elsewhere, and the pages of another origin on the same host (another port
// of 127.0.0.1), which try to change and delete accounts with the
// Administrator's logged-on browser.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, flow, launchBrowser, logonStatus, openMainMenu,
  popupFrom, selectRow, startServer, userDetailOf, waitForTitle,
} from './harness.js';

let server;
let browser;
let admin;
let clerk;
let attacker;

const userList = 'Select a user to administer';
const userDetail = 'Detailed user information';
const targetPassword = 'Target-Pass-1';

// A web server of the attacker's on another port of the same host: each
// path is one page, written by pages[path](varnholtUrl).
function startAttackerSite(pages) {
  const site = createServer((request, response) => {
    const page = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(page ? 200 : 404, { 'Content-Type': 'text/html' });
    response.end(page ? page(server) : '');
  });
  return new Promise((resolve) => site.listen(0, '127.0.0.1', () => resolve(site)));
}

function siteUrl(path) {
  return `http://127.0.0.1:${attacker.address().port}${path}`;
}

const hidden = (name, value) => `<input type="hidden" name="${name}" value="${value}">`;
const saveForm = (action, method) =>
  `<form id="f" method="${method}" action="${action}">` +
  hidden('MfcISAPICommand', 'UserDetailOption') + hidden('Buffer', 'UserDetail') +
  hidden('Selection', 'save') + hidden('Username', 'target') + hidden('Fullname', 'Forged') +
  hidden('Disabled', 'on') + '</form><script>document.getElementById("f").submit()</script>';
const passwordForm = (action) =>
  `<form id="f" method="POST" action="${action}">` +
  hidden('MfcISAPICommand', 'CheckPassword') + hidden('Destination', 'UserSelection') +
  hidden('Selection', 'target') + hidden('Password1', 'Forged-Pass-1') +
  hidden('Password2', 'Forged-Pass-1') + '</form><script>document.getElementById("f").submit()</script>';

const attacks = {
  '/image': (s) => `<img src="${commandUrl(s, 'DeleteUser', { Buffer: 'UserSelection', Selection: 'target' })}">`,
  '/link': (s) => `<a id="go" href="${commandUrl(s, 'DeleteUser', { Buffer: 'UserSelection', Selection: 'target' })}">next</a>`,
  '/navigation': (s) => `<script>location = ${JSON.stringify(commandUrl(s, 'UserDetailOption',
    { Buffer: 'UserDetail', Selection: 'save', Username: 'target', Fullname: 'Forged', Disabled: 'on' }))}</script>`,
  '/form-get': (s) => saveForm(new URL('varnholt', s.url).href, 'GET'),
  '/form-post': (s) => saveForm(new URL('varnholt', s.url).href, 'POST'),
  '/password': (s) => passwordForm(new URL('varnholt', s.url).href),
  '/menu': (s) => `<a id="go" href="${commandUrl(s, 'Display', { DllName: '/varnholt' })}">admin</a>`,
};

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = await openMainMenu(browser, server);
  await createUser(admin.page, server, 'clerk', { fullName: 'Clara Clerk' });
  server.passwd('clerk', 'Clerk-Pass-1');
  await createUser(admin.page, server, 'target', { fullName: 'Tara Target', description: 'kept' });
  server.passwd('target', targetPassword);
  clerk = await openMainMenu(browser, server, { userName: 'clerk', password: 'Clerk-Pass-1' });
  attacker = await startAttackerSite(attacks);
});

after(async () => {
  attacker?.close();
  await browser?.close();
  await server?.stop();
});

// The actions of the page's forms that lead anywhere but the mount. A server
// process that has not yet shown the main menu writes the empty action,
// which the browser sends to the page's own address: the mount too.
async function foreignActions(page) {
  const actions = await page.$$eval('form', (forms) => forms.map((form) => form.getAttribute('action')));
  assert.ok(actions.length > 0);
  return actions.filter((action) => action !== '/varnholt' && action !== '');
}

test('an ordinary account\'s crafted main-menu requests leave every page on the mount', flow, async () => {
  const takeover = '/varnholt?MfcISAPICommand=ChangePassword&Buffer=Taken-Over-1&Selection=Administrator#';
  for (const path of [takeover, '/\\127.0.0.2/varnholt', ' //127.0.0.2/varnholt', '/varnholt%00']) {
    await clerk.page.goto(commandUrl(server, 'Display', { DllName: path }));
  }
  // The body that once passed the host's own reading of the query.
  const status = await clerk.page.evaluate(async (url) => {
    const body = new Uint8Array([...new TextEncoder().encode('/\\127.0.0.2/varnholt'), 0, 61]);
    return (await fetch(url, { method: 'POST', body })).status;
  }, new URL('varnholt?Display', server.url).href);
  assert.equal(status, 400);

  // The Administrator's pages act on the mount, and so do the pop-ups.
  const page = admin.page;
  await page.goto(commandUrl(server, 'UserSelection'));
  assert.deepEqual(await foreignActions(page), []);
  await selectRow(page, 'target', userDetail);
  assert.deepEqual(await foreignActions(page), []);
  const popup = await popupFrom(page, () => button(page, 'Save Change').click());
  assert.ok(popup.url().startsWith(new URL('varnholt?MfcISAPICommand=MakeDialog', server.url).href), popup.url());
  await acknowledge(popup, page, userDetail);

  assert.equal(await logonStatus(browser, server, 'Administrator', server.adminPassword), 200);
  assert.equal(await logonStatus(browser, server, 'Administrator', 'Taken-Over-1'), 401);
});

test('a page on another port cannot change or delete an account by image, link, form or navigation', flow, async () => {
  const before = await userDetailOf(admin.context, server, 'target');
  const page = await admin.context.newPage();
  // Every answer of the server to these pages is the refusal.
  const answers = [];
  page.on('response', (response) => {
    if (response.url().startsWith(server.url)) answers.push(`${response.status()} ${response.url()}`);
  });
  for (const path of ['/image', '/link', '/navigation', '/form-get', '/form-post', '/password']) {
    await page.goto(siteUrl(path));
    if (path === '/link') await page.click('#go');
    await page.waitForLoadState('load');
    await page.waitForTimeout(200);
  }
  assert.ok(answers.length >= 5, answers.join('\n'));
  assert.deepEqual(answers.filter((answer) => !answer.startsWith('403 ')), []);
  await page.close();

  assert.deepEqual(await userDetailOf(admin.context, server, 'target'), before);
  assert.equal(before.description, 'kept');
  assert.equal(await logonStatus(browser, server, 'target', targetPassword), 200);
  assert.equal(await logonStatus(browser, server, 'target', 'Forged-Pass-1'), 401);
});

test('a link on another site still leads to the main menu', flow, async () => {
  const page = await admin.context.newPage();
  await page.goto(siteUrl('/menu'));
  await page.click('#go');
  await waitForTitle(page, 'NT Varnholt main selection');
  await button(page, 'User Admin').click();
  await waitForTitle(page, userList);
  await page.close();
});
