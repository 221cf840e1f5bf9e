// A file dropped on the Notarize screen in Chromium, against `tollimerra
// serve` and the stand-in notary: the page sends it to the server, which
// keeps it in a private folder under its own name, submits it and removes
// it; a typed path is checked before Submit; the folder goes with the server.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, newApiKey, pollEvery, startJourney, zipBytes } from './journey.mjs';

const key = newApiKey('Journey Drop Key');
const dropLine = 'Drop .app, .dmg, .zip, or .pkg to notarize';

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

// The server's folder for received files, inside the temporary folder it was given.
function uploadArea() {
  const [folder] = readdirSync(journey.temporaryDirectory).filter((name) => name.startsWith('tollimerra-uploads-'));
  assert.ok(folder, 'the server made its folder for received files');
  return join(journey.temporaryDirectory, folder);
}

function receivedFiles() {
  const area = uploadArea();
  return readdirSync(area).flatMap((upload) => readdirSync(join(area, upload)).map((name) => join(area, upload, name)));
}

// Drops files the page holds, as a browser drop from the desktop does.
async function dropFiles(files) {
  const dataTransfer = await page.evaluateHandle((entries) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of entries) transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, files.map(({ name, bytes }) => ({ name, bytes: [...bytes] })));
  await page.dispatchEvent('.drop-zone', 'dragenter', { dataTransfer });
  await page.dispatchEvent('.drop-zone', 'drop', { dataTransfer });
}

test('a dropped .zip is sent to the server, kept privately under its name, submitted and then removed', async () => {
  await page.getByText(dropLine, { exact: true }).waitFor();
  const bytes = zipBytes('payload/README.txt', 'dropped in a browser\n');
  await dropFiles([{ name: 'Dropped App.zip', bytes }]);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).waitFor();
  await page.getByText('Dropped App.zip', { exact: true }).waitFor();

  const [received] = receivedFiles();
  assert.equal(received.split('/').pop(), 'Dropped App.zip');
  assert.deepEqual(readFileSync(received), bytes);
  assert.equal(statSync(received).mode & 0o777, 0o600);
  assert.equal(statSync(uploadArea()).mode & 0o777, 0o700);

  await journey.standin.nextStatuses(['Accepted']);
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).click();
  await page.getByRole('region', { name: 'Result' }).getByText('Accepted', { exact: true }).waitFor({ timeout: 20000 });
  const [submission] = await journey.standin.submissions();
  assert.equal(submission.name, 'Dropped App.zip');
  assert.equal(submission.upload.bytes, bytes.length);
  // The copy is not needed once the core has it, and is not offered for stapling.
  await eventually(async () => receivedFiles().length === 0, 'the received copy to be removed');
  assert.equal(await page.getByRole('button', { name: 'Staple', exact: true }).count(), 0);
  await page.getByRole('button', { name: 'Submit Another', exact: true }).click();
});

test('a dropped .app folder and a typed path of another type or that is not there are refused, saying why', async () => {
  await dropFiles([{ name: 'Bundle.app', bytes: Buffer.alloc(0) }]);
  await page.getByText(/^Only a \.zip, \.dmg or \.pkg file can be sent from the browser/).waitFor();
  assert.deepEqual(receivedFiles(), []);

  writeFileSync(join(journey.files, 'Fake.app'), 'not a bundle');
  for (const [typed, said] of [
    [join(journey.files, 'notes.txt'), `Not one of the notarizable files (.app, .dmg, .zip, .pkg): ${join(journey.files, 'notes.txt')}`],
    [join(journey.files, 'Gone.zip'), `No such file: ${join(journey.files, 'Gone.zip')}`],
    [join(journey.files, 'Fake.app'), `Not a .app bundle: ${join(journey.files, 'Fake.app')}`],
  ]) {
    journey.answerNextFileDialog(typed);
    await page.getByText(dropLine, { exact: true }).click();
    await page.getByRole('alert').filter({ hasText: said }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).count(), 0);
  }
  // A path that is there and of the right type is taken.
  const zip = journey.makeZip('Typed.zip');
  journey.answerNextFileDialog(zip);
  await page.getByText(dropLine, { exact: true }).click();
  await page.getByRole('button', { name: 'Submit for Notarization', exact: true }).waitFor();
  assert.deepEqual(journey.pageErrors, []);
  assert.deepEqual(journey.unexpectedDialogs, []);
});

test('the server refuses upload requests without its token, and removes its folder when it is stopped', async () => {
  const status = await page.evaluate(async () => {
    const response = await fetch('/api/upload/start', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'A.zip', size: 1 }),
    });
    return response.status;
  });
  assert.equal(status, 403);
  const area = uploadArea();
  const exited = new Promise((resolve) => journey.serve.child.once('exit', resolve));
  journey.serve.child.kill('SIGTERM');
  await exited;
  assert.equal(readdirSync(journey.temporaryDirectory).includes(area.split('/').pop()), false);
});
