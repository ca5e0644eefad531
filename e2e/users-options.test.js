// The option boxes of the detail form and of the form for a new user: their
// scripts hold "must change password" apart from "cannot change password"
// and "password never expires" as the administrator clicks, and what is
// saved is what the boxes then show.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  acknowledge, button, commandUrl, createUser, dialogOf, flow, launchBrowser, openMainMenu, popupFrom,
  startServer, userDetailOf, waitForTitle,
} from './harness.js';

let server;
let browser;
let context;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  ({ context, page } = await openMainMenu(browser, server));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const boxes = ['MustChangePass', 'CannotChangePass', 'NeverExpires', 'Disabled'];

// From must-change alone, the box clicked and all four boxes after the click.
const clicks = [
  ['CannotChangePass', [false, true, false, false]], // checking "cannot change" clears "must change"
  ['NeverExpires', [false, true, true, false]], // no "must change" to clear: nothing else moves
  ['MustChangePass', [true, false, false, false]], // checking "must change" clears both others
  ['NeverExpires', [false, false, true, false]], // checking "never expires" clears "must change"
  ['Disabled', [false, false, true, true]], // "disabled" has no rule
  ['MustChangePass', [true, false, false, true]],
  ['MustChangePass', [false, false, false, true]], // clearing a box moves no other
  ['CannotChangePass', [false, true, false, true]],
  ['NeverExpires', [false, true, true, true]],
  ['CannotChangePass', [false, false, true, true]],
];
const lastBoxes = clicks.at(-1)[1];

function boxesShown() {
  return page.evaluate((names) => names.map((name) => document.forms.MainForm[name].checked), boxes);
}

async function clickThrough() {
  assert.deepEqual(await boxesShown(), [true, false, false, false], 'the form starts with must-change alone');
  for (const [box, expected] of clicks) {
    await page.click(`input[name=${box}]`);
    assert.deepEqual(await boxesShown(), expected, `after ${box}`);
  }
}

function optionsOf(detail) {
  return [detail.mustChangePassword, detail.cannotChangePassword, detail.neverExpires, detail.disabled];
}

test('the detail form holds the boxes apart, and saves what they show', flow, async () => {
  await createUser(page, server, 'olga', { mustChangePassword: true });
  await page.goto(commandUrl(server, 'UserDetail', { Buffer: '', Selection: 'olga' }));
  await clickThrough();
  const popup = await popupFrom(page, () => button(page, 'Save Change').click());
  assert.equal((await dialogOf(popup)).text, "The user 'olga' has been modified.");
  await acknowledge(popup, page, 'Detailed user information');
  assert.deepEqual(await boxesShown(), lastBoxes);
  assert.deepEqual(optionsOf(await userDetailOf(context, server, 'olga')), lastBoxes);
});

test('the form for a new user holds the boxes apart, and creates the account with what they show', flow, async () => {
  await page.goto(commandUrl(server, 'UserSelection'));
  await button(page, 'Create User').click();
  await waitForTitle(page, 'Create user profile');
  await page.fill('input[name=Username]', 'pavel');
  await clickThrough();
  const popup = await popupFrom(page, () => button(page, 'Save Change').click());
  assert.equal((await dialogOf(popup)).text, "The user 'pavel' has been created.");
  await acknowledge(popup, page, 'Select a user to administer');
  assert.deepEqual(optionsOf(await userDetailOf(context, server, 'pavel')), lastBoxes);
});
