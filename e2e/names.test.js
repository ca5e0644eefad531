// Names in every script, under each code page of the pages: what a browser
// types is what the account database holds and what the pages show again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, test } from 'node:test';
import {
  acknowledge, button, dialogOf, fillCreateForm, flow, logonStatus, playwrightChromium, popupFrom,
  readTableRows, readUserDetail, selectRow, waitForTitle, useLoggedOnPage,
} from './harness.js';

const userList = 'Select a user to administer';
const createForm = 'Create user profile';
const userDetail = 'Detailed user information';

for (const codePage of ['utf-8', 'windows-1252']) {
  describe(`pages in ${codePage}`, () => {
    let server;
    let browser;
    let page;
    useLoggedOnPage(playwrightChromium, { settings: { codePage } }, (session) => {
      ({ server, browser, page } = session);
    });

    // The account's texts as the database holds them, as UTF-8 in hex, so
    // that a C1 control cannot pass for the character it looks like.
    function stored(name) {
      const row = execFileSync('sqlite3', ['-cmd', '.timeout 5000', server.storePath,
        `SELECT hex(p.name), hex(u.full_name), hex(p.comment) FROM principals p JOIN users u USING (rid)
         WHERE p.name = '${name.replaceAll("'", "''")}'`], { encoding: 'utf8' }).trim();
      return row ? row.split('|') : null;
    }
    const hex = (text) => Buffer.from(text, 'utf8').toString('hex').toUpperCase();

    // Types the full name and description key by key, as a person does, in
    // the form for a new user of the user list, which OK leads back to.
    async function createTyped(name, fullName, description) {
      await page.goto(server.url);
      await button(page, 'User Admin').click();
      await waitForTitle(page, userList);
      await button(page, 'Create User').click();
      await waitForTitle(page, createForm);
      await fillCreateForm(page, name, { mustChangePassword: false });
      await page.locator('input[name=Fullname]').pressSequentially(fullName);
      await page.locator('input[name=Description]').pressSequentially(description);
      const popup = await popupFrom(page, () => button(page, 'Save Change').click());
      assert.equal((await dialogOf(popup)).text, `The user '${name}' has been created.`);
      await acknowledge(popup, page, userList);
    }

    test('the pages say which code page their bytes are', flow, async () => {
      const response = await page.goto(server.url);
      const charset = codePage === 'utf-8' ? 'UTF-8' : 'windows-1252';
      assert.equal(response.headers()['content-type'], `text/html; charset=${charset}`);
    });

    test('an en dash and curly quotes typed are stored as those characters', flow, async () => {
      const fullName = 'Anna–Lena ‘Al’ O’Hara';
      const description = '“Payroll” – 5 €';
      await createTyped('anna', fullName, description);
      assert.deepEqual(stored('anna'), [hex('anna'), hex(fullName), hex(description)]);
      await selectRow(page, 'anna', userDetail);
      const detail = await readUserDetail(page);
      assert.equal(detail.fullName, fullName);
      assert.equal(detail.description, description);
    });

    test('Cyrillic and CJK names come out as they went in, in the list and the detail page, and log on', flow, async () => {
      const accounts = [
        { name: 'Иван', fullName: 'Иван Петров', description: 'Бухгалтерия' },
        { name: 'wang', fullName: '王小明', description: '会计 🔑' },
      ];
      for (const { name, fullName, description } of accounts) {
        await createTyped(name, fullName, description);
        assert.deepEqual(stored(name), [hex(name), hex(fullName), hex(description)]);
      }
      const rows = await readTableRows(page);
      for (const { name, fullName, description } of accounts) {
        assert.deepEqual(rows.find((row) => row[0] === name), [name, fullName, description]);
        await selectRow(page, name, userDetail);
        const detail = await readUserDetail(page);
        assert.deepEqual([detail.userName, detail.fullName, detail.description], [name, fullName, description]);
        await button(page, 'Back').click();
        await waitForTitle(page, userList);
      }
      // Chromium sends Basic credentials as UTF-8, whatever the pages' code page.
      server.passwd('Иван', 'ivan-password-1');
      assert.equal(await logonStatus(browser, server, 'Иван', 'ivan-password-1'), 200);
    });
  });
}
