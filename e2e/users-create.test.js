// Creating accounts through the form for a new user, as an administrator
// does it: from the user list, from a detail page, a form sent twice, a form
// that names an account that exists already, and a name with a backslash.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, fillCreateForm, flow, inEachHistorySetup,
  logonStatus, popupFrom, pressAndClose, readTableRows, readUserDetail, requestCommand,
  screenshotOnce, selectRow, userDetailOf, waitForTitle, useLoggedOnPage,
} from './harness.js';

let server;
let browser;
let context;
let page;

inEachHistorySetup((setup, testOnce) => {
  useLoggedOnPage(setup, {}, (session) => {
    ({ server, browser, context, page } = session);
  });

  const userList = 'Select a user to administer';
  const createForm = 'Create user profile';
  const userDetail = 'Detailed user information';

  async function openCreateFormFromList() {
    await page.goto(server.url);
    await button(page, 'User Admin').click();
    await waitForTitle(page, userList);
    await button(page, 'Create User').click();
    await waitForTitle(page, createForm);
  }

  testOnce('a user created from the user list appears in it with its values', flow, async () => {
    await page.goto(server.url);
    await button(page, 'User Admin').click();
    await waitForTitle(page, userList);
    await screenshotOnce(page, 'user-list', { docs: true });
    await button(page, 'Create User').click();
    await waitForTitle(page, createForm);
    await screenshotOnce(page, 'create-form');
    assert.equal(await page.isChecked('input[name=MustChangePass]'), true, 'the form starts with must-change checked');

    await page.fill('input[name=Username]', 'alice');
    await page.fill('input[name=Fullname]', 'Alice "Al" Archer');
    await page.fill('input[name=Description]', 'Accounts <payable> & co');
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    await screenshotOnce(popup, 'message-popup');
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: "The user 'alice' has been created." });
    assert.equal(await page.evaluate(() => window.name), 'Iamtheparentwindow');

    await acknowledge(popup, page, userList);
    const rows = await readTableRows(page);
    assert.deepEqual(rows.find((row) => row[0] === 'alice'), ['alice', 'Alice "Al" Archer', 'Accounts <payable> & co']);
    assert.deepEqual(await userDetailOf(context, server, 'alice'), {
      userName: 'alice', fullName: 'Alice "Al" Archer', description: 'Accounts <payable> & co',
      mustChangePassword: true, cannotChangePassword: false, neverExpires: false, disabled: false,
      lockedOut: null, lockText: 'Account not locked out.',
    });
  });

  testOnce('a user created from a detail page: OK shows the new user\'s detail page', flow, async () => {
    await page.goto(server.url);
    await button(page, 'User Admin').click();
    await waitForTitle(page, userList);
    await selectRow(page, 'alice', userDetail);
    await button(page, 'Create User').click();
    await waitForTitle(page, createForm);

    await page.fill('input[name=Username]', 'bob');
    await page.fill('input[name=Fullname]', 'Bob Baker');
    // The form's script holds the options apart: "cannot change" clears "must change".
    await page.click('input[name=CannotChangePass]');
    assert.equal(await page.isChecked('input[name=MustChangePass]'), false);
    await page.click('input[name=Disabled]');
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: "The user 'bob' has been created." });

    await acknowledge(popup, page, userDetail);
    assert.match(page.url(), /MfcISAPICommand=UserDetail&Buffer=&Selection=bob$/);
    const detail = await readUserDetail(page);
    assert.deepEqual(detail, {
      userName: 'bob', fullName: 'Bob Baker', description: '', mustChangePassword: false,
      cannotChangePassword: true, neverExpires: false, disabled: true, lockedOut: null,
      lockText: 'Account not locked out.',
    });
  });

  testOnce('the form sent again for the account it just created goes on; a third time it exists', flow, async () => {
    await openCreateFormFromList();
    await fillCreateForm(page, 'carol', { fullName: 'Carol Cooper', description: 'first' });
    const first = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.equal((await dialogOf(first)).text, "The user 'carol' has been created.");

    // The administrator closes the pop-up and reloads the empty page behind it,
    // which sends the same form again.
    await first.close();
    const second = await popupFrom(page, () => page.reload());
    assert.equal((await dialogOf(second)).text, "The user 'carol' has been created.");
    await second.close();

    const third = await popupFrom(page, () => page.reload());
    assert.deepEqual(await dialogOf(third), { title: 'Create User', text: "The user 'carol' already exists." });
    await acknowledge(third, page, userList);
    const carols = (await readTableRows(page)).filter((row) => row[0].toLowerCase() === 'carol');
    assert.deepEqual(carols, [['carol', 'Carol Cooper', 'first']]);
  });

  testOnce('after a creation, a form naming another existing account reports it exists and leaves it as it was', flow, async () => {
    const before = await userDetailOf(context, server, 'Administrator');
    await createUser(page, server, 'dave', { fullName: 'Dave Dunn' });

    await openCreateFormFromList();
    await fillCreateForm(page, 'Administrator', { fullName: 'Not the administrator', description: 'overwritten' });
    assert.equal(await page.isChecked('input[name=MustChangePass]'), true);
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: "The user 'Administrator' already exists." });
    await acknowledge(popup, page, userList);

    assert.deepEqual(await userDetailOf(context, server, 'Administrator'), before);
    assert.equal(before.mustChangePassword, false);
    // Had "must change password" been written, the Administrator could not log on.
    assert.equal(await logonStatus(browser, server, 'Administrator', server.adminPassword), 200);
    // And the same for another account of the same case-blind name that this
    // administrator did not just create.
    const guest = await userDetailOf(context, server, 'Guest');
    await createUser(page, server, 'erin');
    await openCreateFormFromList();
    await fillCreateForm(page, 'GUEST', { fullName: 'Someone else', mustChangePassword: false });
    const again = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.equal((await dialogOf(again)).text, "The user 'GUEST' already exists.");
    await acknowledge(again, page, userList);
    assert.deepEqual(await userDetailOf(context, server, 'Guest'), guest);
  });

  test('a name with a backslash is refused and OK returns to the form', flow, async () => {
    await openCreateFormFromList();
    await fillCreateForm(page, 'DOMAIN\\frank', { fullName: 'Frank' });
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: 'The username cannot contain a backslash.' });
    await acknowledge(popup, page, createForm);
    assert.equal(await userDetailOf(context, server, 'DOMAIN\\frank'), null);
  });

  testOnce('a name with a Latin-1 letter, an apostrophe and an ampersand reads as typed in every pop-up', flow, async () => {
    const name = "Zoë O'Neil&co";
    await page.goto(server.url);
    await button(page, 'User Admin').click();
    await waitForTitle(page, userList);
    await selectRow(page, 'Administrator', userDetail);
    await button(page, 'Create User').click();
    await waitForTitle(page, createForm);
    await fillCreateForm(page, name, { fullName: 'Zoë Müller', mustChangePassword: false });
    let popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.equal((await dialogOf(popup)).text, `The user '${name}' has been created.`);
    await acknowledge(popup, page, userDetail);
    assert.equal((await readUserDetail(page)).userName, name);

    popup = await popupFrom(page, () => button(page, 'Password').click());
    await popup.fill('input[name=Password1]', 'zoe-password');
    await popup.fill('input[name=Password2]', 'zoe-password');
    const changed = await popupFrom(page, () => pressAndClose(popup, 'OK'));
    assert.equal((await dialogOf(changed)).text, `The password for '${name}' has been changed.`);
    await acknowledge(changed, page, userDetail);
    assert.equal(await logonStatus(browser, server, name, 'zoe-password'), 200);

    popup = await popupFrom(page, () => button(page, 'Delete user').click());
    assert.equal((await dialogOf(popup)).text, `Are you sure you want to delete '${name}'?`);
    const deleted = await popupFrom(page, () => pressAndClose(popup, 'OK'));
    assert.equal((await dialogOf(deleted)).text, `The user '${name}' has been deleted.`);
    await acknowledge(deleted, page, userList);
    assert.equal((await readTableRows(page)).some((row) => row[0] === name), false);
  });

  testOnce('a list longer than one enumeration call shows every account, and the last row selects its own', flow, async () => {
    for (let i = 0; i < 60; i += 1) {
      const name = `bulk${String(i).padStart(2, '0')}`;
      const script = await requestCommand(server, 'UserDetailOption', {
        Buffer: 'UserSelection', Selection: 'saveuser', Username: name,
        Fullname: `Bulk user number ${i} of the long list`, Description: 'made to fill more than one call',
      });
      assert.match(script, /has\+been\+created/, name);
    }
    await page.goto(commandUrl(server, 'UserSelection'));
    const names = (await readTableRows(page)).map((row) => row[0]);
    for (let i = 0; i < 60; i += 1) assert.ok(names.includes(`bulk${String(i).padStart(2, '0')}`), `bulk${i}`);
    assert.equal(new Set(names).size, names.length);
    const last = names.at(-1);
    await selectRow(page, last, userDetail);
    assert.equal((await readUserDetail(page)).userName, last);
  });
});
