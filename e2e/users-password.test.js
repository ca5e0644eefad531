// Setting a password through the password pop-up: two entries that differ,
// a password the store finds too short (OK opens the password pop-up again),
// and an account deleted while its detail page was open.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  acknowledge, actionWordOf, button, commandUrl, createUser, dialogOf, flow, inEachHistorySetup,
  logonStatus, popupFrom, pressAndClose, readTableRows, requestCommand, screenshotOnce,
  waitForTitle, useLoggedOnPage,
} from './harness.js';

let server;
let browser;
let context;
let page;

const userList = 'Select a user to administer';
const userDetail = 'Detailed user information';

inEachHistorySetup((setup, testOnce) => {
  useLoggedOnPage(setup, { settings: { minPasswordLength: 8 } }, (session) => {
    ({ server, browser, context, page } = session);
  });

  async function openPasswordPopup(name) {
    await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: name }));
    await waitForTitle(page, userDetail);
    const popup = await popupFrom(page, () => button(page, 'Password').click());
    assert.equal(await popup.title(), 'Change Password');
    return popup;
  }

  async function enterPasswords(popup, first, second) {
    await popup.fill('input[name=Password1]', first);
    await popup.fill('input[name=Password2]', second);
  }

  // OK on the entry page when both entries agree: the pop-up hands the password
  // to the main window and closes; the main window's answer opens a new one.
  async function handOver(popup) {
    return popupFrom(page, async () => {
      await pressAndClose(popup, 'OK');
    });
  }

  test('two entries that differ are refused in the pop-up; then equal ones set the password', flow, async () => {
    await createUser(page, server, 'ivan', { fullName: 'Ivan Ivanov' });
    const requests = [];
    const record = (request) => requests.push(request);
    context.on('request', record);
    const popup = await openPasswordPopup('ivan');
    await screenshotOnce(popup, 'password-popup');
    await enterPasswords(popup, 'first-Secret1', 'first-secret1');
    await button(popup, 'OK').click();
    await waitForTitle(popup, 'Password Mismatch');
    await screenshotOnce(popup, 'password-mismatch');
    assert.match(await popup.locator('body').innerText(), /The passwords you entered don't match\.\s+Please try again\./);

    await button(popup, 'OK').click();
    await waitForTitle(popup, 'Change Password');
    assert.deepEqual(await popup.evaluate(() => [document.MainForm.Password1.value, document.MainForm.Password2.value]),
      ['', '']);
    await enterPasswords(popup, 'ivan-Secret-2', 'ivan-Secret-2');
    const result = await handOver(popup);
    assert.deepEqual(await dialogOf(result), { title: 'Change Password', text: "The password for 'ivan' has been changed." });
    await acknowledge(result, page, userDetail);
    context.off('request', record);
    assert.match(page.url(), /MfcISAPICommand=UserDetail&Buffer=&Selection=ivan$/);
    assert.equal(await logonStatus(browser, server, 'ivan', 'ivan-Secret-2'), 200);

    // Every request of the flow, in both windows: no URL holds a password;
    // each entry travelled only in the bodies of POSTs, from the pop-up's form
    // and from the hand-over into the main window.
    const urls = requests.map((request) => decodeURIComponent(request.url()));
    assert.ok(urls.some((url) => url.includes('MfcISAPICommand=MakePassword')), 'the log holds the pop-up');
    const carriers = (password) => requests
      .filter((request) => [...new URLSearchParams(request.postData() ?? '').values()].includes(password))
      .map((request) => [request.method(), new URLSearchParams(request.postData()).get('MfcISAPICommand'),
        request.frame().page() === page ? 'main window' : 'pop-up']);
    for (const password of ['first-Secret1', 'first-secret1', 'ivan-Secret-2']) {
      assert.deepEqual(urls.filter((url) => url.includes(password)), [], password);
    }
    assert.deepEqual(carriers('first-Secret1'), [['POST', 'CheckPassword', 'pop-up']]);
    assert.deepEqual(carriers('first-secret1'), [['POST', 'CheckPassword', 'pop-up']]);
    assert.deepEqual(carriers('ivan-Secret-2'), [['POST', 'CheckPassword', 'pop-up'], ['POST', 'ChangePassword', 'main window']]);
  });

  test('a password too short is reported; OK opens the password pop-up again', flow, async () => {
    await createUser(page, server, 'judy');
    const popup = await openPasswordPopup('judy');
    await enterPasswords(popup, 'short', 'short');
    const refusal = await handOver(popup);
    assert.deepEqual(await dialogOf(refusal), {
      title: 'Change Password', text: 'The password entered is too short.\nPlease try again.',
    });
    const again = await popupFrom(page, () => pressAndClose(refusal, 'OK'));
    assert.equal(await again.title(), 'Change Password');
    await enterPasswords(again, 'judy-longer-1', 'judy-longer-1');
    const result = await handOver(again);
    assert.equal((await dialogOf(result)).text, "The password for 'judy' has been changed.");
    await acknowledge(result, page, userDetail);
    assert.equal(await logonStatus(browser, server, 'judy', 'short'), 401);
    assert.equal(await logonStatus(browser, server, 'judy', 'judy-longer-1'), 200);
  });

  test('Cancel in the password pop-up returns to the detail page', flow, async () => {
    const popup = await openPasswordPopup('judy');
    await pressAndClose(popup, 'Cancel');
    await waitForTitle(page, userDetail);
    assert.match(page.url(), /Selection=judy$/);
    assert.equal(await actionWordOf(page), '', 'the detail page has run its script again');
  });

  testOnce('an account deleted while its detail page was open: the error leads to the user list', flow, async () => {
    await createUser(page, server, 'kurt');
    const popup = await openPasswordPopup('kurt');
    // Another administrator's window deletes the account meanwhile.
    assert.match(await requestCommand(server, 'DeleteUser', { Buffer: '', Selection: 'kurt' }), /has\+been\+deleted/);

    await enterPasswords(popup, 'kurt-password', 'kurt-password');
    const error = await handOver(popup);
    assert.deepEqual(await dialogOf(error), { title: 'Error', text: 'An error has occured locating the user.' });
    await acknowledge(error, page, userList);
    assert.equal((await readTableRows(page)).some((row) => row[0] === 'kurt'), false);
  });

  testOnce('passwords with the characters of URLs and markup, or Latin-1 letters, are set as typed', flow, async () => {
    await createUser(page, server, 'lou');
    for (const password of [`a&b=c+d%2'"<>`, 'Café-Paß-ñ1']) {
      const popup = await openPasswordPopup('lou');
      await enterPasswords(popup, password, password);
      const result = await handOver(popup);
      assert.equal((await dialogOf(result)).text, "The password for 'lou' has been changed.");
      await acknowledge(result, page, userDetail);
      assert.equal(await logonStatus(browser, server, 'lou', password), 200, password);
    }
  });
});
