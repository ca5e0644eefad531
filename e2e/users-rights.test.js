// An ordinary account may look at accounts but not change them: every
// change it tries is refused with the access-denied text of its action, and
// the store keeps what it held.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  acknowledge, buildDir, button, commandUrl, createUser, dialogOf, fillCreateForm, flow, launchBrowser, openMainMenu,
  popupFrom, pressAndClose, readTableRows, readUserDetail, refusalStatus, startServer, userDetailOf, waitForTitle,
} from './harness.js';

let server;
let browser;
let admin;
let page;

const userDetail = 'Detailed user information';

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = await openMainMenu(browser, server);
  await createUser(admin.page, server, 'nora', { fullName: 'Nora Normal' });
  server.passwd('nora', 'nora-password');
  await createUser(admin.page, server, 'otto', { fullName: 'Otto Other', description: 'the target' });
  ({ page } = await openMainMenu(browser, server, { userName: 'nora', password: 'nora-password' }));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function openOttoDetail() {
  await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'otto' }));
  await waitForTitle(page, userDetail);
}

test('an ordinary account sees the list and the detail pages', flow, async () => {
  await page.goto(commandUrl(server, 'UserSelection'));
  const names = (await readTableRows(page)).map((row) => row[0]);
  assert.deepEqual(names.filter((name) => ['Administrator', 'nora', 'otto'].includes(name)).sort(),
    ['Administrator', 'nora', 'otto']);
  await openOttoDetail();
  assert.equal((await readUserDetail(page)).description, 'the target');
});

test('an ordinary account is refused every change, and OK leads back', flow, async () => {
  const before = await userDetailOf(admin.context, server, 'otto');

  await openOttoDetail();
  await page.fill('input[name=Fullname]', 'Changed by nora');
  await page.click('input[name=Disabled]');
  let popup = await popupFrom(page, () => button(page, 'Save Change').click());
  assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: 'Access is denied.' });
  await acknowledge(popup, page, userDetail);

  popup = await popupFrom(page, () => button(page, 'Password').click());
  await popup.fill('input[name=Password1]', 'nora-owns-it');
  await popup.fill('input[name=Password2]', 'nora-owns-it');
  const passwordResult = await popupFrom(page, () => pressAndClose(popup, 'OK'));
  assert.deepEqual(await dialogOf(passwordResult), { title: 'Change Password', text: 'Access is denied.' });
  await acknowledge(passwordResult, page, userDetail);

  popup = await popupFrom(page, () => button(page, 'Delete user').click());
  const deleteResult = await popupFrom(page, () => pressAndClose(popup, 'OK'));
  assert.deepEqual(await dialogOf(deleteResult), { title: 'Delete User', text: 'Access is denied.' });
  await acknowledge(deleteResult, page, userDetail);
  assert.match(page.url(), /Selection=otto$/);

  await button(page, 'Create User').click();
  await waitForTitle(page, 'Create user profile');
  await fillCreateForm(page, 'pete', { fullName: 'Pete' });
  popup = await popupFrom(page, () => button(page, 'Save Change').click());
  assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: 'Access to create users is denied.' });
  await acknowledge(popup, page, 'Create user profile');

  assert.deepEqual(await userDetailOf(admin.context, server, 'otto'), before);
  assert.equal(await userDetailOf(admin.context, server, 'pete'), null);
});

test('an account the administrator disables or gives a new password is refused at its next request', flow, async () => {
  await createUser(admin.page, server, 'quinn');
  server.passwd('quinn', 'quinn-password');
  const quinn = await openMainMenu(browser, server, { userName: 'quinn', password: 'quinn-password' });
  assert.equal((await quinn.page.goto(commandUrl(server, 'UserSelection'))).status(), 200);

  // A new password set in the administrator's password pop-up ends the old one.
  await admin.page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'quinn' }));
  await waitForTitle(admin.page, userDetail);
  const popup = await popupFrom(admin.page, () => button(admin.page, 'Password').click());
  await popup.fill('input[name=Password1]', 'quinn-new-one');
  await popup.fill('input[name=Password2]', 'quinn-new-one');
  const changed = await popupFrom(admin.page, () => pressAndClose(popup, 'OK'));
  assert.equal((await dialogOf(changed)).text, "The password for 'quinn' has been changed.");
  await acknowledge(changed, admin.page, userDetail);
  assert.equal((await quinn.page.goto(commandUrl(server, 'UserSelection'))).status(), 401);
  await quinn.context.close();

  const renewed = await openMainMenu(browser, server, { userName: 'quinn', password: 'quinn-new-one' });
  await admin.page.click('input[name=Disabled]');
  const saved = await popupFrom(admin.page, () => button(admin.page, 'Save Change').click());
  assert.equal((await dialogOf(saved)).text, "The user 'quinn' has been modified.");
  await acknowledge(saved, admin.page, userDetail);
  assert.equal((await renewed.page.goto(commandUrl(server, 'UserSelection'))).status(), refusalStatus);
  assert.match(await renewed.page.locator('body').innerText(), /^\d+ \w+\s+Logon refused: this account is disabled\.$/);
  await renewed.context.close();
});

test('a second administrator made on the command line creates an account in the browser', flow, async () => {
  const varnholt = (args, input = '') => spawnSync(join(buildDir, 'varnholt'), [...args, '--store', server.storePath],
    { input, encoding: 'utf8' });
  let run = varnholt(['user', 'add', 'vera', '--full-name', 'Vera Second', '--new-password-file', '-'], 'vera-password-1\n');
  assert.equal(run.status, 0, run.stderr);
  run = varnholt(['group', 'add-member', 'Administrators', 'vera']);
  assert.equal(run.status, 0, run.stderr);

  const vera = await openMainMenu(browser, server, { userName: 'vera', password: 'vera-password-1' });
  try {
    await createUser(vera.page, server, 'made-by-vera', { fullName: 'Made By Vera' });
    const rows = await readTableRows(vera.page);
    assert.deepEqual(rows.find((row) => row[0] === 'made-by-vera'), ['made-by-vera', 'Made By Vera', '']);
  } finally {
    await vera.context.close();
  }
});
