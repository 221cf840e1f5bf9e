// Drives the real application window through WebKitWebDriver: the embedded
// page loads, a command makes the round trip through the native bridge,
// and a screenshot is kept. Needs a display (Xvfb) and a session bus.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifactsDirectory, captureOutput, executable, freePort, pngColourCount, waitFor } from './support.mjs';

const driverBinary = process.env.WEBKIT_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
let driver;
let driverOutput;
let base;
let session;

async function webdriver(method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

const inPage = (script, args = []) => webdriver('POST', `/session/${session}/execute/sync`, { script, args });
const inPageAsync = (script, args = []) => webdriver('POST', `/session/${session}/execute/async`, { script, args });

// The application processes the driver started: children of the driver
// named after the program.
function applicationPids() {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const [name, rest] = [stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), stat.slice(stat.lastIndexOf(')') + 2)];
        return name === 'tollimerra' && Number(rest.split(' ')[1]) === driver.pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function startSession(args = []) {
  const created = await webdriver('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: executable, args } },
    },
  });
  session = created.sessionId;
  await waitFor(async () => (await inPage('return document.readyState')) === 'complete', { what: 'the page' });
}

before(async () => {
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  driverOutput = captureOutput(driver);
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver' });
  await startSession();
});

after(async () => {
  if (session) await webdriver('DELETE', `/session/${session}`).catch(() => {});
  if (driver && driver.exitCode === null) {
    // After its browser has gone, the driver may not answer SIGTERM at once.
    const exited = new Promise((resolveExit) => driver.once('exit', resolveExit));
    driver.kill('SIGTERM');
    const timer = setTimeout(() => driver.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  }
  if (process.exitCode) console.error(driverOutput?.stderr);
});

test('the window shows the embedded document and a command answers through the native bridge', async () => {
  assert.equal(await webdriver('GET', `/session/${session}/url`), 'tollimerra://app/');
  assert.equal(await webdriver('GET', `/session/${session}/title`), 'Tollimerra');
  assert.equal(await inPage('return window.tollimerra.kind'), 'native');

  // The same command called from the page answers the stored keys, and the
  // sidebar footer names the active one from the frame's own load.
  const outcome = await inPageAsync(
    `const done = arguments[arguments.length - 1];
     window.tollimerra.invoke('list_credentials').then(
       (value) => done({ resolved: true, value }),
       (reason) => done({ resolved: false, type: typeof reason, reason }));`,
  );
  assert.ok(outcome.resolved && Array.isArray(outcome.value), JSON.stringify(outcome));
  const expectedFooter = outcome.value.find((key) => key.is_active)?.label ?? 'No credential configured';
  await waitFor(
    async () =>
      (await inPage('return document.querySelector("[data-testid=active-credential]")?.textContent')) === expectedFooter,
    { what: `the sidebar footer to read ${expectedFooter}` },
  );

  // The page has painted once the screenshot shows more than its background.
  const png = await waitFor(
    async () => {
      const shot = Buffer.from(await webdriver('GET', `/session/${session}/screenshot`), 'base64');
      return pngColourCount(shot) > 1 ? shot : null;
    },
    { what: 'a painted page', intervalMs: 250 },
  );
  mkdirSync(artifactsDirectory, { recursive: true });
  const file = join(artifactsDirectory, 'window.png');
  writeFileSync(file, png);
  console.log(`screenshot: ${file}`);
});

test('commands in flight settle independently, argument and unknown-command errors included', async () => {
  const results = await inPageAsync(
    `const done = arguments[arguments.length - 1];
     const settle = (promise) =>
       promise.then((value) => ({ value }), (reason) => ({ reason: reason.message, type: reason.name }));
     Promise.all([
       settle(window.tollimerra.invoke('delete_credential', {})),
       settle(window.tollimerra.invoke('delete_credential', { keyId: 5 })),
       settle(window.tollimerra.invoke('no_such_command_ü')),
       ...Array.from({ length: 8 }, () => settle(window.tollimerra.invoke('list_credentials'))),
     ]).then(done);`,
  );
  assert.deepEqual(results.slice(0, 3), [
    { reason: 'invalid args for command delete_credential: missing key keyId', type: 'BridgeError' },
    { reason: 'invalid args for command delete_credential: key keyId must be a string', type: 'BridgeError' },
    { reason: 'command no_such_command_ü not found', type: 'BridgeError' },
  ]);
  const lists = results.slice(3);
  assert.equal(lists.length, 8);
  // Every call of the same command gets the same kind of answer.
  assert.equal(new Set(lists.map((result) => JSON.stringify(result))).size, 1, JSON.stringify(lists));
});

test('a reload on a route path loads the document again at that route', async () => {
  await inPage('history.pushState(null, "", "/history"); dispatchEvent(new PopStateEvent("popstate"))');
  await waitFor(async () => (await inPage('return document.querySelector("h1").textContent')) === 'History', {
    what: 'the History route',
  });
  await webdriver('POST', `/session/${session}/refresh`, {});
  await waitFor(async () => (await inPage('return document.querySelector("h1") && document.querySelector("h1").textContent')) === 'History', {
    what: 'the reloaded History route',
  });
  assert.equal(await webdriver('GET', `/session/${session}/url`), 'tollimerra://app/history');
});

test('the shell services answer over the native bridge; an absent one is an error, not a crash', async () => {
  const answers = await inPageAsync(
    `const done = arguments[arguments.length - 1];
     const send = (request) =>
       window.webkit.messageHandlers.tollimerra.postMessage(JSON.stringify(request)).then(JSON.parse);
     Promise.all([
       send({ kind: 'notification_permission' }),
       send({ kind: 'notification_request' }),
       send({ kind: 'reveal', path: '/no/such/ü.app' }),
       send({ kind: 'reveal', path: 'relative.app' }),
       send({ kind: 'clipboard_write', text: 'copied ü' }),
       send({ kind: 'format_disk' }),
     ]).then(done, (error) => done(String(error)));`,
  );
  const [permission, request, missing, relative, clipboard, unknown] = answers;
  assert.equal(typeof permission.ok, 'boolean', JSON.stringify(answers));
  // The private session bus of the tests has no notification service.
  if (permission.ok === false) assert.match(request.error, /^Desktop notifications are not available: /);
  assert.deepEqual(missing, { error: 'Cannot reveal /no/such/ü.app: no such file or folder' });
  assert.deepEqual(relative, { error: 'Cannot reveal relative.app: the path is not absolute' });
  assert.deepEqual(clipboard, { ok: null });
  assert.deepEqual(unknown, { error: 'The window shell offers no service named format_disk' });
});

test('a file opened with `tollimerra FILE` goes to the window already open, chosen on the Notarize screen', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tollimerra-open-'));
  try {
    writeFileSync(join(folder, 'Opened App.dmg'), 'not a real disk image');
    await inPage('history.pushState(null, "", "/settings"); dispatchEvent(new PopStateEvent("popstate"))');
    // A relative path from another folder, as a file manager or a shell
    // passes it; the second process hands it over and ends.
    const second = spawnSync(executable, ['Opened App.dmg'], { cwd: folder, encoding: 'utf8', timeout: 20000 });
    assert.equal(second.status, 0, second.stderr);
    await waitFor(
      async () => (await inPage('return document.querySelector("main").textContent')).includes('Opened App.dmg'),
      { what: 'the opened file on the Notarize screen' },
    );
    assert.equal(await inPage('return document.querySelector("h1").textContent'), 'Notarize');
    assert.equal(applicationPids().length, 1);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('closing the window ends the process at once', async () => {
  // Local storage works on the application's own scheme. (Automation
  // sessions keep it in memory, so whether it reaches the disk is not seen
  // from here.)
  const value = JSON.stringify({ state: { pollingIntervalSeconds: 30 }, version: 0 });
  await inPage('localStorage.setItem("tollimerra-settings", arguments[0])', [value]);
  assert.equal(await inPage('return localStorage.getItem("tollimerra-settings")'), value);

  const [pid] = applicationPids();
  assert.ok(pid, 'the application process');
  await inPage('window.tollimerra.invoke("list_credentials"); return true');
  await webdriver('DELETE', `/session/${session}/window`);
  await waitFor(() => !existsSync(`/proc/${pid}`), { what: 'the application to end', timeoutMs: 5000 });
  await webdriver('DELETE', `/session/${session}`).catch(() => {});
  session = undefined;
});

test('a window started with a file shows it chosen on the Notarize screen once the page has loaded', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tollimerra-open-'));
  try {
    const file = join(folder, 'Started With.pkg');
    writeFileSync(file, 'not a real package');
    await startSession([`file://${encodeURI(file)}`]);
    await waitFor(
      async () => (await inPage('return document.querySelector("main").textContent')).includes('Started With.pkg'),
      { what: 'the file the window was started with' },
    );
    await webdriver('DELETE', `/session/${session}`);
    session = undefined;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
