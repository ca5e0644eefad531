// Deleting an account from its detail page: Cancel keeps it, OK deletes it
// and leads to the user list; refusals lead back to the detail page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  acknowledge, actionWordOf, button, commandUrl, createUser, dialogOf, flow, inEachHistorySetup,
  popupFrom, pressAndClose, readTableRows, screenshotOnce, userDetailOf, waitForTitle, useLoggedOnPage,
} from './harness.js';

let server;
let browser;
let context;
let page;

const userList = 'Select a user to administer';
const userDetail = 'Detailed user information';

inEachHistorySetup((setup, testOnce) => {
  useLoggedOnPage(setup, {}, (session) => {
    ({ server, browser, context, page } = session);
  });

  async function confirmDeleteOf(name) {
    await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: name }));
    await waitForTitle(page, userDetail);
    const popup = await popupFrom(page, () => button(page, 'Delete user').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Confirm Delete', text: `Are you sure you want to delete '${name}'?` });
    return popup;
  }

  test('Cancel keeps the account; OK deletes it and the list no longer shows it', flow, async () => {
    await createUser(page, server, 'lena', { fullName: 'Lena Lind' });
    const cancelled = await confirmDeleteOf('lena');
    await screenshotOnce(cancelled, 'confirm-popup', { docs: true });
    await pressAndClose(cancelled, 'Cancel');
    await waitForTitle(page, userDetail);
    assert.match(page.url(), /Selection=lena$/);
    assert.equal(await actionWordOf(page), '', 'the detail page has run its script again');
    assert.equal((await userDetailOf(context, server, 'lena')).fullName, 'Lena Lind');

    const confirmed = await confirmDeleteOf('lena');
    const result = await popupFrom(page, () => pressAndClose(confirmed, 'OK'));
    assert.deepEqual(await dialogOf(result), { title: 'Delete User', text: "The user 'lena' has been deleted." });
    await acknowledge(result, page, userList);
    assert.equal((await readTableRows(page)).some((row) => row[0] === 'lena'), false);
    assert.equal(await userDetailOf(context, server, 'lena'), null);
  });

  testOnce('the built-in Administrator is not deleted, and OK leads back to the detail page of the account', flow, async () => {
    const confirmed = await confirmDeleteOf('Administrator');
    const result = await popupFrom(page, () => pressAndClose(confirmed, 'OK'));
    // The built-in account is special; the table has no text of its own for that.
    assert.deepEqual(await dialogOf(result), { title: 'Delete User', text: 'An unknown error has occured.' });
    await acknowledge(result, page, userDetail);
    assert.match(page.url(), /Selection=Administrator$/);
    assert.notEqual(await userDetailOf(context, server, 'Administrator'), null);
  });

  testOnce('deleting an account that is gone: not found, then the detail page cannot be read, then the list', flow, async () => {
    await createUser(page, server, 'mona');
    const first = await confirmDeleteOf('mona');
    const second = await popupFrom(page, async () => {
      // Another administrator deletes the account while the confirmation is open.
      await page.context().request.get(commandUrl(server, 'DeleteUser', { Buffer: '', Selection: 'mona' }));
      await pressAndClose(first, 'OK');
    });
    assert.deepEqual(await dialogOf(second), { title: 'Delete User', text: 'The selected user is not found.' });
    const detailError = await popupFrom(page, () => pressAndClose(second, 'OK'));
    assert.deepEqual(await dialogOf(detailError), { title: 'Internal Error', text: 'An error has occured getting user detail.' });
    await acknowledge(detailError, page, userList);
  });
});
