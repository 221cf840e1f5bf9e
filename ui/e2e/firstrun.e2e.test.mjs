// The first run, in Chromium against `tollimerra serve`, the real keychain and
// the stand-in notary: with no key the Notarize and History screens say what
// is missing and lead to Credentials; a key is added from its AuthKey_<ID>.p8
// file (the Key ID comes from the name, the key text never enters the page),
// becomes the active key at once as the first one, and then a file is
// submitted.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, newApiKey, screenshot, startJourney } from './journey.mjs';

const keyNeeded = 'An active API key is needed to talk to Apple’s notary service.';
const keyLink = 'Set one up in Credentials';
const dropLine = 'Drop .app, .dmg, .zip, or .pkg to notarize';

let journey;
let page;
const key = newApiKey('First Run Key');

// Each first-run state at the smallest window and at a roomy one, in both
// colour schemes.
async function screenshots(name) {
  for (const [width, height] of [
    [800, 600],
    [1100, 750],
  ]) {
    await page.setViewportSize({ width, height });
    await screenshot(page, `${name}-${width}x${height}`);
  }
  await page.setViewportSize({ width: 1100, height: 720 });
}

before(async () => {
  journey = await startJourney();
  page = journey.page;
  await journey.standin.registerKey(key);
  await page.evaluate(() =>
    localStorage.setItem('tollimerra-settings', JSON.stringify({ state: { pollingIntervalSeconds: 5 }, version: 0 })),
  );
  await page.reload();
});

after(async () => {
  await journey?.close();
});

test('with no key, Notarize says a key is needed above a drop zone that still works', async () => {
  const notice = page.getByRole('note').filter({ hasText: keyNeeded });
  await notice.waitFor();
  await page.getByText(dropLine, { exact: true }).waitFor();
  await screenshots('firstrun-notarize-no-key');
  // The drop zone stays usable: a chosen file is taken.
  const zip = journey.makeZip('First Run.zip');
  journey.answerNextFileDialog(zip);
  await page.getByText(dropLine, { exact: true }).click();
  await page.getByText('First Run.zip', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Clear', exact: true }).click();
});

test('with no key, History shows the same line instead of "No submissions yet"', async () => {
  await page.getByRole('link', { name: 'History', exact: true }).click();
  await page.waitForURL('**/history');
  await page.getByRole('note').filter({ hasText: keyNeeded }).waitFor();
  assert.equal(await page.getByText('No submissions yet', { exact: true }).count(), 0);
  await screenshots('firstrun-history-no-key');
});

test('the link leads to Credentials, where a key is added from its .p8 file', async () => {
  await page.getByRole('link', { name: 'Notarize', exact: true }).click();
  await page.getByRole('link', { name: keyLink, exact: true }).click();
  await page.waitForURL('**/credentials');
  await page.getByRole('button', { name: 'Add API Key', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Add API Key' });
  await dialog.waitFor();

  const file = join(journey.files, `AuthKey_${key.keyId}.p8`);
  writeFileSync(file, key.privateKeyPem, { mode: 0o600 });
  journey.answerNextFileDialog(file);
  await dialog.getByRole('button', { name: 'Choose .p8 file…', exact: true }).click();
  await dialog.getByText(`AuthKey_${key.keyId}.p8`, { exact: true }).waitFor();
  // The Key ID comes from the file's name; the key text stays out of the page.
  assert.equal(await dialog.getByLabel('Key ID', { exact: true }).inputValue(), key.keyId);
  assert.equal(await dialog.getByLabel('.p8 Private Key', { exact: true }).count(), 0);
  await dialog.getByLabel('Label', { exact: true }).fill(key.label);
  await dialog.getByLabel('Issuer ID', { exact: true }).fill(key.issuerId);
  await screenshots('firstrun-add-key-from-file');
  const pageText = await page.evaluate(() => document.documentElement.outerHTML);
  assert.equal(pageText.includes('PRIVATE KEY'), false);

  await dialog.getByRole('button', { name: 'Add Key', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('listitem', { name: key.label }).waitFor();
});

test('the first key added is the active one: the list and the sidebar say so', async () => {
  await page.getByTestId('active-credential').getByText(key.label, { exact: true }).waitFor();
  const row = page.getByRole('listitem', { name: key.label });
  await row.getByText('Active', { exact: true }).waitFor();
  // The key id is shown whole, as App Store Connect shows it.
  await row.getByText(key.keyId, { exact: true }).waitFor();
  assert.equal(await row.getByRole('button', { name: 'Set Active', exact: true }).count(), 0);
  assert.deepEqual(await journey.call('list_credentials'), [
    { key_id: key.keyId, issuer_id: key.issuerId, label: key.label, is_active: true },
  ]);
  await screenshots('firstrun-first-key-active');
});

test('with the key active, Notarize drops the line and a submission goes through', async () => {
  await page.getByRole('link', { name: 'Notarize', exact: true }).click();
  await page.getByText(dropLine, { exact: true }).waitFor();
  await eventually(async () => (await page.getByText(keyNeeded).count()) === 0, 'the key line to go');
  const zip = join(journey.files, 'First Run.zip');
  journey.answerNextFileDialog(zip);
  await page.getByText(dropLine, { exact: true }).click();
  await journey.standin.nextStatuses(['Accepted']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  const [submission] = await journey.standin.submissions();
  assert.equal(submission.name, 'First Run.zip');
  assert.deepEqual(journey.pageErrors, []);
  assert.deepEqual(journey.unexpectedDialogs, []);
});

test('at 800x600 the History detail pane stays readable beside the list', async () => {
  const [longer] = await journey.standin.addHistory([
    { name: 'Tollimerra Companion Utility for Release Engineering.zip', statusScript: ['Rejected'] },
  ]);
  await page.getByRole('link', { name: 'History', exact: true }).click();
  await page.waitForURL('**/history');
  const row = page.getByRole('button', { name: /Tollimerra Companion Utility/ });
  await row.click();
  await page.getByRole('heading', { level: 2, name: longer.name }).waitFor();
  // A history that says "Rejected" shows it as such.
  await page.locator('.submission-detail').getByText('Rejected', { exact: true }).waitFor();
  await page.setViewportSize({ width: 800, height: 600 });
  const detail = await page.locator('.submission-detail').boundingBox();
  const list = await page.locator('.submission-list').boundingBox();
  assert.ok(detail.width >= 300, `the detail pane is ${detail.width}px wide`);
  assert.ok(list.width < 320, `the list pane gave way first: ${list.width}px`);
  // The name wraps between words: no line of the heading ends inside a word.
  const lines = await page.getByRole('heading', { level: 2 }).evaluate((heading) => {
    const range = document.createRange();
    const text = heading.firstChild;
    const tops = new Map();
    for (let index = 0; index < text.length; index += 1) {
      range.setStart(text, index);
      range.setEnd(text, index + 1);
      const top = Math.round(range.getBoundingClientRect().top);
      tops.set(top, (tops.get(top) ?? '') + text.data[index]);
    }
    return [...tops.values()];
  });
  assert.ok(lines.length > 1, 'the long name wraps');
  for (const line of lines.slice(0, -1)) assert.match(line, /\s$/, `"${line}" breaks inside a word`);
  await screenshots('firstrun-history-detail');
});
