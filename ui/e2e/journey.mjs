// The harness of the user journeys: the stand-in notary and storage service,
// `tollimerra serve` pointed at it, and Debian's Chromium driven by
// Playwright, all torn down again by `close()` whatever happened before.
import { execFile, spawn } from 'node:child_process';
import { generateKeyPairSync, randomBytes, randomUUID } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { crc32 } from 'node:zlib';
import { chromium } from 'playwright-core';
import { artifactsDirectory, captureOutput, chromiumFlags, executable, repositoryRoot, waitFor } from './support.mjs';

const standinServer = resolve(repositoryRoot, 'tests', 'node', 'standin', 'server.mjs');
export const screensDirectory = join(artifactsDirectory, 'screens');
export const filePromptPrefix = 'Absolute path of the file to open';
export const fakeIdentity = 'Developer ID Application: Journey Tester (JT12345678)';

// Every test process that starts children also ends them, even when the test
// runner tears the process down without running `after`.
const liveChildren = new Set();
process.once('exit', () => {
  for (const child of liveChildren) child.kill('SIGKILL');
});

function track(child) {
  liveChildren.add(child);
  child.once('exit', () => liveChildren.delete(child));
  // A program that cannot start ends as an 'error' instead of an 'exit'.
  child.once('error', (error) => {
    liveChildren.delete(child);
    child.startError = error;
  });
  return child;
}

// Resolves with what `pick` finds in the child's output, or rejects when the
// child ends first or nothing turns up in time.
function untilOutput(child, output, pick, what, timeoutMs = 20000) {
  return new Promise((resolveFound, reject) => {
    const check = () => {
      let found;
      try {
        found = pick(output.stdout);
      } catch (error) {
        finish(() => reject(error));
        return;
      }
      if (found) finish(() => resolveFound(found));
    };
    const onExit = (code, signal) =>
      finish(() => reject(new Error(`${what}: the process ended (${signal ?? code}) first\n${output.stderr}`)));
    const onError = (error) => finish(() => reject(new Error(`${what}: ${error.message}`)));
    const timer = setTimeout(
      () => finish(() => reject(new Error(`Timed out waiting for ${what}\n${output.stderr}`))),
      timeoutMs,
    );
    function finish(settle) {
      clearTimeout(timer);
      child.stdout.off('data', check);
      child.off('exit', onExit);
      child.off('error', onError);
      settle();
    }
    if (child.startError) {
      onError(child.startError);
      return;
    }
    child.stdout.on('data', check);
    child.once('exit', onExit);
    child.once('error', onError);
    check();
  });
}

async function stopChild(child) {
  if (!child || child.startError || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolveExit) => child.once('exit', resolveExit));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// The stand-in's control API over TLS, trusting only the stand-in's own CA.
function controlClient(info) {
  const ca = readFileSync(info.caFile);
  const base = new URL(info.controlUrl);
  return (method, path, body) =>
    new Promise((resolveCall, reject) => {
      const payload = body === undefined ? undefined : JSON.stringify(body);
      const call = request(
        {
          hostname: base.hostname,
          port: base.port,
          path: `${base.pathname}${path}`,
          method,
          ca,
          headers: {
            'X-Standin-Control-Token': info.controlToken,
            ...(payload === undefined ? {} : { 'Content-Type': 'application/json' }),
          },
        },
        (response) => {
          let text = '';
          response.setEncoding('utf8');
          response.on('data', (chunk) => (text += chunk));
          response.on('end', () => {
            if (response.statusCode >= 400) {
              reject(new Error(`stand-in ${method} ${path}: ${response.statusCode} ${text}`));
              return;
            }
            resolveCall(text === '' ? null : JSON.parse(text));
          });
        },
      );
      call.on('error', reject);
      call.end(payload);
    });
}

// A fresh App Store Connect style API key: a P-256 key pair, its private
// half as PKCS#8 PEM (what a .p8 file holds).
export function newApiKey(label) {
  const { privateKey, publicKey } = generateKeyPairSync('ec', {
    namedCurve: 'prime256v1',
    privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
    publicKeyEncoding: { type: 'spki', format: 'pem' },
  });
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  const keyId = `J${Array.from(randomBytes(9), (byte) => alphabet[byte % alphabet.length]).join('')}`;
  return { label, keyId, issuerId: randomUUID(), privateKeyPem: privateKey, publicKeyPem: publicKey };
}

