// Changing an account on its detail page: the values saved are those the
// detail page then shows, a locked-out account is unlocked by clearing its
// box, and the buttons of areas without function change nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  acknowledge, actionWordOf, button, createUser, dialogOf, flow, inEachHistorySetup, logonAnswer,
  logonStatus, popupFrom, readTableRows, readUserDetail, refusalStatus, requestCommand, screenshotOnce,
  selectRow, userDetailOf, waitForTitle, useLoggedOnPage,
} from './harness.js';

let server;
let browser;
let context;
let page;

const userList = 'Select a user to administer';
const userDetail = 'Detailed user information';

inEachHistorySetup((setup, testOnce) => {
  useLoggedOnPage(setup, { settings: { lockoutThreshold: 3 } }, (session) => {
    ({ server, browser, context, page } = session);
  });

  async function openDetail(name) {
    await page.goto(server.url);
    await button(page, 'User Admin').click();
    await waitForTitle(page, userList);
    await selectRow(page, name, userDetail);
  }

  async function save(name) {
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: `The user '${name}' has been modified.` });
    await acknowledge(popup, page, userDetail);
    assert.match(page.url(), new RegExp(`MfcISAPICommand=UserDetail&Buffer=&Selection=${name}$`));
  }

  testOnce('saved values are what the detail page then shows, cleared values included', flow, async () => {
    await createUser(page, server, 'gina', { fullName: 'Gina Gray', description: 'temp', mustChangePassword: true });
    await openDetail('gina');
    await screenshotOnce(page, 'user-detail', { docs: true });
    assert.equal((await readUserDetail(page)).mustChangePassword, true);

    await page.fill('input[name=Fullname]', 'Gina O\'Grady "GG"');
    await page.fill('input[name=Description]', 'Payroll <team>');
    // "Password never expires" clears "must change"; "disabled" stands alone.
    await page.click('input[name=NeverExpires]');
    await page.click('input[name=Disabled]');
    await save('gina');
    const saved = {
      userName: 'gina', fullName: 'Gina O\'Grady "GG"', description: 'Payroll <team>', mustChangePassword: false,
      cannotChangePassword: false, neverExpires: true, disabled: true, lockedOut: null,
      lockText: 'Account not locked out.',
    };
    assert.deepEqual(await readUserDetail(page), saved);
    assert.deepEqual(await userDetailOf(context, server, 'gina'), saved);

    await page.fill('input[name=Fullname]', '');
    await page.fill('input[name=Description]', '');
    await page.click('input[name=NeverExpires]');
    await page.click('input[name=Disabled]');
    await page.click('input[name=MustChangePass]');
    await page.click('input[name=CannotChangePass]');
    assert.equal(await page.isChecked('input[name=MustChangePass]'), false);
    await save('gina');
    assert.deepEqual(await userDetailOf(context, server, 'gina'), {
      ...saved, fullName: '', description: '', neverExpires: false, disabled: false, cannotChangePassword: true,
    });

    await button(page, 'Back').click();
    await waitForTitle(page, userList);
    assert.deepEqual((await readTableRows(page)).find((row) => row[0] === 'gina'), ['gina', '', '']);
  });

  testOnce('a locked-out account stays locked while its box is checked and is unlocked when it is cleared', flow, async () => {
    await createUser(page, server, 'hank', { fullName: 'Hank Hill' });
    server.passwd('hank', 'hank-password-1');
    assert.equal(await logonStatus(browser, server, 'hank', 'hank-password-1'), 200);
    for (let attempt = 0; attempt < 3; attempt += 1) {
      assert.equal(await logonStatus(browser, server, 'hank', 'wrong-password'), 401);
    }
    const locked = await logonAnswer(browser, server, 'hank', 'hank-password-1');
    assert.equal(locked.status, refusalStatus, 'locked out');
    assert.match(locked.text, /^\d+ \w+\s+Logon refused: this account is locked out after too many wrong passwords\./);

    await openDetail('hank');
    let detail = await readUserDetail(page);
    assert.equal(detail.lockedOut, true);
    assert.equal(detail.lockText, 'Account locked out.');
    await screenshotOnce(page, 'user-detail-locked');

    await page.fill('input[name=Description]', 'still locked');
    await save('hank');
    detail = await readUserDetail(page);
    assert.equal(detail.description, 'still locked');
    assert.equal(detail.lockedOut, true);

    await page.click('input[name=LockedOut]');
    await save('hank');
    detail = await readUserDetail(page);
    assert.equal(detail.lockedOut, null);
    assert.equal(detail.lockText, 'Account not locked out.');
    assert.equal(await logonStatus(browser, server, 'hank', 'hank-password-1'), 200);
  });

  test('an area without function shows its notice, OK returns to the detail page, nothing is saved', flow, async () => {
    await openDetail('Administrator');
    const before = await readUserDetail(page);
    await page.fill('input[name=Fullname]', 'edited but not saved');
    for (const label of ['Hours', 'Groups', 'Account', 'Logon to', 'Dialin Access', 'Profile']) {
      const popup = await popupFrom(page, () => button(page, label).click());
      assert.deepEqual(await dialogOf(popup), { title: 'Under Construction', text: 'This area is currently under construction.' },
        label);
      await acknowledge(popup, page, userDetail);
      assert.equal((await readUserDetail(page)).userName, 'Administrator', label);
      // The page shown again has run its script: no action word is left over.
      assert.equal(await actionWordOf(page), '', label);
    }
    assert.deepEqual(await userDetailOf(context, server, 'Administrator'), before);
  });

  test('back on the form from a notice, Chromium shows what was typed; Reset Values shows what is stored', flow,
    async () => {
      await openDetail('Administrator');
      const stored = await readUserDetail(page);
      await page.fill('input[name=Fullname]', 'typed, not saved');
      await page.click('input[name=MustChangePass]');
      const popup = await popupFrom(page, () => button(page, 'Hours').click());
      await acknowledge(popup, page, userDetail);
      // The page has run its script, which reset the form; Chromium then puts
      // back the state of the form as it was left.
      assert.equal(await actionWordOf(page), '');
      assert.deepEqual(await readUserDetail(page),
        { ...stored, fullName: 'typed, not saved', mustChangePassword: true, neverExpires: false });
      await button(page, 'Reset Values').click();
      assert.deepEqual(await readUserDetail(page), stored);
    });

  test('a form sent without an action button is unrecognised and OK returns to it; Enter in a field saves', flow, async () => {
    await openDetail('Administrator');
    const before = await userDetailOf(context, server, 'Administrator');
    await page.fill('input[name=Description]', 'sent without a button');
    // As a browser sends it that runs no button's script: with the empty
    // action word that the page's own script left in "Selection".
    const popup = await popupFrom(page, () => page.evaluate(() => document.forms.MainForm.submit()));
    assert.deepEqual(await dialogOf(popup), { title: 'Unrecognised request', text: 'Unable to recognise the request made.' });
    await acknowledge(popup, page, userDetail);
    assert.equal(await actionWordOf(page), '');
    assert.deepEqual(await userDetailOf(context, server, 'Administrator'), before);

    // Chromium sends a form on Enter in a text field by clicking its first
    // button, "Save Change ", whose script puts in "save".
    await page.fill('input[name=Description]', 'sent with Enter');
    const saved = await popupFrom(page, () => page.press('input[name=Description]', 'Enter'));
    assert.equal((await dialogOf(saved)).text, "The user 'Administrator' has been modified.");
    await acknowledge(saved, page, userDetail);
    assert.equal((await readUserDetail(page)).description, 'sent with Enter');
  });

  testOnce('the last enabled administrator cannot be disabled', flow, async () => {
    await openDetail('Administrator');
    await page.click('input[name=Disabled]');
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), {
      title: 'Create User', text: 'The operation cannot be performed on the last Administrator account.',
    });
    await acknowledge(popup, page, userDetail);
    assert.equal((await readUserDetail(page)).disabled, false);
    assert.equal(await logonStatus(browser, server, 'Administrator', server.adminPassword), 200);
  });

  testOnce('saving an account deleted since its page was shown: the error leads to the user list', flow, async () => {
    await createUser(page, server, 'ivy');
    await openDetail('ivy');
    await requestCommand(server, 'DeleteUser', { Buffer: '', Selection: 'ivy' });
    await page.fill('input[name=Fullname]', 'Ivy Ives');
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Internal Error', text: 'An error has occured getting user detail.' });
    await acknowledge(popup, page, userList);
    assert.equal(await userDetailOf(context, server, 'ivy'), null);
  });
});
