// Every screen, in Chromium against `tollimerra serve` and the stand-in
// notary, checked by axe-core in the light and the dark scheme: no serious
// or critical finding (text contrast among them). Each screen is also kept
// as a picture at the smallest window size and at a roomy one, in both
// schemes, in build/e2e/screens/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { eventually, newApiKey, pollEvery, screenshot, startJourney } from './journey.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const key = newApiKey('Journey Accessibility Key');
const other = newApiKey('Spare Key');
const sizes = [
  [800, 600],
  [1280, 800],
];

let journey;
let page;

before(async () => {
  journey = await startJourney({ apiKeys: [{ key, active: true }] });
  page = journey.page;
  // Not known to the stand-in, so that its test fails.
  await journey.call('add_credential', {
    p8Content: other.privateKeyPem,
    keyId: other.keyId,
    issuerId: other.issuerId,
    label: other.label,
  });
  const minute = 60 * 1000;
  const ago = (milliseconds) => new Date(Date.now() - milliseconds).toISOString();
  await journey.standin.addHistory([
    { name: 'Access Helper.zip', statusScript: ['Accepted'], createdDate: ago(3 * 24 * 60 * minute) },
    { name: 'Access Installer.pkg', statusScript: ['Invalid'], createdDate: ago(5 * 60 * minute) },
    { name: 'Access Beta.dmg', statusScript: ['In Progress'], createdDate: ago(12 * minute) },
  ]);
  await pollEvery(journey, 5, key.label);
});

after(async () => {
  await journey?.close();
});

// axe-core's findings of the page as it is now that are serious or
// critical, each as one line naming the rule, the element and the numbers.
async function seriousFindings() {
  // Evaluated through the debugging protocol, which the page's content
  // security policy does not govern (a script tag would be refused).
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      nodes: violation.nodes.map((node) => `${node.target.join(' ')}: ${node.failureSummary.replaceAll('\n', ' ')}`),
    }));
  });
  return violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .flatMap((violation) => violation.nodes.map((node) => `${violation.id} (${violation.impact}) ${node}`));
}

// Waits until the colours have settled: a change of scheme starts the
// colour transitions again, and a colour read half-way is no colour of
// either palette. Endless animations (a pulse, a sweep) do not end.
async function settled() {
  await eventually(
    () =>
      page.evaluate(() =>
        document.getAnimations().every((animation) => animation.effect?.getTiming().iterations === Infinity),
      ),
    'the transitions to end',
  );
}

// Checks the screen as shown in both schemes, then keeps its pictures.
async function checkScreen(name) {
  await page.mouse.move(1, 1);
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await settled();
    assert.deepEqual(await seriousFindings(), [], `${name} in the ${scheme} scheme`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    await screenshot(page, `screen-${name}-${width}x${height}`);
  }
  await page.setViewportSize({ width: 1100, height: 720 });
}

async function open(link, path) {
  await page.getByRole('link', { name: link, exact: true }).click();
  await page.waitForURL(`**${path}`);
}

test('Notarize: the drop zone, a chosen file and an accepted verdict', async () => {
  await open('Notarize', '/');
  await page.getByText('Drop .app, .dmg, .zip, or .pkg to notarize', { exact: true }).waitFor();
  await checkScreen('notarize');
  journey.answerNextFileDialog(journey.makeZip('Access App.zip'));
  await page.getByText('Drop .app, .dmg, .zip, or .pkg to notarize', { exact: true }).click();
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).waitFor();
  await checkScreen('notarize-selected');
  await journey.standin.nextStatuses(['Accepted']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByRole('region', { name: 'Result' }).getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  await checkScreen('notarize-accepted');
});

test('Notarize: an invalid verdict', async () => {
  await page.getByRole('button', { name: 'Submit Another', exact: true }).click();
  journey.answerNextFileDialog(journey.makeZip('Access Refused.zip'));
  await page.getByText('Drop .app, .dmg, .zip, or .pkg to notarize', { exact: true }).click();
  await journey.standin.nextStatuses(['Invalid']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByRole('region', { name: 'Result' }).getByText('Invalid', { exact: true }).waitFor({ timeout: 20000 });
  await checkScreen('notarize-invalid');
});

test('History: the list with every status and a refused submission’s log', async () => {
  await page.getByRole('button', { name: 'View Log', exact: true }).click();
  await page.waitForURL('**/history');
  await page.getByRole('button', { name: /Access Helper\.zip/ }).waitFor();
  await eventually(async () => (await page.getByText('Status: Invalid', { exact: false }).count()) > 0, 'the log');
  await checkScreen('history');
});

test('Workflows: the presets and a finished run', async () => {
  await open('Workflows', '/workflows');
  await page.getByPlaceholder('Select a file to process...').waitFor();
  await checkScreen('workflows');
  journey.answerNextFileDialog(journey.makeZip('Access Flow.zip'));
  await page.getByRole('button', { name: 'Browse', exact: true }).click();
  await page.getByText('Notarize Only', { exact: true }).click();
  await journey.standin.nextStatuses(['Invalid']);
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByText('Apple rejected the submission', { exact: true }).waitFor({ timeout: 20000 });
  await checkScreen('workflows-refused');
});

test('Credentials: two keys, one active and tested', async () => {
  await open('Credentials', '/credentials');
  const row = page.getByRole('listitem', { name: key.label });
  await row.getByRole('button', { name: 'Test', exact: true }).click();
  await row.getByText('Connected', { exact: true }).waitFor();
  await page.getByRole('listitem', { name: other.label }).getByRole('button', { name: 'Test', exact: true }).click();
  await page.getByRole('listitem', { name: other.label }).getByText('Failed', { exact: true }).waitFor();
  await checkScreen('credentials');
  await page.getByRole('button', { name: 'Add Key', exact: true }).click();
  await page.getByRole('dialog', { name: 'Add API Key' }).waitFor();
  await checkScreen('credentials-add-key');
  await page.keyboard.press('Escape');
});

test('Settings', async () => {
  await open('Settings', '/settings');
  await page.getByRole('combobox', { name: 'Default workflow' }).waitFor();
  await checkScreen('settings');
  assert.deepEqual(journey.pageErrors, []);
});