// A small but well-formed zip archive holding one stored text file.
export function zipBytes(entryName, text) {
  const name = Buffer.from(entryName, 'utf8');
  const data = Buffer.from(text, 'utf8');
  const checksum = crc32(data);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(10, 4);
  local.writeUInt16LE(0x0800, 6);
  local.writeUInt32LE(checksum, 14);
  local.writeUInt32LE(data.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(10, 6);
  central.writeUInt16LE(0x0800, 8);
  central.writeUInt32LE(checksum, 16);
  central.writeUInt32LE(data.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(name.length, 28);
  const centralOffset = local.length + name.length + data.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + name.length, 12);
  end.writeUInt32LE(centralOffset, 16);
  return Buffer.concat([local, name, data, central, name, end]);
}

function shellQuoted(text) {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

// Stand-ins for the macOS tools of the signing workflow. Each appends its
// command line (arguments joined by tabs) to one log, so a test can check
// what the core ran and in which order. The stapler marks a bundle it
// stapled, and validation passes only for a marked bundle.
function writeFakeTools(directory, logPath) {
  mkdirSync(directory, { recursive: true });
  const record = (tool) =>
    `{ printf '%s' ${tool}; for argument in "$@"; do printf '\\t%s' "$argument"; done; printf '\\n'; } >> ${shellQuoted(logPath)}`;
  const tools = {
    security: `#!/bin/sh
${record('security')}
if [ "$1" = find-identity ]; then
  printf '  1) 3F2A9C4E5B6D7E8F9A0B1C2D3E4F5A6B7C8D9E0F "%s"\\n' ${shellQuoted(fakeIdentity)}
  printf '     1 valid identities found\\n'
  exit 0
fi
echo "security: unexpected arguments: $*" >&2
exit 1
`,
    codesign: `#!/bin/sh
${record('codesign')}
for target; do :; done
if [ ! -e "$target" ]; then echo "$target: No such file or directory" >&2; exit 1; fi
echo "$target: replacing existing signature" >&2
exit 0
`,
    xcrun: `#!/bin/sh
${record('xcrun')}
if [ "$1" != stapler ] || [ $# -ne 3 ]; then echo "xcrun: unexpected arguments: $*" >&2; exit 72; fi
case "$2" in
  staple)
    if [ ! -d "$3/Contents" ]; then echo "Could not validate ticket for $3" >&2; exit 65; fi
    : > "$3/Contents/CodeResources"
    echo "Processing: $3"
    echo "The staple and validate action worked!"
    ;;
  validate)
    if [ ! -e "$3/Contents/CodeResources" ]; then echo "$3 does not have a ticket stapled to it." >&2; exit 65; fi
    echo "Processing: $3"
    echo "The validate action worked!"
    ;;
  *) echo "xcrun: unexpected stapler action $2" >&2; exit 72 ;;
esac
`,
  };
  for (const [name, text] of Object.entries(tools)) {
    const path = join(directory, name);
    writeFileSync(path, text);
    chmodSync(path, 0o755);
  }
}

// Replaces window.Notification before the page's own scripts run: permission
// reads "granted" and every notice is kept in window.__shownNotices instead
// of reaching the desktop.
function recordNotifications() {
  const shown = [];
  class RecordingNotification extends EventTarget {
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = options.body === undefined ? '' : String(options.body);
      shown.push({ title: this.title, body: this.body });
    }
    static get permission() {
      return 'granted';
    }
    static requestPermission(callback) {
      callback?.('granted');
      return Promise.resolve('granted');
    }
    close() {}
  }
  Object.defineProperty(window, '__shownNotices', { value: shown });
  Object.defineProperty(window, 'Notification', { value: RecordingNotification, configurable: true, writable: true });
}

async function startStandin(scratch) {
  const child = track(
    spawn(process.execPath, [standinServer, '--port', '0', '--cert-dir', join(scratch, 'certificates'), '--exit-with-stdin'], {
      stdio: ['pipe', 'pipe', 'pipe'],
    }),
  );
  const output = captureOutput(child);
  const info = await untilOutput(
    child,
    output,
    (text) => (text.includes('\n') ? JSON.parse(text.slice(0, text.indexOf('\n'))) : null),
    'the stand-in service to listen',
  );
  return { child, output, info };
}

async function startServe(environment) {
  const child = track(spawn(executable, ['serve', '--port', '0'], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] }));
  const output = captureOutput(child);
  const address = await untilOutput(
    child,
    output,
    (text) => text.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/)?.[0],
    'the address tollimerra serve prints',
  );
  return { child, output, address };
}

