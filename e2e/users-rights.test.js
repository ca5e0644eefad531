// An ordinary account may look at accounts but not change them: every
// change it tries is refused with the access-denied text of its action, and
// the store keeps what it held.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, fillCreateForm, launchBrowser, openMainMenu, popupFrom,
  pressAndClose, readTableRows, readUserDetail, startServer, userDetailOf, waitForTitle,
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

test('an ordinary account sees the list and the detail pages', { timeout: 30000 }, async () => {
  await page.goto(commandUrl(server, 'UserSelection'));
  const names = (await readTableRows(page)).map((row) => row[0]);
  assert.deepEqual(names.filter((name) => ['Administrator', 'nora', 'otto'].includes(name)).sort(),
    ['Administrator', 'nora', 'otto']);
  await openOttoDetail();
  assert.equal((await readUserDetail(page)).description, 'the target');
});

test('an ordinary account is refused every change, and OK leads back', { timeout: 30000 }, async () => {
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
