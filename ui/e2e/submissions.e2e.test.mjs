// The submission journeys, in Chromium against `tollimerra serve`, the real
// keychain and the stand-in notary: a file submitted on the Notarize screen
// is followed to its verdict and announced; its developer log is read on the
// History screen; workflows run to success and to a rejection, the full one
// with stand-ins for the signing tools.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, pollEvery, fakeIdentity, newApiKey, selectedOptionText, startJourney } from './journey.mjs';

const key = newApiKey('Journey Submissions Key');
const dropLine = 'Drop .app, .dmg, .zip, or .pkg to notarize';
const hardenedRuntimeMessage = 'The executable does not have the hardened runtime enabled.';
const hardenedRuntimeHint = 'Enable Hardened Runtime in Xcode → Signing & Capabilities.';
const rejectionText = 'Notarization was rejected (Invalid). Check the log for details.';

let journey;
let page;

const ago = (milliseconds) => new Date(Date.now() - milliseconds).toISOString();
const minute = 60 * 1000;

before(async () => {
  journey = await startJourney({ fakeTools: true, apiKeys: [{ key, active: true }] });
  page = journey.page;
  await pollEvery(journey, 5, key.label);
});

after(async () => {
  await journey?.close();
});

async function newestSubmission() {
  const [newest] = await journey.standin.submissions();
  return newest;
}

async function chooseOnNotarize(path) {
  journey.answerNextFileDialog(path);
  await page.getByText(dropLine, { exact: true }).click();
  await page.getByText(path.split('/').pop(), { exact: true }).waitFor();
}

test('an account without submissions shows the empty history', async () => {
  await page.getByRole('link', { name: 'History', exact: true }).click();
  await page.waitForURL('**/history');
  await eventually(async () => (await journey.standin.requests('listSubmissions')).length > 0, 'the history load');
  await page.getByText('No submissions yet', { exact: true }).waitFor();
  await page.getByText('Submit an app for notarization to see history here', { exact: true }).waitFor();
  await journey.screenshot('history-empty');
  await page.getByRole('button', { name: 'Submit Now', exact: true }).click();
  await eventually(() => new URL(page.url()).pathname === '/', 'the Notarize screen');
});

test('a file submitted on the Notarize screen is followed to "Accepted" and announced', async () => {
  await page.getByText(dropLine, { exact: true }).waitFor();
  await page.getByText('or click to browse', { exact: true }).waitFor();
  await journey.screenshot('notarize-idle');

  const zip = journey.makeZip('journey-accepted.zip');
  await chooseOnNotarize(zip);
  await page.getByRole('button', { name: 'Clear', exact: true }).waitFor();
  await journey.screenshot('notarize-selected');

  await journey.standin.nextStatuses(['Accepted']);
  // The upload is held a moment so that its stage can be seen.
  await journey.standin.script({ route: 'upload', delayMs: 1000 });
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByText('Uploading...', { exact: true }).waitFor();
  // The card names the file, and its size once the core has counted it.
  await page.getByText(`journey-accepted.zip · ${statSync(zip).size} bytes`, { exact: true }).waitFor();
  await page.getByText('Waiting for Apple...', { exact: true }).waitFor();
  await journey.screenshot('notarize-submitting');

  await page.getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  await page.getByText('✔', { exact: true }).waitFor();
  const submission = await newestSubmission();
  assert.equal(submission.name, 'journey-accepted.zip');
  assert.equal(submission.upload.bytes, statSync(zip).size);
  assert.equal(submission.upload.matchesDeclaredSha256, true);
  await page.getByText(submission.id, { exact: true }).waitFor();
  await page.getByText('journey-accepted.zip', { exact: true }).waitFor();

  // The first status check waits one polling period after the submission.
  const created = (await journey.standin.requests('createSubmission')).find((r) => r.submissionId === submission.id);
  const checks = (await journey.standin.requests('getSubmission')).filter((r) => r.submissionId === submission.id);
  assert.ok(checks.length >= 1);
  assert.ok(Date.parse(checks[0].receivedAt) - Date.parse(created.receivedAt) >= 4900, JSON.stringify(checks[0]));

  await eventually(async () => (await journey.notices()).length === 1, 'the completion notice');
  assert.deepEqual(await journey.notices(), [
    { title: 'Notarization accepted', body: 'journey-accepted.zip is now Accepted.' },
  ]);
  await journey.screenshot('notarize-accepted');

  // A zip archive cannot carry a ticket: no Staple; the log can be kept.
  assert.equal(await page.getByRole('button', { name: 'Staple', exact: true }).count(), 0);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Save log…', exact: true }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'journey-accepted-notarization-log.json');
  const saved = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.equal(saved.status, 'Accepted');
  await page.getByText('Log saved as journey-accepted-notarization-log.json', { exact: true }).waitFor();
});

