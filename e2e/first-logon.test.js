// The first logon of a new account, whose password must change: the
// administrator creates it (with "must change" ticked, as the form has it)
// and sets a password; the user logs on with it, gets the server's own page,
// chooses a new password there and gets in with it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, flow, launchBrowser, logOn, logonStatus,
  openMainMenu, popupFrom, pressAndClose, screenshotOnce, startServer, waitForTitle, waitLimit,
} from './harness.js';

let server;
let browser;
let admin;

const userDetail = 'Detailed user information';
const givenPassword = 'Given-Pass-1';
const chosenPassword = 'Chosen-Pass-2';

before(async () => {
  server = await startServer({ settings: { minPasswordLength: 8 } });
  browser = await launchBrowser();
  admin = await openMainMenu(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// The administrator's password for the account, through the detail page's
// password pop-up.
async function setPassword(name, password) {
  const { page } = admin;
  await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: name }));
  await waitForTitle(page, userDetail);
  const popup = await popupFrom(page, () => button(page, 'Password').click());
  await popup.fill('input[name=Password1]', password);
  await popup.fill('input[name=Password2]', password);
  const result = await popupFrom(page, () => pressAndClose(popup, 'OK'));
  assert.equal((await dialogOf(result)).text, `The password for '${name}' has been changed.`);
  await acknowledge(result, page, userDetail);
}

async function changeOnThePage(page, oldPassword, newPassword, again = newPassword) {
  await page.fill('input[name=OldPassword]', oldPassword);
  await page.fill('input[name=NewPassword]', newPassword);
  await page.fill('input[name=NewPasswordAgain]', again);
  await button(page, 'Change password').click();
}

test('a must-change account sets its own password in the browser and gets in', flow, async () => {
  await createUser(admin.page, server, 'fresh', { fullName: 'Fresh Start', mustChangePassword: true });
  await setPassword('fresh', givenPassword);

  const context = await logOn(browser, server, { userName: 'fresh', password: givenPassword });
  context.setDefaultTimeout(waitLimit);
  const requests = [];
  context.on('request', (request) => requests.push(request));
  const page = await context.newPage();
  const first = await page.goto(server.url);
  assert.equal(first.status(), 403);
  assert.equal(await page.title(), 'Change your password');
  await screenshotOnce(page, 'first-logon');

  // A wrong old password changes nothing, and the page says why.
  await changeOnThePage(page, 'Not-The-Pass-3', chosenPassword);
  await waitForTitle(page, 'Change your password');
  assert.equal(await page.locator('#problem').innerText(), 'The old password is wrong.');

  await changeOnThePage(page, givenPassword, chosenPassword);
  await waitForTitle(page, 'Password changed');
  // The passwords went in the bodies of POSTs to the server's own page, never in a URL.
  const posts = requests.filter((request) => request.method() === 'POST');
  assert.equal(posts.length, 2);
  for (const request of requests) assert.doesNotMatch(request.url(), /Pass-[123]/);
  for (const post of posts) assert.equal(new URL(post.url()).pathname, '/varnholt');
  await context.close();

  // The chosen password opens the main menu; the given one no longer logs on.
  const { page: menu } = await openMainMenu(browser, server, { userName: 'fresh', password: chosenPassword });
  assert.equal(await menu.title(), 'NT Varnholt main selection');
  assert.equal(await logonStatus(browser, server, 'fresh', givenPassword), 401);
});
