// The machine's own accounts in the browser (VARNHOLT_E2E_HOST=system, as
// root under tests/system/private-etc.sh): create, save, password, lock-out
// shown and cleared through pam_faillock, delete; an account made here logs
// on to the machine.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, e2eHost, flow, logonAnswer, logonStatus, popupFrom,
  pressAndClose, readTableRows, readUserDetail, selectRow, useLoggedOnPage, userDetailOf, waitForTitle,
} from './harness.js';

const userList = 'Select a user to administer';
const userDetail = 'Detailed user information';

// The system's own login service, with the password on standard input.
function logsOnToTheMachine(name, password) {
  return spawnSync('pamtester', ['login', name, 'authenticate', 'acct_mgmt'], { input: `${password}\n` }).status === 0;
}

function passwdLine(name) {
  return spawnSync('getent', ['-s', 'files', 'passwd', name], { encoding: 'utf8' }).stdout.trim();
}

// Outside the private /etc (not root, no unshare) the script says why.
const skip = e2eHost !== 'system' ? 'runs with VARNHOLT_E2E_HOST=system' : process.env.VARNHOLT_SYSTEM_SKIP || false;

describe('the machine\'s own accounts', { skip }, () => {
  let server;
  let browser;
  let context;
  let page;
  useLoggedOnPage(undefined, {}, (session) => {
    ({ server, browser, context, page } = session);
  });

  async function openDetail(name) {
    await page.goto(commandUrl(server, 'UserSelection'));
    await waitForTitle(page, userList);
    await selectRow(page, name, userDetail);
  }

  async function save(name) {
    const popup = await popupFrom(page, () => button(page, 'Save Change').click());
    assert.deepEqual(await dialogOf(popup), { title: 'Create User', text: `The user '${name}' has been modified.` });
    await acknowledge(popup, page, userDetail);
  }

  async function setPassword(name, password) {
    await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: name }));
    await waitForTitle(page, userDetail);
    const popup = await popupFrom(page, () => button(page, 'Password').click());
    await popup.fill('input[name=Password1]', password);
    await popup.fill('input[name=Password2]', password);
    const result = await popupFrom(page, () => pressAndClose(popup, 'OK'));
    assert.deepEqual(await dialogOf(result), { title: 'Change Password', text: `The password for '${name}' has been changed.` });
    await acknowledge(result, page, userDetail);
  }

  test('create, save and set the password: the files say so and the account logs on to the machine', flow, async () => {
    await createUser(page, server, 'vera', { fullName: 'Vera Voss', description: 'Payroll' });
    assert.match(passwdLine('vera'), /^vera:x:\d+:\d+:Vera Voss,,,,Payroll:\/home\/vera:/);

    await openDetail('vera');
    await page.fill('input[name=Fullname]', 'Vera V. Voss');
    await page.setChecked('input[name=NeverExpires]', true);
    await save('vera');
    const detail = await readUserDetail(page);
    assert.equal(detail.fullName, 'Vera V. Voss');
    assert.equal(detail.neverExpires, true);
    assert.match(passwdLine('vera'), /:Vera V\. Voss,,,,Payroll:/);

    await setPassword('vera', 'vera-Secret-1');
    assert.equal(await logonStatus(browser, server, 'vera', 'vera-Secret-1'), 200);
    assert.equal(logsOnToTheMachine('vera', 'vera-Secret-1'), true);
    assert.equal(logsOnToTheMachine('vera', 'vera-wrong-1'), false);
  });

  test('a lock-out of pam_faillock is shown, and clearing the box lets the account in again', flow, async () => {
    await createUser(page, server, 'walt');
    await setPassword('walt', 'walt-Secret-1');
    // deny = 3 in the private faillock.conf.
    for (let i = 0; i < 3; i += 1) assert.equal(await logonStatus(browser, server, 'walt', 'walt-wrong'), 401);
    const locked = await logonAnswer(browser, server, 'walt', 'walt-Secret-1');
    assert.equal(locked.status, 403);
    assert.match(locked.text, /locked out/);

    await openDetail('walt');
    let detail = await readUserDetail(page);
    assert.equal(detail.lockedOut, true);
    assert.equal(detail.lockText, 'Account locked out.');
    await page.click('input[name=LockedOut]');
    await save('walt');
    detail = await readUserDetail(page);
    assert.equal(detail.lockText, 'Account not locked out.');
    assert.equal(await logonStatus(browser, server, 'walt', 'walt-Secret-1'), 200);
  });

  test('delete removes the account from the files and keeps its home folder', flow, async () => {
    await createUser(page, server, 'xena');
    await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'xena' }));
    await waitForTitle(page, userDetail);
    const confirm = await popupFrom(page, () => button(page, 'Delete user').click());
    const result = await popupFrom(page, () => pressAndClose(confirm, 'OK'));
    assert.deepEqual(await dialogOf(result), { title: 'Delete User', text: "The user 'xena' has been deleted." });
    await acknowledge(result, page, userList);
    assert.equal((await readTableRows(page)).some((row) => row[0] === 'xena'), false);
    assert.equal(await userDetailOf(context, server, 'xena'), null);
    assert.equal(passwdLine('xena'), '');
    assert.equal(spawnSync('test', ['-d', '/home/xena']).status, 0);
    spawnSync('rm', ['-rf', '/home/xena']);
  });
});
