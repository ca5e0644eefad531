// A browser that logs on with the Administrator's password from the new
// database's password file sees the main menu at the URL the server prints.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { commandUrl, launchBrowser, logOn, screenshotOnce, startServer } from './harness.js';

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the printed URL shows the main menu with its two buttons', async () => {
  const context = await logOn(browser, server);
  const page = await context.newPage();
  const response = await page.goto(server.url);
  assert.equal(response.status(), 200);
  assert.equal(await page.title(), 'NT Varnholt main selection');
  const buttons = await page.locator('input[type=submit]').evaluateAll(
    (inputs) => inputs.map((input) => input.value.trim()),
  );
  assert.deepEqual(buttons, ['User Admin', 'Group Admin']);
  await screenshotOnce(page, 'main-menu', { docs: true });
  await context.close();
});

test('a command the module does not know gets the page of status 501', async () => {
  const context = await logOn(browser, server);
  const page = await context.newPage();
  const response = await page.goto(commandUrl(server, 'Nothing', { Selection: 'x' }));
  assert.equal(response.status(), 501);
  assert.equal(await page.title(), 'HTTP Error 501');
  assert.equal(await page.locator('h1').innerText(), 'NOT IMPLEMENTED');
  assert.match(await page.locator('body').innerText(),
    /The server is unable to perform the method MfcISAPICommand=Nothing&Selection=x at this time\./);
  await context.close();
});

test('a wrong password does not reach the menu', async () => {
  const context = await logOn(browser, server, { password: 'not-the-password' });
  const page = await context.newPage();
  const response = await page.goto(server.url);
  assert.equal(response.status(), 401);
  await context.close();
});