// Starts everything for one test file. Options: `colorScheme` ('light' or
// 'dark', the scheme the page opens in), `fakeTools` (put stand-ins for
// codesign, xcrun and security first on the PATH of `tollimerra serve`).
// `apiKeys`: keys to store in the keychain (and register with the stand-in)
// before the page opens, as [{ key, active }]; the keychain is emptied first
// and again at the end. `environmentKey`: a key handed to `tollimerra serve`
// through TOLLIMERRA_API_KEY and its companions (written to a file of the
// journey's own, registered with the stand-in).
export async function startJourney({ colorScheme = 'light', fakeTools = false, apiKeys = [], environmentKey = null } = {}) {
  // Journeys add and delete keys: only ever in the private keyring session.
  if (process.env.TOLLIMERRA_KEYRING_SESSION !== 'inside') {
    throw new Error('Run the journeys inside scripts/with-keyring.sh, which gives them a private keyring');
  }
  const cleanups = [];
  const journey = { cleanups };
  journey.close = async () => {
    const errors = [];
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()();
      } catch (error) {
        errors.push(error);
      }
    }
    if (errors.length > 0) throw new AggregateError(errors, 'Cleaning up the journey failed');
  };
  try {
    await setUp(journey, { colorScheme, fakeTools, apiKeys, environmentKey });
  } catch (error) {
    await journey.close().catch(() => {});
    throw error;
  }
  return journey;
}

async function setUp(journey, { colorScheme, fakeTools, apiKeys, environmentKey }) {
  const { cleanups } = journey;
  const scratch = mkdtempSync(join(tmpdir(), 'tollimerra-journey-'));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  journey.scratch = scratch;
  const files = join(scratch, 'files');
  const temporary = join(scratch, 'tmp');
  mkdirSync(files);
  mkdirSync(temporary);

  const standin = await startStandin(scratch);
  cleanups.push(() => stopChild(standin.child));
  const control = controlClient(standin.info);
  journey.standin = {
    info: standin.info,
    output: standin.output,
    control,
    registerKey: (key) => control('POST', '/keys', { keyId: key.keyId, issuerId: key.issuerId, publicKeyPem: key.publicKeyPem }),
    // The status sequence every submission created from now on walks through,
    // one step per status read.
    nextStatuses: (statusScript) => control('POST', '/defaults', { statusScript }),
    // The developer log every submission created from now on answers.
    nextLog: (log) => control('POST', '/defaults', { log }),
    // Past submissions, as the history lists them: [{name, statusScript?, createdDate?, log?}].
    addHistory: async (entries) => (await control('POST', '/submissions', { entries })).submissions,
    setLog: async (id, log) => (await control('PATCH', `/submissions/${encodeURIComponent(id)}`, { log })).submission,
    script: (entry) => control('POST', '/scripts', entry),
    submissions: async () => (await control('GET', '/submissions')).submissions,
    requests: async (route) => (await control('GET', `/requests${route ? `?route=${route}` : ''}`)).requests,
  };

  const environment = {
    ...process.env,
    TOLLIMERRA_NOTARY_BASE_URL: standin.info.notaryBaseUrl,
    TOLLIMERRA_API_BASE_URL: standin.info.apiBaseUrl,
    TOLLIMERRA_S3_ENDPOINT_SUFFIX: standin.info.s3EndpointSuffix,
    TOLLIMERRA_S3_SCHEME: standin.info.s3Scheme,
    TOLLIMERRA_CA_FILE: standin.info.caFile,
    TMPDIR: temporary,
  };
  if (fakeTools) {
    const tools = join(scratch, 'tools');
    journey.toolLog = join(scratch, 'tool-calls.log');
    writeFileSync(journey.toolLog, '');
    writeFakeTools(tools, journey.toolLog);
    environment.PATH = `${tools}:${process.env.PATH ?? '/usr/bin:/bin'}`;
  }
  journey.environment = environment;
  journey.temporaryDirectory = temporary;

  journey.call = (command, args = {}) => callCommand(environment, command, args);
  journey.removeAllApiKeys = async () => {
    for (const credential of await journey.call('list_credentials')) {
      await journey.call('delete_credential', { keyId: credential.key_id });
    }
  };
  journey.storeApiKey = async (key, { active = false } = {}) => {
    await journey.standin.registerKey(key);
    await journey.call('add_credential', {
      p8Content: key.privateKeyPem,
      keyId: key.keyId,
      issuerId: key.issuerId,
      label: key.label,
    });
    if (active) await journey.call('set_active_credential', { keyId: key.keyId });
  };
  await journey.removeAllApiKeys();
  cleanups.push(() => journey.removeAllApiKeys());
  for (const { key, active } of apiKeys) await journey.storeApiKey(key, { active });

  const serveEnvironment = { ...environment };
  if (environmentKey) {
    await journey.standin.registerKey(environmentKey);
    const keyFile = join(scratch, `AuthKey_${environmentKey.keyId}.p8`);
    writeFileSync(keyFile, environmentKey.privateKeyPem, { mode: 0o600 });
    Object.assign(serveEnvironment, {
      TOLLIMERRA_API_KEY: keyFile,
      TOLLIMERRA_API_KEY_ID: environmentKey.keyId,
      TOLLIMERRA_API_ISSUER: environmentKey.issuerId,
    });
  }
  const serve = await startServe(serveEnvironment);
  cleanups.push(() => stopChild(serve.child));
  journey.serve = serve;
  journey.origin = new URL(serve.address).origin;

  const profile = join(scratch, 'profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    colorScheme,
    viewport: { width: 1100, height: 720 },
  });
  cleanups.push(() => context.close());
  await context.grantPermissions(['notifications'], { origin: journey.origin });
  await context.addInitScript(recordNotifications);
  journey.context = context;
  journey.colorScheme = colorScheme;

  const page = context.pages()[0] ?? (await context.newPage());
  journey.page = page;
  journey.pageErrors = [];
  page.on('pageerror', (error) => journey.pageErrors.push(error.message));

  // The file dialog of serve mode is a prompt for a path: each prompt takes
  // the next queued answer; one that nobody expected is cancelled and noted.
  const fileAnswers = [];
  journey.unexpectedDialogs = [];
  page.on('dialog', async (dialog) => {
    const answer = fileAnswers.shift();
    if (dialog.type() !== 'prompt' || !dialog.message().startsWith(filePromptPrefix) || answer === undefined) {
      journey.unexpectedDialogs.push(`${dialog.type()}: ${dialog.message()}`);
      await dialog.dismiss();
      return;
    }
    await dialog.accept(answer);
  });
  journey.answerNextFileDialog = (path) => fileAnswers.push(path);

  page.setDefaultTimeout(15000);
  await page.goto(journey.serve.address);
  await page.getByTestId('active-credential').waitFor();

  journey.notices = () => page.evaluate(() => window.__shownNotices.slice());
  journey.files = files;
  journey.makeZip = (name, text = `${name}\n`) => {
    const path = join(files, name);
    writeFileSync(path, zipBytes('payload/README.txt', text));
    return path;
  };
  journey.makeAppBundle = (name, version) => makeAppBundle(join(files, name), version);
  journey.toolCalls = () =>
    readFileSync(journey.toolLog, 'utf8')
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => line.split('\t'));
  journey.screenshot = (name) => screenshot(page, name, colorScheme);
}

