// "Group Admin" on the main menu lists every local and every global group of
// the account database, and each kind of group gets its answer.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, dialogOf, flow, goBack, inEachHistorySetup, launchBrowser, openMainMenu, popupFrom,
  pressSelect, readTableRows, screenshotOnce, startServer, waitForTitle,
} from './harness.js';

let server;
let browser;
let page;

const groupList = 'Select a group to administer';

function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', server.storePath, statement], { encoding: 'utf8' });
}

// [name, comment] of each group of a kind (1 local, 2 global), read from the
// database file itself.
function groupsOfKind(kind) {
  return sql(`SELECT name || char(9) || comment FROM principals WHERE kind = ${kind} ORDER BY rid;`)
    .split('\n').filter(Boolean).map((line) => line.split('\t'));
}

inEachHistorySetup((setup, testOnce) => {
  before(async () => {
    server = await startServer();
    browser = await launchBrowser(setup);
    ({ page } = await openMainMenu(browser, server));
    // More groups than one enumeration call of 1600 bytes returns, of each kind.
    const rows = [];
    for (let i = 0; i < 40; i += 1) {
      const number = String(i).padStart(2, '0');
      rows.push(`(${900000 + i}, 1, 'Local team ${number}', 'local team ${number}', 'Works on project ${number} here')`);
      rows.push(`(${900100 + i}, 2, 'Global team ${number}', 'global team ${number}', '')`);
    }
    sql(`INSERT INTO principals(rid, kind, name, name_key, comment) VALUES ${rows.join(',')};`);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  testOnce('Group Admin lists every local group, then every global group', flow, async () => {
    await page.goto(server.url);
    await button(page, 'Group Admin').click();
    await waitForTitle(page, groupList);
    await screenshotOnce(page, 'group-list');
    const local = groupsOfKind(1);
    const global = groupsOfKind(2);
    assert.ok(local.some(([name]) => name === 'Administrators') && global.some(([name]) => name === 'Domain Users'));
    assert.deepEqual(await readTableRows(page), [
      ...local.map(([name, comment]) => [name, comment, 'Local']),
      ...global.map(([name, comment]) => [name, comment, 'Global']),
    ]);
  });

  test('a local group gets the error that leads to the list, a global one the notice', flow, async () => {
    await page.goto(server.url);
    await button(page, 'Group Admin').click();
    await waitForTitle(page, groupList);
    const local = await popupFrom(page, () => pressSelect(page, 'Backup Operators'));
    assert.deepEqual(await dialogOf(local), { title: 'Internal Error', text: 'An error has occured getting group detail.' });
    await acknowledge(local, page, groupList);
    assert.match(page.url(), /MfcISAPICommand=GroupSelection&Buffer=&Selection=$/);

    const global = await popupFrom(page, () => pressSelect(page, 'Global team 39'));
    assert.deepEqual(await dialogOf(global), { title: 'Under Construction', text: 'This area is currently under construction.' });
    await acknowledge(global, page, groupList);
  });

  test('the group list leads back to the menu and on to the form for a new user', flow, async () => {
    await page.goto(server.url);
    await button(page, 'Group Admin').click();
    await waitForTitle(page, groupList);
    await button(page, 'Create User').click();
    await waitForTitle(page, 'Create user profile');
    assert.equal(await page.inputValue('input[name=Buffer]'), 'UserSelection');
    await goBack(page, groupList);
    await button(page, 'Back to Menu').click();
    await waitForTitle(page, 'NT Varnholt main selection');
  });
});