test('a rejected submission reads "Invalid"; History shows its log with the hardened-runtime fix', async () => {
  // Earlier submissions of the account, so that the list has some history.
  await journey.standin.addHistory([
    { name: 'Journey Helper.zip', statusScript: ['Accepted'], createdDate: ago(3 * 24 * 60 * minute) },
    { name: 'Journey Installer.pkg', statusScript: ['Invalid'], createdDate: ago(5 * 60 * minute) },
    { name: 'Journey Beta.dmg', statusScript: ['In Progress'], createdDate: ago(12 * minute) },
  ]);
  await page.getByRole('button', { name: 'Submit Another', exact: true }).click();
  await page.getByText(dropLine, { exact: true }).waitFor();
  await chooseOnNotarize(journey.makeZip('journey-rejected.zip'));
  await journey.standin.nextStatuses(['Invalid']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByText('Invalid', { exact: true }).waitFor({ timeout: 20000 });
  await page.getByText('✘', { exact: true }).waitFor();
  await page.getByText('Apple rejected the submission. The log says why.', { exact: true }).waitFor();
  // The log comes first: it is what tells why.
  const result = page.getByRole('region', { name: 'Result' });
  assert.equal(await result.getByRole('button').first().innerText(), 'View Log');
  await eventually(async () => (await journey.notices()).length === 2, 'the second completion notice');
  assert.deepEqual((await journey.notices())[1], {
    title: 'Notarization needs attention',
    body: 'journey-rejected.zip is now Invalid.',
  });
  await journey.screenshot('notarize-invalid');

  await page.getByRole('button', { name: 'View Log', exact: true }).click();
  await page.waitForURL('**/history');
  // History opens on the refused submission.
  const row = page.getByRole('button', { name: /journey-rejected\.zip/ });
  await eventually(async () => (await row.getAttribute('aria-pressed')) === 'true', 'the submission to be selected');
  await page.getByText('Archive contains critical validation errors', { exact: true }).waitFor();
  await page.getByText('Status: Invalid (code 4000)', { exact: true }).waitFor();
  await page.getByText(hardenedRuntimeMessage, { exact: true }).waitFor();

  // As shown on screen: the error group before the warning group, and the
  // hint right under the hardened-runtime issue.
  const shown = await page.locator('main').innerText();
  const errors = shown.indexOf('ERROR (2)');
  const warnings = shown.indexOf('WARNING (1)');
  assert.ok(errors >= 0 && errors < warnings, shown);
  const issue = shown.indexOf(hardenedRuntimeMessage);
  const fix = shown.indexOf('Fix:', issue);
  const hint = shown.indexOf(hardenedRuntimeHint, issue);
  assert.ok(errors < issue && issue < fix && fix < hint && hint < warnings, shown);
  for (const name of ['Journey Helper.zip', 'Journey Installer.pkg', 'Journey Beta.dmg', 'journey-accepted.zip']) {
    await page.getByRole('button', { name: new RegExp(name.replaceAll('.', '\\.')) }).waitFor();
  }
  await journey.screenshot('history-detail');
});

async function chooseOnWorkflows(path) {
  journey.answerNextFileDialog(path);
  await page.getByRole('button', { name: 'Browse', exact: true }).click();
  const field = page.getByPlaceholder('Select a file to process...');
  await eventually(async () => (await field.inputValue()) === path, 'the chosen path');
}

function runButton() {
  return page.getByRole('button', { name: 'Run', exact: true });
}

function identityList() {
  return page.getByRole('combobox', { name: 'Signing Identity' });
}

test('the "quick" workflow runs to success, then to a rejection while waiting for the verdict', async () => {
  await page.getByRole('link', { name: 'Workflows', exact: true }).click();
  await page.waitForURL('**/workflows');
  await page.getByPlaceholder('Select a file to process...').waitFor();
  assert.equal(await runButton().isDisabled(), true);
  // Ready for a full run: bundle, preset and the one identity there is.
  const app = journey.makeAppBundle('Journey App.app', '1.4.2');
  await chooseOnWorkflows(app);
  await page.getByText('Full Pipeline', { exact: true }).click();
  await page.getByText('Signing Identity', { exact: true }).waitFor();
  await eventually(async () => (await selectedOptionText(identityList())) === fakeIdentity, 'the signing identity');
  await eventually(async () => !(await runButton().isDisabled()), '"Run" to be enabled');
  await journey.screenshot('workflows-before');

  await chooseOnWorkflows(journey.makeZip('journey-quick.zip'));
  await page.getByText('Notarize Only', { exact: true }).click();
  await identityList().waitFor({ state: 'detached' });
  await journey.standin.nextStatuses(['Accepted']);
  await runButton().click();
  await page.getByText('Workflow completed successfully', { exact: true }).waitFor();
  const accepted = await newestSubmission();
  assert.equal(accepted.name, 'journey-quick.zip');
  await page.getByText(`Submission: ${accepted.id}`, { exact: true }).waitFor();

  await journey.standin.nextStatuses(['Invalid']);
  await page.getByRole('button', { name: 'Run Again', exact: true }).click();
  await page.getByText('Apple rejected the submission', { exact: true }).waitFor();
  assert.equal(await page.getByText(/Workflow failed at step/).count(), 0);
  await page.locator('.workflow-progress').getByText('Wait for verdict', { exact: true }).waitFor();
  assert.match(
    await page.locator('.workflow-summary__actions .button--primary').innerText(),
    /^View Log$/,
  );
  await page.getByText(rejectionText, { exact: true }).waitFor();
  const rejected = await newestSubmission();
  assert.notEqual(rejected.id, accepted.id);
  await page.getByText(`Submission: ${rejected.id}`, { exact: true }).waitFor();
  await page.getByRole('button', { name: /Recent Runs \(2\)/ }).scrollIntoViewIfNeeded();
  await journey.screenshot('workflows-failed');
});

test('the "full" workflow signs, notarizes, staples, zips and verifies with the tools on the PATH', async () => {
  const app = join(journey.files, 'Journey App.app');
  await chooseOnWorkflows(app);
  await page.getByText('Full Pipeline', { exact: true }).click();
  await eventually(async () => (await selectedOptionText(identityList())) === fakeIdentity, 'the signing identity');
  const earlierCalls = journey.toolCalls().length;
  await journey.standin.nextStatuses(['Accepted']);
  await runButton().click();
  await page.getByText('Workflow completed successfully', { exact: true }).waitFor();

  assert.deepEqual(journey.toolCalls().slice(earlierCalls), [
    ['codesign', '--deep', '--force', '--options', 'runtime', '--sign', fakeIdentity, '--timestamp', app],
    ['xcrun', 'stapler', 'staple', app],
    ['xcrun', 'stapler', 'validate', app],
  ]);
  const submission = await newestSubmission();
  assert.equal(submission.upload.matchesDeclaredSha256, true);
  await page.getByText(`Submission: ${submission.id}`, { exact: true }).waitFor();
  const output = join(journey.files, 'Journey App-v1.4.2.zip');
  await page.getByRole('button', { name: output, exact: true }).waitFor();
  assert.equal(readFileSync(output).subarray(0, 4).toString('latin1'), 'PK\x03\x04');
  // The archive made for the upload is gone again.
  assert.deepEqual(
    readdirSync(journey.temporaryDirectory).filter((name) => name.endsWith('.zip')),
    [],
  );

  await page.getByRole('button', { name: /Recent Runs \(3\)/ }).click();
  const recentRuns = page.getByRole('list', { name: 'Recent Runs' });
  // Runs are named as the preset cards are.
  await eventually(
    async () => (await recentRuns.getByText('Notarize Only', { exact: true }).count()) === 2,
    'the two quick runs listed',
  );
  // Newest first, each with its outcome.
  const shown = await page.locator('main').innerText();
  const runs = shown.slice(shown.indexOf('Recent Runs (3)'));
  assert.match(runs, /Full Pipeline\s+Success[^]*Notarize Only\s+Failed[^]*Notarize Only\s+Success/, runs);
  await recentRuns.getByText('Notarize Only', { exact: true }).last().scrollIntoViewIfNeeded();
  await journey.screenshot('workflows-full-success');

  // History offers the distributable file of the run's submission.
  await page.getByRole('link', { name: 'History', exact: true }).click();
  await page.getByRole('button', { name: new RegExp(submission.id.slice(-8)) }).click();
  await page.getByText('Output:', { exact: true }).waitFor();
  await page.getByRole('button', { name: output, exact: true }).waitFor();

  assert.deepEqual(journey.pageErrors, []);
  assert.deepEqual(journey.unexpectedDialogs, []);
});

test('an accepted bundle is stapled from its verdict card with the stapler on the PATH', async () => {
  const app = join(journey.files, 'Journey App.app');
  await page.getByRole('link', { name: 'Notarize', exact: true }).click();
  await chooseOnNotarize(app);
  await journey.standin.nextStatuses(['Accepted']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  const card = page.getByRole('region', { name: 'Result' });
  await card.getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  const earlierCalls = journey.toolCalls().length;
  // For a bundle the first thing offered is to staple its ticket.
  assert.equal(await card.getByRole('button').first().innerText(), 'Staple');
  await card.getByRole('button', { name: 'Staple', exact: true }).click();
  await card.getByText('Ticket stapled to Journey App.app', { exact: true }).waitFor();
  assert.deepEqual(journey.toolCalls().slice(earlierCalls), [['xcrun', 'stapler', 'staple', app]]);
  assert.deepEqual(journey.pageErrors, []);
});
