// The account journeys, in Chromium against `tollimerra serve`, the real
// keychain and the stand-in notary: an API key is added (the first becomes
// the active one), another is activated, both are tested and deleted on the
// Credentials screen; the preferences survive a reload;
// the keyboard shortcuts move between screens.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, test } from 'node:test';
import { eventually, newApiKey, selectedOptionText, startJourney } from './journey.mjs';

const settingsKey = 'tollimerra-settings';
// Chromium here runs on Linux, so the page follows the Linux conventions:
// the keys live in the Secret Service and the shortcuts answer Ctrl.
const emptyCredentialsText =
  'Add your App Store Connect API key (.p8 file) to get started. Keys are stored securely in the system keychain (Secret Service).';

let journey;
let page;
// Upper-case hexadecimal in the issuer id is accepted as it is typed.
const key = { ...newApiKey('Journey Production Key'), issuerId: randomUUID().toUpperCase() };
// Not known to the stand-in: its connection test fails.
const unknownKey = newApiKey('Unregistered');
const issuerIdShown = (issuerId) => (issuerId.length <= 13 ? issuerId : `${issuerId.slice(0, 8)}...${issuerId.slice(-4)}`);

function footer() {
  return page.getByTestId('active-credential');
}

async function footerState() {
  return {
    text: (await footer().innerText()).trim(),
    connected: await footer().locator('[data-connected]').getAttribute('data-connected'),
  };
}

before(async () => {
  journey = await startJourney();
  page = journey.page;
  await journey.standin.registerKey(key);
});

after(async () => {
  await journey?.close();
});

test('with no keys the Credentials screen offers to add one', async () => {
  await page.getByRole('link', { name: 'Credentials', exact: true }).click();
  await page.waitForURL('**/credentials');
  await page.getByText('No API keys configured', { exact: true }).waitFor();
  await page.getByText(emptyCredentialsText, { exact: true }).waitFor();
  assert.deepEqual(await footerState(), { text: 'No credential configured', connected: 'false' });
  await journey.screenshot('credentials-empty');
});

