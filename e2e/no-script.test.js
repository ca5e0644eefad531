// A browser that runs no scripts sends every form with the marker "VOID" that
// the pages' scripts would have replaced, and gets the page that asks for
// scripting instead of an action.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  button, commandUrl, createUser, flow, launchBrowser, openMainMenu, pressSelect, startServer, userDetailOf,
} from './harness.js';

let server;
let browser;
let admin;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  admin = await openMainMenu(browser, server);
  await createUser(admin.page, server, 'rita', { fullName: 'Rita Reed' });
  ({ page } = await openMainMenu(browser, server, { javaScriptEnabled: false }));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Where the administrator starts, and the button pressed there.
const forms = [
  { name: 'the user list\'s Select', start: ['UserSelection'], press: () => pressSelect(page, 'rita') },
  { name: 'the group list\'s Select', start: ['GroupSelection'], press: () => pressSelect(page, 'Domain Users') },
  {
    name: 'the detail page\'s Save Change',
    start: ['UserDetail', { Buffer: '', Selection: 'rita' }],
    press: async () => {
      await page.fill('input[name=Fullname]', 'Not saved');
      await button(page, 'Save Change').click();
    },
  },
  {
    name: 'the new user form\'s Save Change',
    start: ['UserDetailOption', { Buffer: 'UserSelection', Selection: 'create' }],
    press: async () => {
      await page.fill('input[name=Username]', 'sam');
      await button(page, 'Save Change').click();
    },
  },
];

test('every form sent without scripting gets the page that asks for it, and changes nothing', flow, async () => {
  for (const form of forms) {
    await page.goto(commandUrl(server, ...form.start));
    await form.press();
    await page.waitForURL(/[?&]Selection=VOID(&|$)/);
    assert.equal(await page.title(), 'JavaScript not enabled', form.name);
    assert.match(await page.locator('body').innerText(),
      /^Unable to process request, JavaScript must be enabled\.\s+Please enable JavaScript and click your 'back' to continue\.$/,
      form.name);
  }
  assert.equal((await userDetailOf(admin.context, server, 'rita')).fullName, 'Rita Reed');
  assert.equal(await userDetailOf(admin.context, server, 'sam'), null);
});
