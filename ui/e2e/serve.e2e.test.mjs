// The bridge's contract through the HTTP transport: Debian's Chromium, driven
// by Playwright, opens the page `tollimerra serve` prints, and the page's
// calls reach the real core.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { captureOutput, chromiumFlags, executable, waitFor } from './support.mjs';

let server;
let serverOutput;
let address;
let token;
let profile;
let context;
let page;

// What `tollimerra call` writes for the same command: the oracle for the
// text the page must receive.
async function callOutcome(command, args) {
  try {
    const { stdout } = await promisify(execFile)(executable, ['call', command, JSON.stringify(args)]);
    return { value: JSON.parse(stdout) };
  } catch (error) {
    return { reason: error.stderr.replace(/\n$/, ''), status: error.code };
  }
}

before(async () => {
  server = spawn(executable, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  serverOutput = captureOutput(server);
  address = await waitFor(() => serverOutput.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/)?.[0], {
    what: 'the address tollimerra serve prints',
  });
  token = new URL(address).searchParams.get('token');
  profile = mkdtempSync(join(tmpdir(), 'tollimerra-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
  });
  page = await context.newPage();
  await page.goto(address);
});

after(async () => {
  await context?.close();
  server?.kill('SIGTERM');
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('the printed address opens the UI, and the token leaves the address bar', async () => {
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(new URL(page.url()).search, '');
  assert.equal(await page.title(), 'Tollimerra');
  assert.equal(await page.evaluate(() => window.tollimerra.kind), 'http');
  await page.getByTestId('active-credential').waitFor();
  // No cookie carries the token: a cookie would reach every other port of
  // the host. The page holds it for its own origin only.
  assert.deepEqual(await context.cookies(), []);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('tollimerra.sessionToken')), token);
});

test('many calls in flight settle independently, with the core texts byte for byte', async () => {
  const cases = [
    ['list_credentials', {}],
    ['delete_credential', { keyId: 'ключ-🔑-é' }],
    ['test_credential', { keyId: 'K"\\\n\t' }],
    ['get_history', { ignored: true }],
    ['delete_credential', {}],
    ['delete_credential', { keyId: 5 }],
    ['команда_🔑', {}],
    ['List_Credentials', {}],
  ];
  const expected = await Promise.all(cases.map(([command, args]) => callOutcome(command, args)));
  // Every case three times over, all issued before any has answered.
  const calls = [...cases, ...cases, ...cases];
  const outcomes = await page.evaluate(
    (list) =>
      Promise.all(
        list.map(([command, args]) =>
          window.tollimerra.invoke(command, args).then(
            (value) => ({ value }),
            (reason) => ({ reason: reason.message, type: reason.name }),
          ),
        ),
      ),
    calls,
  );
  outcomes.forEach((outcome, index) => {
    const oracle = expected[index % cases.length];
    if ('value' in oracle) {
      assert.deepEqual(outcome, { value: oracle.value }, JSON.stringify(calls[index]));
    } else {
      assert.deepEqual(outcome, { reason: oracle.reason, type: 'BridgeError' }, JSON.stringify(calls[index]));
    }
  });
  // The argument and name errors are the registry's own.
  assert.equal(expected[4].reason, 'invalid args for command delete_credential: missing key keyId');
  assert.equal(expected[5].reason, 'invalid args for command delete_credential: key keyId must be a string');
  assert.equal(expected[6].reason, 'command команда_🔑 not found');
  assert.equal(expected[7].reason, 'command List_Credentials not found');
});

test('routes change without reloading, and a reload on a route path shows that route', async () => {
  await page.evaluate(() => {
    window.loadedOnce = true;
  });
  await page.getByRole('link', { name: 'History' }).click();
  await page.waitForURL('**/history');
  // The address changes before the route's screen is drawn: wait for the title.
  await page.locator('h1').filter({ hasText: /^History$/ }).waitFor();
  assert.equal(await page.evaluate(() => window.loadedOnce), true);
  await page.reload();
  await page.locator('h1').filter({ hasText: /^History$/ }).waitFor();
  assert.equal(await page.evaluate(() => window.loadedOnce), undefined);
});

test('reveal runs on the machine and passes its failure text on', async () => {
  const reason = await page.evaluate(() =>
    fetch('/api/reveal', {
      method: 'POST',
      headers: { 'X-Tollimerra-Token': sessionStorage.getItem('tollimerra.sessionToken') },
      body: JSON.stringify({ path: '/no/such/ü.app' }),
    }).then((response) =>
      response.text().then((text) => ({ status: response.status, text })),
    ),
  );
  assert.deepEqual(reason, { status: 422, text: 'Cannot reveal /no/such/ü.app: no such file or folder' });
});

test('another listener on loopback that the browser visits receives no part of the session', async () => {
  const received = [];
  const listener = createServer((request, response) => {
    received.push({ url: request.url, headers: request.headers });
    response.end('<title>elsewhere</title>');
  });
  await new Promise((listening) => listener.listen(0, '127.0.0.1', listening));
  try {
    const other = await context.newPage();
    await other.goto(`http://127.0.0.1:${listener.address().port}/`);
    await other.close();
  } finally {
    // The browser keeps its connection open; it must not hold up the close.
    listener.closeAllConnections();
    await new Promise((closed) => listener.close(closed));
  }
  assert.ok(received.length > 0);
  for (const { headers } of received) {
    assert.equal(headers.cookie, undefined);
    assert.ok(!JSON.stringify(headers).includes(token));
  }
});

test('a second instance opened in the same browser leaves the first one working', async () => {
  const second = spawn(executable, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const secondOutput = captureOutput(second);
    const secondAddress = await waitFor(
      () => secondOutput.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/)?.[0],
      { what: 'the address the second tollimerra serve prints' },
    );
    const secondPage = await context.newPage();
    await secondPage.goto(secondAddress);
    const expected = await callOutcome('get_history', {});
    for (const each of [secondPage, page]) {
      const outcome = await each.evaluate(() =>
        window.tollimerra.invoke('get_history', {}).then(
          (value) => ({ value }),
          (reason) => ({ reason: reason.message }),
        ),
      );
      assert.deepEqual(outcome, 'value' in expected ? { value: expected.value } : { reason: expected.reason });
    }
    await secondPage.close();
  } finally {
    second.kill('SIGTERM');
  }
});
