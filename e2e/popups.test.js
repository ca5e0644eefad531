// What Chromium does with the pages when it blocks pop-ups, as it does unless
// told otherwise (Playwright tells it otherwise), and that allowing pop-ups
// for the server's address is enough.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, fillCreateForm, flow, launchBrowser, launchWithProfile,
  openMainMenu, popupFrom, popupsBlocked, readUserDetail, startServer, userDetailOf, waitForTitle,
} from './harness.js';

let server;
let admin;

const userDetail = 'Detailed user information';

before(async () => {
  server = await startServer();
  admin = await launchBrowser();
  const { page } = await openMainMenu(admin, server);
  await createUser(page, server, 'tess', { fullName: 'Tess Tate' });
});

after(async () => {
  await admin?.close();
  await server?.stop();
});

// Waits until the launch script of the page's response has run; then its
// variable "child" holds what window.open returned.
async function launchScriptResult(page) {
  await page.waitForFunction(() => 'child' in window && document.readyState === 'complete');
  return page.evaluate(() => ({ opened: window.child !== null, name: window.name, text: document.body.innerText }));
}

test('with pop-ups blocked, saves and creations are made unreported, and nothing that asks first can be done', flow,
  async () => {
    const browser = await launchBrowser(popupsBlocked);
    try {
      const { context, page } = await openMainMenu(browser, server);
      const popups = [];
      page.on('popup', (opened) => popups.push(opened.url()));
      await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'tess' }));
      await page.fill('input[name=Description]', 'saved unseen');
      await button(page, 'Save Change').click();
      // window.open gives the script null; the main window stays an empty page.
      assert.deepEqual(await launchScriptResult(page), { opened: false, name: 'Iamtheparentwindow', text: '' });
      assert.equal((await userDetailOf(context, server, 'tess')).description, 'saved unseen');
      await page.goto(commandUrl(server, 'UserDetailOption', { Buffer: 'UserSelection', Selection: 'create' }));
      await fillCreateForm(page, 'uma', { mustChangePassword: false });
      await button(page, 'Save Change').click();
      assert.equal((await launchScriptResult(page)).opened, false);
      assert.notEqual(await userDetailOf(context, server, 'uma'), null, 'created unseen');

      await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'tess' }));
      await button(page, 'Delete user').click();
      assert.equal((await launchScriptResult(page)).opened, false);
      await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'tess' }));
      await button(page, 'Password').click();
      assert.equal((await launchScriptResult(page)).opened, false);
      assert.deepEqual(popups, []);
      assert.notEqual(await userDetailOf(context, server, 'tess'), null);
    } finally {
      await browser.close();
    }
  });

test('with pop-ups allowed for the server\'s address alone, the save reports and OK shows the account', flow, async () => {
  const origin = new URL(server.url).origin;
  const { context, close } = await launchWithProfile(popupsBlocked, server, {
    profile: { content_settings: { exceptions: { popups: { [`${origin},*`]: { setting: 1 } } } } },
  });
  try {
    const page = await context.newPage();
    await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'tess' }));
    await waitForTitle(page, userDetail);
    await page.fill('input[name=Description]', 'saved and seen');
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: "The user 'tess' has been modified." });
    await acknowledge(popup, page, userDetail);
    assert.equal((await readUserDetail(page)).description, 'saved and seen');
  } finally {
    await close();
  }
});