// `tollimerra call`, with the same settings as the server.
async function callCommand(environment, command, args) {
  try {
    const { stdout } = await promisify(execFile)(executable, ['call', command, JSON.stringify(args)], {
      env: environment,
    });
    return JSON.parse(stdout);
  } catch (error) {
    throw new Error(`tollimerra call ${command}: ${error.stderr || error.message}`);
  }
}

function makeAppBundle(path, version) {
  const name = path.split('/').pop().replace(/\.app$/, '');
  mkdirSync(join(path, 'Contents', 'MacOS'), { recursive: true });
  writeFileSync(
    join(path, 'Contents', 'Info.plist'),
    `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>${name}</string>
  <key>CFBundleIdentifier</key>
  <string>com.example.journey</string>
  <key>CFBundleShortVersionString</key>
  <string>${version}</string>
</dict>
</plist>
`,
  );
  const binary = join(path, 'Contents', 'MacOS', name);
  writeFileSync(binary, '#!/bin/sh\necho journey\n');
  chmodSync(binary, 0o755);
  return path;
}

// The page as it is now, once in each colour scheme:
// build/e2e/screens/NAME-light.png and NAME-dark.png. Animations are
// settled (finite ones finished, endless ones at their start) so that each
// picture shows a stable state.
export async function screenshot(page, name, restoreScheme = 'light') {
  mkdirSync(screensDirectory, { recursive: true });
  // The pointer rests on the product name, so no hover look creeps in.
  await page.mouse.move(1, 1);
  try {
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(screensDirectory, `${name}-${scheme}.png`), animations: 'disabled' });
    }
  } finally {
    await page.emulateMedia({ colorScheme: restoreScheme });
  }
}

// Status checks every `seconds` (5 s is the shortest period offered), so
// that verdicts arrive within seconds; waits for the page to show the key.
export async function pollEvery(journey, seconds, activeKeyLabel) {
  await journey.page.evaluate(
    (period) =>
      localStorage.setItem('tollimerra-settings', JSON.stringify({ state: { pollingIntervalSeconds: period }, version: 0 })),
    seconds,
  );
  await journey.page.reload();
  await journey.page.getByTestId('active-credential').getByText(activeKeyLabel, { exact: true }).waitFor();
}

// Waits for a condition of the page or the services (polled, no fixed sleep).
export function eventually(condition, what, timeoutMs = 15000) {
  return waitFor(condition, { what, timeoutMs, intervalMs: 50 });
}

// The text of the entry a drop-down list shows as chosen.
export function selectedOptionText(select) {
  return select.evaluate((element) => element.selectedOptions[0]?.textContent ?? null);
}