test('a key typed into the add-key dialog is checked field by field, stored and listed', async () => {
  await page.getByRole('button', { name: 'Add API Key', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Add API Key' });
  await dialog.waitFor();
  const addKey = dialog.getByRole('button', { name: 'Add Key', exact: true });
  assert.equal(await addKey.isDisabled(), true);

  await dialog.getByLabel('Label', { exact: true }).pressSequentially(key.label);
  // A hyphen is not allowed in a key id; the message shows once the field is left.
  const keyIdField = dialog.getByLabel('Key ID', { exact: true });
  await keyIdField.pressSequentially('JRN-42');
  const keyIdMessage = dialog.getByText('Key ID must be alphanumeric (underscores allowed)', { exact: true });
  assert.equal(await keyIdMessage.count(), 0);
  await keyIdField.press('Tab');
  await keyIdMessage.waitFor();
  const issuerField = dialog.getByLabel('Issuer ID', { exact: true });
  await issuerField.pressSequentially('not-a-uuid');
  await issuerField.press('Tab');
  await dialog.getByText('Issuer ID must be a valid UUID', { exact: true }).waitFor();
  assert.equal(await addKey.isDisabled(), true);
  await journey.screenshot('credentials-add-key-invalid');

  await keyIdField.fill('');
  await keyIdField.pressSequentially(key.keyId);
  await keyIdMessage.waitFor({ state: 'detached' });
  await issuerField.fill('');
  await issuerField.pressSequentially(key.issuerId);
  // The key text arrives as one paste, with the blank lines of a sloppy copy.
  await dialog.getByLabel('.p8 Private Key', { exact: true }).focus();
  await page.keyboard.insertText(`\n\n${key.privateKeyPem}`);
  await eventually(async () => !(await addKey.isDisabled()), 'Add Key to be enabled');
  await addKey.click();
  await dialog.waitFor({ state: 'detached' });

  await page.getByText('API Keys', { exact: true }).waitFor();
  await page.getByRole('listitem', { name: key.label }).waitFor();
  await page.getByText(key.keyId, { exact: true }).waitFor();
  await page.getByText(issuerIdShown(key.issuerId), { exact: true }).waitFor();
  // With no active key before, the first key added is made the active one.
  assert.deepEqual(await journey.call('list_credentials'), [
    { key_id: key.keyId, issuer_id: key.issuerId, label: key.label, is_active: true },
  ]);
  await eventually(async () => (await footerState()).text === key.label, 'the sidebar to name the active key');
});

// The left edges of each row's cells, column by column.
async function columnEdges() {
  return page.locator('.credential-row').evaluateAll((rows) =>
    rows.map((row) =>
      ['.credential-row__key-id', '.credential-row__issuer-id', '.connection-mark', '.credential-row__actions'].map(
        (cell) => Math.round(row.querySelector(cell).getBoundingClientRect().left),
      ),
    ),
  );
}

test('a second key stays inactive, the rows line up, and test outcomes read as words', async () => {
  await journey.call('add_credential', {
    p8Content: unknownKey.privateKeyPem,
    keyId: unknownKey.keyId,
    issuerId: unknownKey.issuerId,
    label: unknownKey.label,
  });
  await page.getByRole('link', { name: 'Settings', exact: true }).click();
  await page.getByRole('link', { name: 'Credentials', exact: true }).click();
  const first = page.getByRole('listitem', { name: key.label });
  const second = page.getByRole('listitem', { name: unknownKey.label });
  await second.getByRole('button', { name: 'Set Active', exact: true }).waitFor();
  await first.getByText('Active', { exact: true }).waitFor();
  // One row has "Set Active" and the other not, yet every column starts at
  // the same place in both.
  const [firstEdges, secondEdges] = await columnEdges();
  assert.deepEqual(secondEdges, firstEdges);

  assert.equal((await footerState()).connected, 'false');
  await first.getByRole('button', { name: 'Test', exact: true }).click();
  await eventually(async () => (await footerState()).connected === 'true', 'the sidebar dot to turn green');
  await first.getByText('Connected', { exact: true }).waitFor();
  await second.getByRole('button', { name: 'Test', exact: true }).click();
  await second.getByText('Failed', { exact: true }).waitFor();
  await journey.screenshot('credentials-tested');
  // A key the service does not know reaches it and is refused; this key's
  // token was accepted.
  const probes = await journey.standin.requests('apps');
  assert.deepEqual(
    probes.filter((probe) => probe.auth.ok).map((probe) => probe.auth.keyId),
    [key.keyId],
  );

  await second.getByRole('button', { name: 'Set Active', exact: true }).click();
  await eventually(async () => (await footerState()).text === unknownKey.label, 'the sidebar to name the new key');
  await first.getByRole('button', { name: 'Set Active', exact: true }).click();
  await eventually(async () => (await footerState()).text === key.label, 'the sidebar to name the first key');
  await journey.call('delete_credential', { keyId: unknownKey.keyId });
  await page.getByRole('link', { name: 'Settings', exact: true }).click();
  await page.getByRole('link', { name: 'Credentials', exact: true }).click();
  await second.waitFor({ state: 'detached' });
});

test('the key made active and tested turns the sidebar dot green', async () => {
  await page.getByRole('button', { name: 'Test', exact: true }).click();
  await eventually(async () => (await footerState()).connected === 'true', 'the sidebar dot to turn green');
  await page.getByRole('button', { name: 'Test', exact: true }).waitFor();
  // The test reached the service with a token of this key.
  const probes = await journey.standin.requests('apps');
  assert.deepEqual(probes.at(-1).auth, { ok: true, keyId: key.keyId });
  assert.equal(probes.at(-1).status, 200);
});

test('a key is deleted only after "Delete?" is answered with Yes', async () => {
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByText('Delete?', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'No', exact: true }).click();
  await page.getByText('Delete?', { exact: true }).waitFor({ state: 'detached' });
  assert.equal((await journey.call('list_credentials')).length, 1);

  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByRole('button', { name: 'Yes', exact: true }).click();
  await page.getByText('No API keys configured', { exact: true }).waitFor();
  assert.deepEqual(await journey.call('list_credentials'), []);
  await eventually(
    async () => (await footerState()).text === 'No credential configured',
    'the sidebar to drop the deleted key',
  );
  assert.equal((await footerState()).connected, 'false');
});

test('every preference changed on the Settings screen is stored at once and survives a reload', async () => {
  await page.getByRole('link', { name: 'Settings', exact: true }).click();
  await page.waitForURL('**/settings');
  const polling = page.getByRole('combobox', { name: 'Polling interval' });
  const preset = page.getByRole('combobox', { name: 'Default workflow' });
  const autoRefresh = page.getByRole('switch', { name: 'Auto-refresh submission history' });
  const notify = page.getByRole('switch', { name: 'Notify when notarization finishes' });
  assert.equal(await selectedOptionText(polling), '15s');
  // Unchosen, the default is the first preset that can run on this machine.
  const { available: canSign } = await journey.call('code_signing_support');
  await eventually(
    async () => (await selectedOptionText(preset)) === (canSign ? 'Full Pipeline' : 'Notarize Only'),
    'the first runnable preset',
  );
  assert.equal(await autoRefresh.getAttribute('aria-checked'), 'true');
  assert.equal(await notify.getAttribute('aria-checked'), 'true');
  await page.getByText('0.1.1', { exact: true }).waitFor();

  await polling.selectOption({ label: '60s' });
  // Named as on the Workflows screen.
  await preset.selectOption({ label: 'Notarize Only' });
  await autoRefresh.click();
  await notify.click();
  await eventually(async () => (await notify.getAttribute('aria-checked')) === 'false', 'the switch to turn off');
  const stored =
    '{"state":{"pollingIntervalSeconds":60,"autoRefreshHistory":false,"notifyOnCompletion":false,"defaultWorkflowPreset":"quick"},"version":0}';
  assert.equal(await page.evaluate((name) => localStorage.getItem(name), settingsKey), stored);

  // Nothing offers to look for updates.
  assert.equal(await page.locator('main').getByRole('button').count(), 0);
  await journey.screenshot('settings');

  await page.reload();
  await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
  assert.equal(await selectedOptionText(polling), '60s');
  assert.equal(await selectedOptionText(preset), 'Notarize Only');
  assert.equal(await autoRefresh.getAttribute('aria-checked'), 'false');
  assert.equal(await notify.getAttribute('aria-checked'), 'false');
  // Reading the stored value at start leaves it as it was.
  assert.equal(await page.evaluate((name) => localStorage.getItem(name), settingsKey), stored);
});

async function showsScreen(path, title) {
  await eventually(
    async () => new URL(page.url()).pathname === path && (await page.locator('h1').innerText()).trim() === title,
    `the ${title} screen`,
  );
}

test('Ctrl+K, Ctrl+, and Ctrl+N move between screens; Ctrl+R refreshes without reloading the page; ⌘ does nothing', async () => {
  await page.evaluate(() => {
    window.journeyMarker = 'still here';
    window.journeyRefreshes = 0;
    window.addEventListener('tollimerra:refresh', () => (window.journeyRefreshes += 1));
  });
  await page.locator('h1').click();
  await page.keyboard.press('Control+k');
  await showsScreen('/credentials', 'Credentials');

  await page.keyboard.press('Control+,');
  await showsScreen('/settings', 'Settings');

  // A drop-down list with the focus keeps its keys to itself.
  await page.getByRole('combobox', { name: 'Polling interval' }).focus();
  await page.keyboard.press('Control+k');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))));
  assert.equal(new URL(page.url()).pathname, '/settings');

  await page.locator('h1').click();
  await page.keyboard.press('Control+n');
  await showsScreen('/', 'Notarize');

  // With Shift held the key reads "K": no shortcut. The Super key (⌘ on a
  // Mac keyboard) is not the modifier here.
  await page.keyboard.press('Control+Shift+K');
  await page.keyboard.press('Meta+k');
  await page.keyboard.press('Meta+r');
  await page.keyboard.press('Control+r');
  await eventually(() => page.evaluate(() => window.journeyRefreshes === 1), 'the refresh event');
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(
    await page.locator('.frame__hints').innerText().then((text) => text.replace(/\s+/g, ' ').trim()),
    'Ctrl+N Notarize Ctrl+K Credentials Ctrl+, Settings',
  );
  assert.equal(await page.evaluate(() => window.journeyMarker), 'still here');

  assert.deepEqual(journey.pageErrors, []);
  assert.deepEqual(journey.unexpectedDialogs, []);
});
