// A key handed to `tollimerra serve` through the environment (as on a CI
// runner without a keychain key), in Chromium against the stand-in notary:
// the window names it as the active key, marked as coming from the
// environment, beside the keychain's keys, and it can be tested.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually, newApiKey, startJourney } from './journey.mjs';

let journey;
let page;
const environmentKey = newApiKey('unused label');
const stored = newApiKey('Keychain Key');

before(async () => {
  journey = await startJourney({ environmentKey, apiKeys: [{ key: stored, active: true }] });
  page = journey.page;
});

after(async () => {
  await journey?.close();
});

test('the sidebar names the environment key, not the keychain key, as the active one', async () => {
  const footer = page.getByTestId('active-credential');
  await eventually(
    async () => (await footer.innerText()).trim() === `${environmentKey.keyId} (from environment)`,
    'the sidebar to name the environment key',
  );
});

test('the Credentials screen lists it first as active and from the environment, and tests it', async () => {
  await page.getByRole('link', { name: 'Credentials', exact: true }).click();
  const row = page.getByRole('listitem', { name: 'Environment key' });
  await row.getByText('from environment', { exact: true }).waitFor();
  await row.getByText('Active', { exact: true }).waitFor();
  await row.getByText(environmentKey.keyId, { exact: true }).waitFor();
  assert.equal(await row.getByRole('button', { name: 'Delete', exact: true }).count(), 0);
  // The keychain's own active key is listed, but it is not the one in use.
  const keychainRow = page.getByRole('listitem', { name: stored.label });
  assert.equal(await keychainRow.getByText('Active', { exact: true }).count(), 0);

  await row.getByRole('button', { name: 'Test', exact: true }).click();
  await row.getByText('Connected', { exact: true }).waitFor();
  const probes = await journey.standin.requests('apps');
  assert.deepEqual(probes.at(-1).auth, { ok: true, keyId: environmentKey.keyId });
  await journey.screenshot('credentials-environment-key');
  assert.deepEqual(journey.pageErrors, []);
});
