// Feedback during long work, in Chromium against `tollimerra serve`: the
// Notarize screen's bar fills with the share of the file sent while the
// stand-in holds the upload part-way, and the Workflows timeline marks each
// step running, then completed, as the core reports it.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, pollEvery, newApiKey, startJourney } from './journey.mjs';

const key = newApiKey('Journey Progress Key');
const dropLine = 'Drop .app, .dmg, .zip, or .pkg to notarize';
const mebibyte = 1024 * 1024;

let journey;
let page;

before(async () => {
  journey = await startJourney({ apiKeys: [{ key, active: true }] });
  page = journey.page;
  await pollEvery(journey, 5, key.label);
});

after(async () => {
  await journey?.close();
});

// A file the size of a small app, of bytes that do not compress.
function makeLargeFile(name) {
  const path = join(journey.files, name);
  writeFileSync(path, randomBytes(24 * mebibyte));
  return path;
}

// Reads the bar every few milliseconds until the upload has ended (the
// screen waits for the verdict, or already shows it); answers every value it
// showed, in order. Each reading is one snapshot of the page that never waits
// for an element: a locator would wait for a bar that the end of the upload
// just removed, and could sleep through the whole wait for the verdict.
async function watchBar() {
  const seen = [];
  await eventually(async () => {
    const { value, ended } = await page.evaluate(() => {
      const bar = document.querySelector('[role="progressbar"][aria-valuenow]');
      const waiting = [...document.querySelectorAll('span')].some((span) => span.textContent === 'Waiting for Apple...');
      const result = document.querySelector('section[aria-label="Result"]') !== null;
      return { value: bar === null ? null : Number(bar.getAttribute('aria-valuenow')), ended: waiting || result };
    });
    if (value !== null && !Number.isNaN(value) && seen.at(-1) !== value) seen.push(value);
    return ended;
  }, 'the upload to end', 60000);
  return seen;
}

test('the Notarize screen fills its bar with the share sent, then waits for the verdict', async () => {
  await page.getByText(dropLine, { exact: true }).waitFor();
  const file = makeLargeFile('journey-progress.zip');
  journey.answerNextFileDialog(file);
  await page.getByText(dropLine, { exact: true }).click();
  await page.getByText('journey-progress.zip', { exact: true }).waitFor();

  await journey.standin.nextStatuses(['Accepted']);
  // The storage stops reading 2 MiB in for 8 s, as a congested link would.
  await journey.standin.script({ route: 'upload', holdAfterRequestBytes: 2 * mebibyte, holdMs: 8000 });
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  // Watched from the start, while the checks below run.
  const watched = watchBar();
  await page.getByText('Uploading...', { exact: true }).waitFor();
  await eventually(async () => (await page.getByText(/^\d+%$/).count()) > 0, 'the percentage');
  // The smallest window: the bar and its figures fit without scrolling sideways.
  await page.setViewportSize({ width: 800, height: 600 });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 800));
    const bar = await page.locator('[role="progressbar"]').boundingBox();
    assert.ok(bar && bar.x >= 0 && bar.x + bar.width <= 800, JSON.stringify(bar));
  }
  await journey.screenshot('notarize-upload-progress-800x600');
  await page.setViewportSize({ width: 1100, height: 720 });

  const seen = await watched;
  assert.ok(
    seen.some((value) => value > 0 && value < 100),
    `the bar stood part-way while the upload was held: ${seen}`,
  );
  assert.deepEqual(
    seen,
    [...seen].sort((a, b) => a - b),
    `the bar never went back: ${seen}`,
  );
  await page.getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  const [submission] = await journey.standin.submissions();
  assert.equal(submission.upload.matchesDeclaredSha256, true);
});

test('the Workflows timeline marks each step running, then completed, as it happens', async () => {
  await page.getByRole('link', { name: 'Workflows', exact: true }).click();
  await page.waitForURL('**/workflows');
  const file = makeLargeFile('journey-steps.zip');
  journey.answerNextFileDialog(file);
  await page.getByRole('button', { name: 'Browse', exact: true }).click();
  const field = page.getByPlaceholder('Select a file to process...');
  await eventually(async () => (await field.inputValue()) === file, 'the chosen path');
  await page.getByText('Notarize Only', { exact: true }).click();

  await journey.standin.nextStatuses(['Accepted']);
  await journey.standin.script({ route: 'upload', holdAfterRequestBytes: 2 * mebibyte, holdMs: 4000 });
  // The status check is held too, so that the Poll step is seen running.
  await journey.standin.script({ route: 'getSubmission', delayMs: 8000 });
  await page.getByRole('button', { name: 'Run', exact: true }).click();

  const step = (name) => page.locator(`li[data-step="${name}"]`);
  const looks = async () => [await step('Notarize').getAttribute('data-status'), await step('PollUntilDone').getAttribute('data-status')];
  await eventually(async () => (await looks()).join() === 'running,pending', 'Notarize running');
  await eventually(async () => (await looks()).join() === 'completed,running', 'Notarize completed, Poll running');
  // The run is still going: only the core's events moved the timeline on.
  assert.equal(await page.getByText('Workflow completed successfully', { exact: true }).count(), 0);
  await journey.screenshot('workflows-step-running');
  await page.getByText('Workflow completed successfully', { exact: true }).waitFor({ timeout: 20000 });
  assert.deepEqual(await looks(), ['completed', 'completed']);

  assert.deepEqual(journey.pageErrors, []);
});
