// The History screen with a long account history, in Debian's Chromium: time
// from navigation to the first painted frame that shows rows, time from a
// filter keystroke to the first frame that shows the filtered list, and how
// many row elements the page holds; beside a plain page that renders every
// row of the same data without virtualisation, measured the same way.
//
// Run through bench/history_screen.sh, which supplies the private keyring
// session this needs. Everything else is set up here: the stand-in notary
// service with COUNT submissions, a fresh API key registered with it and
// made the active credential, `tollimerra serve`, the plain page's own
// server and the browser.
//
//   node bench/history_screen.mjs [RUNS (5)] [COUNT (10000)]
//   TOLLIMERRA_EXECUTABLE   the program (default BUILD_DIR/tollimerra, BUILD_DIR=build)

import { execFile, spawn } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { request as httpsRequest } from 'node:https';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumFlags } from '../ui/e2e/support.mjs';

const repositoryRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
// The UI's own copy of Playwright drives the system's Chromium; no browser
// is ever downloaded.
const { chromium } = createRequire(join(repositoryRoot, 'ui', 'package.json'))('playwright-core');
const chromiumPath = '/usr/bin/chromium';
// The application window's default size.
const viewport = { width: 1100, height: 750 };
const rowHeight = 56;
const overscan = 5;

// Typed after an unmeasured "-0" (every name contains it): each key below is
// timed, from the list it leaves to the list it makes.
const keystrokes = [
  { key: '1', filter: '-01' },
  { key: '2', filter: '-012' },
  { key: '3', filter: '-0123' },
  { key: '4', filter: '-01234' },
  { key: 'Backspace', filter: '-0123' },
  { key: 'Backspace', filter: '-012' },
  { key: 'Backspace', filter: '-01' },
  { key: 'Backspace', filter: '-0' },
];
const settleMs = 300;
// One frame at 60 Hz.
const frameMs = 1000 / 60;

function fail(message) {
  throw new Error(message);
}

// A small seeded generator, so that every run of the bench sees the same
// history.
function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Names "App-00042.zip" in creation dates spread over the last year, in no
// particular order of name; every twentieth shares the date of the one
// before it. One in ten is Invalid, the rest Accepted: nothing is in
// progress, so no status checks run while measuring.
function historyEntries(count, now) {
  const random = seededRandom(42);
  const yearMs = 365 * 24 * 3600 * 1000;
  const entries = [];
  for (let index = 0; index < count; index += 1) {
    const createdDate =
      index % 20 === 19 ? entries[index - 1].createdDate : new Date(now - Math.floor(random() * yearMs)).toISOString();
    entries.push({
      name: `App-${String(index).padStart(5, '0')}.zip`,
      createdDate,
      statusScript: [random() < 0.1 ? 'Invalid' : 'Accepted'],
    });
  }
  return entries;
}

// Newest first; equal dates keep the history's order (Array.sort is stable).
function newestFirst(submissions) {
  return submissions
    .map((submission, order) => ({ submission, time: Date.parse(submission.created_date), order }))
    .sort((a, b) => b.time - a.time || a.order - b.order)
    .map(({ submission }) => submission);
}

function expectedList(sorted, filter) {
  const needle = filter.toLowerCase();
  const shown = sorted.filter((submission) => submission.name.toLowerCase().includes(needle));
  return { filter, count: shown.length, firstName: shown[0]?.name ?? null };
}

function run(file, args, { env, input } = {}) {
  return new Promise((resolveRun, reject) => {
    const child = execFile(file, args, { env, maxBuffer: 256 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${file} ${args[0] ?? ''} ${args[1] ?? ''} failed: ${stderr || error.message}`));
      else resolveRun(stdout);
    });
    child.stdin.end(input ?? '');
  });
}

// The first match of `pattern` in what a child prints on standard output.
function awaitOutput(child, pattern, what, timeoutMs = 30000) {
  return new Promise((resolveMatch, reject) => {
    let text = '';
    let errors = '';
    const timer = setTimeout(() => done(new Error(`${what} was not ready within ${timeoutMs} ms: ${errors}`)), timeoutMs);
    const onData = (chunk) => {
      text += chunk;
      const match = text.match(pattern);
      if (match) done(null, match[0]);
    };
    const onError = (chunk) => (errors += chunk);
    const onExit = (code) => done(new Error(`${what} ended (${code}) before it was ready: ${errors}`));
    function done(error, match) {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.stderr.off('data', onError);
      child.off('exit', onExit);
      // Whatever it prints later is not read, but must not fill the pipe.
      child.stdout.resume();
      child.stderr.resume();
      if (error) reject(error);
      else resolveMatch(match);
    }
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', onError);
    child.on('exit', onExit);
  });
}

function controlCall(standin, method, path, body) {
  const url = new URL(`${standin.controlUrl}${path}`);
  const payload = body === undefined ? '' : JSON.stringify(body);
  return new Promise((resolveCall, reject) => {
    const request = httpsRequest(
      url,
      {
        method,
        ca: readFileSync(standin.caFile),
        headers: {
          'X-Standin-Control-Token': standin.controlToken,
          'Content-Type': 'application/json',
          'Content-Length': Buffer.byteLength(payload),
        },
      },
      (response) => {
        let text = '';
        response.setEncoding('utf8').on('data', (chunk) => (text += chunk));
        response.on('end', () => {
          if (response.statusCode === 200) resolveCall(JSON.parse(text));
          else reject(new Error(`stand-in ${method} ${path}: ${response.statusCode} ${text}`));
        });
      },
    );
    request.on('error', reject);
    request.end(payload);
  });
}

// ---- The probe, installed in every page before its own scripts run ----

// Rows are the buttons that announce whether they are pressed; the list is
// the nearest scrolling ancestor of the first. Frames are timed with
// requestAnimationFrame, and "painted" is the first task after that frame,
// which runs once its style, layout and paint are done.
function installProbe({ rowHeight: slot }) {
  const rowSelector = 'button[aria-pressed]';
  const rows = () => document.querySelectorAll(rowSelector);
  const scrollingAncestor = (element) => {
    for (let node = element?.parentElement; node; node = node.parentElement) {
      const overflow = getComputedStyle(node).overflowY;
      if (overflow === 'auto' || overflow === 'scroll') return node;
    }
    return null;
  };
  const afterPaint = (callback) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => callback(performance.now());
    channel.port2.postMessage(null);
  };
  const probe = { firstRows: null, fetches: [], key: null, list: null };
  window.__historyBench = probe;

  // Which command each bridge call carried, to find get_history's request
  // among the resource timings.
  const originalFetch = window.fetch;
  window.fetch = function (input, init) {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    let command = null;
    try {
      if (typeof init?.body === 'string') command = JSON.parse(init.body).command ?? null;
    } catch {
      // not a command
    }
    probe.fetches.push({ url: new URL(url, location.href).href, command, calledAt: performance.now() });
    return originalFetch.call(this, input, init);
  };

  const firstRowsObserver = new MutationObserver(() => {
    if (!document.querySelector(rowSelector)) return;
    firstRowsObserver.disconnect();
    const domAt = performance.now();
    requestAnimationFrame(() => {
      const frameAt = performance.now();
      afterPaint((paintedAt) => {
        probe.firstRows = { domAt, frameAt, paintedAt, rows: rows().length };
      });
    });
  });
  firstRowsObserver.observe(document, { childList: true, subtree: true });

  probe.listElement = () => {
    if (!probe.list?.isConnected) probe.list = scrollingAncestor(rows()[0]);
    return probe.list;
  };

  // The list shows `count` rows, the first named `firstName`: either all of
  // them are in the page, or the scroll extent is that of `count` rows.
  // Cheap enough to run inside the frame being measured.
  const shows = ({ count, firstName }) => {
    const found = rows();
    if (count === 0) return found.length === 0;
    if (found.length === 0 || !found[0].textContent.includes(firstName)) return false;
    if (found.length === count) return true;
    const list = probe.listElement();
    const extent = list ? list.scrollHeight : 0;
    return extent >= count * slot && extent < count * slot + 4 * slot;
  };
  // Every row in the page holds the filter text: checked after the frame.
  const allMatch = (filter) => {
    const needle = filter.toLowerCase();
    return [...rows()].every((row) => row.textContent.toLowerCase().includes(needle));
  };

  probe.arm = (expect) => {
    probe.key = { expect, keydownAt: null, timeStamp: null, handledAt: null, frameAt: null };
  };

  // The page's own input handlers run before this one (it is the last stop
  // of the event's way up): what the key cost before any rendering. No
  // mutation observer watches the list while a key is timed, as its records
  // would cost the plain page dearly; a changed list is told by what it
  // shows, which differs from what it showed before each key.
  window.addEventListener('input', () => {
    const key = probe.key;
    if (key && key.keydownAt !== null && key.handledAt === null) key.handledAt = performance.now();
  });

  window.addEventListener(
    'keydown',
    (event) => {
      const key = probe.key;
      if (!key || key.keydownAt !== null) return;
      key.keydownAt = performance.now();
      key.timeStamp = event.timeStamp;
      const deadline = key.keydownAt + 30000;
      const onFrame = () => {
        const frameAt = performance.now();
        if (shows(key.expect)) {
          key.frameAt = frameAt;
          afterPaint((paintedAt) => {
            key.verified = allMatch(key.expect.filter);
            key.rowsInPage = rows().length;
            key.paintedAt = paintedAt;
          });
        } else if (frameAt > deadline) {
          key.error = `the list did not come to show ${key.expect.count} rows for "${key.expect.filter}" (rows in page: ${rows().length})`;
        } else {
          requestAnimationFrame(onFrame);
        }
      };
      requestAnimationFrame(onFrame);
    },
    true,
  );
}

// ---- The plain page: every row rendered, no virtualisation ----

function plainPage() {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>History, every row</title>
<style>
  html, body { margin: 0; height: 100%; font: 14px system-ui, sans-serif; }
  body { display: flex; }
  .pane { width: 320px; display: flex; flex-direction: column; border-right: 1px solid #ddd; }
  .bar { display: flex; gap: 8px; padding: 8px; border-bottom: 1px solid #ddd; }
  .bar input { flex: 1; font: inherit; padding: 4px 8px; }
  .bar button { width: 28px; height: 28px; }
  .list { flex: 1; overflow-y: auto; }
  .row { display: block; width: 100%; height: ${rowHeight}px; box-sizing: border-box; padding: 8px 12px; border: 0;
         border-bottom: 1px solid #eee; background: none; text-align: left; font: inherit; }
  .row[aria-pressed="true"] { background: #e6efff; }
  .line { display: flex; justify-content: space-between; gap: 8px; }
  .name { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  .badge { font-size: 11px; padding: 0 6px; border-radius: 8px; background: #e7f6ec; color: #1a7f37; }
  .badge.invalid { background: #fdecea; color: #c62828; }
  .age, .id { font-size: 11px; color: #888; }
  .id { font-family: monospace; }
  .detail { flex: 1; padding: 16px; color: #888; }
</style></head>
<body>
<div class="pane">
  <div class="bar"><input placeholder="Filter submissions..." aria-label="Filter submissions"><button title="Refresh history">&#x21bb;</button></div>
  <div class="list"></div>
</div>
<div class="detail">Select a submission to view details</div>
<script>
  const list = document.querySelector('.list');
  const age = (created, now) => {
    const seconds = Math.floor((now - Date.parse(created)) / 1000);
    if (seconds < 60) return 'just now';
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return minutes + 'm ago';
    const hours = Math.floor(minutes / 60);
    if (hours < 24) return hours + 'h ago';
    const days = Math.floor(hours / 24);
    if (days < 30) return days + 'd ago';
    const months = Math.floor(days / 30);
    return months < 12 ? months + 'mo ago' : Math.floor(months / 12) + 'y ago';
  };
  const element = (tag, className, text) => {
    const node = document.createElement(tag);
    node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  fetch('/rows.json').then((response) => response.json()).then((submissions) => {
    const now = Date.now();
    const sorted = submissions
      .map((submission, order) => ({ submission, time: Date.parse(submission.created_date), order }))
      .sort((a, b) => b.time - a.time || a.order - b.order)
      .map(({ submission }) => submission);
    const rows = sorted.map((submission) => {
      const row = element('button', 'row');
      row.setAttribute('aria-pressed', 'false');
      const top = element('div', 'line');
      top.append(element('span', 'name', submission.name),
                 element('span', submission.status === 'Invalid' ? 'badge invalid' : 'badge', submission.status));
      const bottom = element('div', 'line');
      const when = element('span', 'age', age(submission.created_date, now));
      when.title = submission.created_date;
      bottom.append(when, element('span', 'id', submission.id.slice(-8)));
      row.append(top, bottom);
      return { row, name: submission.name.toLowerCase() };
    });
    const show = (filter) => {
      const needle = filter.toLowerCase();
      const fragment = document.createDocumentFragment();
      for (const { row, name } of rows) if (name.includes(needle)) fragment.append(row);
      list.replaceChildren(fragment);
    };
    document.querySelector('input').addEventListener('input', (event) => show(event.target.value));
    show('');
  });
</script>
</body></html>`;
}

function startPlainServer(submissions) {
  const page = plainPage();
  const rows = JSON.stringify(submissions);
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    const [type, body] =
      path === '/rows.json' ? ['application/json', rows] : path === '/' ? ['text/html; charset=utf-8', page] : [null, null];
    if (!type) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(body);
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

// ---- One measured visit of a page ----

async function measureVisit(page, cdp, url, sorted) {
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.__historyBench?.firstRows, null, { timeout: 120000, polling: 50 });
  const load = await page.evaluate(() => {
    const probe = window.__historyBench;
    // The data request: get_history through the bridge, or the plain page's
    // rows. Requests to one address start in the order fetch was called, so
    // the n-th call's timing is the n-th entry for that address.
    const index = probe.fetches.findIndex((call) => call.command === 'get_history' || call.url.endsWith('/rows.json'));
    const call = probe.fetches[index];
    let data = null;
    if (call) {
      const nth = probe.fetches.slice(0, index).filter((other) => other.url === call.url).length;
      const entry = performance
        .getEntriesByType('resource')
        .filter((candidate) => candidate.name === call.url)
        .sort((a, b) => a.startTime - b.startTime)[nth];
      if (entry) data = { startTime: entry.startTime, responseEnd: entry.responseEnd, bytes: entry.decodedBodySize };
    }
    return { firstRows: probe.firstRows, data };
  });
  await page.waitForTimeout(settleMs);

  await cdp.send('HeapProfiler.collectGarbage');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(({ name, value }) => [name, value]));
  const heap = { usedMiB: metrics.JSHeapUsedSize / 1048576, nodes: metrics.Nodes };

  const filterField = page.getByLabel('Filter submissions');
  await filterField.focus();
  await page.keyboard.type('-0');
  await page.waitForTimeout(settleMs);
  const keys = [];
  let previous = expectedList(sorted, '-0');
  for (const { key, filter } of keystrokes) {
    const expect = expectedList(sorted, filter);
    // A list is told changed by what it shows, so each key must change it.
    if (expect.count === previous.count) fail(`"${filter}" lists as many rows as the filter before it`);
    await page.evaluate((expectation) => window.__historyBench.arm(expectation), expect);
    await page.keyboard.press(key);
    await page.waitForFunction(
      () => window.__historyBench.key.paintedAt !== undefined || window.__historyBench.key.error,
      null,
      { timeout: 30000, polling: 20 },
    );
    const record = await page.evaluate(() => window.__historyBench.key);
    if (record.error) fail(`${url}: ${record.error}`);
    if (!record.verified) fail(`${url}: after "${filter}" a row in the page does not contain it`);
    keys.push({
      from: previous.count,
      to: expect.count,
      key,
      frame: record.frameAt - record.timeStamp,
      painted: record.paintedAt - record.timeStamp,
      paintedFromListener: record.paintedAt - record.keydownAt,
      handled: record.handledAt - record.timeStamp,
      queued: record.keydownAt - record.timeStamp,
      rowsInPage: record.rowsInPage,
    });
    previous = expect;
    await page.waitForTimeout(settleMs);
  }

  // The filter now lists every submission again: scroll through it.
  const rows = [];
  for (const where of ['top', 'middle', 'end']) {
    await page.evaluate((position) => {
      const list = window.__historyBench.listElement();
      const range = list.scrollHeight - list.clientHeight;
      list.scrollTop = position === 'top' ? 0 : position === 'middle' ? Math.round(range / 2) : range;
    }, where);
    // The list answers the scroll event; give it two frames and a pause.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.waitForTimeout(200);
    rows.push(
      await page.evaluate(
        ({ position, slot }) => {
          const list = window.__historyBench.listElement();
          const box = list.getBoundingClientRect();
          const found = [...document.querySelectorAll('button[aria-pressed]')];
          const inView = found.filter((row) => {
            const rect = row.getBoundingClientRect();
            return rect.bottom > box.top && rect.top < box.bottom;
          }).length;
          return { where: position, inPage: found.length, inView, paneRows: list.clientHeight / slot, scrollTop: list.scrollTop };
        },
        { position: where, slot: rowHeight },
      ),
    );
  }
  return { load, heap, keys, rows };
}

// ---- Reporting ----

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value) => (value === null || value === undefined || Number.isNaN(value) ? 'n/a' : value.toFixed(1));
const stat = (values) => `${ms(median(values))} / ${ms(Math.max(...values))}`;
const count = (value) => value.toLocaleString('en-US');

function report(results, runs, submissionCount) {
  const kinds = Object.keys(results);
  const lines = [];
  const out = (line = '') => lines.push(line);
  out(`${runs} runs, ${count(submissionCount)} submissions, viewport ${viewport.width}x${viewport.height}; median / max in ms`);
  out();
  out('First render (from navigation):');
  out('| Page | first painted rows | data request | data answered | answered to painted | JS heap after GC (MiB) | DOM nodes |');
  out('|---|---|---|---|---|---|---|');
  for (const kind of kinds) {
    const visits = results[kind];
    const column = (pick) => stat(visits.map(pick));
    out(
      `| ${kind} | ${column((v) => v.load.firstRows.paintedAt)} | ${column((v) => v.load.data?.responseEnd - v.load.data?.startTime)} | ${column((v) => v.load.data?.responseEnd)} | ${column((v) => v.load.firstRows.paintedAt - v.load.data?.responseEnd)} | ${median(visits.map((v) => v.heap.usedMiB)).toFixed(1)} | ${count(Math.round(median(visits.map((v) => v.heap.nodes))))} |`,
    );
  }
  out();
  out('Keystroke, from the keydown event, to: the input handled by the page; the first animation frame that');
  out('shows the new list (requestAnimationFrame); that frame painted (the first task after it):');
  out(`| Key | rows | ${kinds.map((kind) => `${kind}: handled | frame | painted`).join(' | ')} |`);
  out(`|---|---|${kinds.map(() => '---|---|---|').join('')}`);
  keystrokes.forEach(({ key }, index) => {
    const first = results[kinds[0]][0].keys[index];
    const cells = kinds.map((kind) => {
      const keys = results[kind].map((visit) => visit.keys[index]);
      return [keys.map((k) => k.handled), keys.map((k) => k.frame), keys.map((k) => k.painted)].map(stat).join(' | ');
    });
    out(`| ${key} | ${count(first.from)} → ${count(first.to)} | ${cells.join(' | ')} |`);
  });
  out();
  out('Row elements in the page (last run), against the rows in view of the list:');
  out(`| Page | ${['top', 'middle', 'end'].map((where) => `${where}: in page / in view`).join(' | ')} | list height / ${rowHeight} px |`);
  out('|---|---|---|---|---|');
  for (const kind of kinds) {
    const last = results[kind].at(-1).rows;
    out(`| ${kind} | ${last.map((r) => `${count(r.inPage)} / ${r.inView}`).join(' | ')} | ${last[0].paneRows.toFixed(2)} |`);
  }
  out();
  const screen = results[kinds[0]];
  const worstMedian = Math.max(...keystrokes.map((_, index) => median(screen.map((visit) => visit.keys[index].painted))));
  const worstMax = Math.max(...screen.flatMap((visit) => visit.keys.map((k) => k.painted)));
  const nextFrame = screen.flatMap((visit) => visit.keys).filter((k) => k.frame <= frameMs).length;
  out(
    `Goal, a keystroke updates within one frame (16 ms), keydown to painted: worst median ${ms(worstMedian)} ms, worst single ${ms(worstMax)} ms: ${worstMedian <= 16 ? 'met' : 'not met'}`,
  );
  out(
    `  keys whose updated frame began within ${frameMs.toFixed(1)} ms of the keydown (no frame missed): ${nextFrame} of ${screen.length * keystrokes.length}`,
  );
  const rowsOk = screen.every((visit) => visit.rows.every((r) => r.inPage <= r.inView + 2 * overscan));
  const worstRows = Math.max(...screen.flatMap((visit) => visit.rows.map((r) => r.inPage - r.inView)));
  out(
    `Goal, row elements at most the rows in view plus ${2 * overscan}: at most ${worstRows} more than in view: ${rowsOk ? 'met' : 'not met'}`,
  );
  return lines.join('\n');
}

// ---- Set-up and clean-up ----

async function main() {
  if (process.env.TOLLIMERRA_KEYRING_SESSION !== 'inside') {
    fail('run bench/history_screen.sh: the bench adds an API key to the keychain and needs a private keyring session');
  }
  const runs = Number(process.argv[2] ?? 5);
  const submissionCount = Number(process.argv[3] ?? 10000);
  if (!(runs >= 1 && submissionCount >= 1000)) fail('usage: history_screen.mjs [RUNS >= 1] [COUNT >= 1000]');
  const executable =
    process.env.TOLLIMERRA_EXECUTABLE ?? resolve(repositoryRoot, process.env.BUILD_DIR ?? 'build', 'tollimerra');
  if (!existsSync(executable)) fail(`${executable} is missing; build first (cmake --build build --target tollimerra)`);
  if (!existsSync(chromiumPath)) fail(`${chromiumPath} is missing (apt-get install chromium)`);

  // Everything started is stopped, and the scratch folder removed, on every
  // way out: a failure, an interrupt, or the end.
  const children = [];
  const closers = [];
  const scratch = mkdtempSync(join(tmpdir(), 'tollimerra-history-bench-'));
  let cleaned = false;
  // Set by a signal: what fails afterwards fails because of the clean-up.
  let stopping = false;
  const cleanUp = async () => {
    if (cleaned) return;
    cleaned = true;
    for (const close of closers.reverse()) await close().catch(() => {});
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    rmSync(scratch, { recursive: true, force: true });
  };
  const killNow = () => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    rmSync(scratch, { recursive: true, force: true });
  };
  process.on('exit', killNow);
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.on(signal, () => {
      stopping = true;
      console.error(`history_screen: ${signal}, stopping`);
      cleanUp().finally(() => process.exit(130));
    });
  }

  try {
    // The stand-in goes away by itself when our end of its input closes.
    const standinProcess = spawn(
      process.execPath,
      [join(repositoryRoot, 'tests/node/standin/server.mjs'), '--port', '0', '--cert-dir', join(scratch, 'certs'), '--exit-with-stdin'],
      { stdio: ['pipe', 'pipe', 'pipe'] },
    );
    children.push(standinProcess);
    const standin = JSON.parse(await awaitOutput(standinProcess, /^.*\n/, 'the stand-in service'));

    const keyId = 'HISTBENCH1';
    const issuerId = '57246542-96fe-1a63-e053-0824d011072a';
    const { privateKey, publicKey } = generateKeyPairSync('ec', {
      namedCurve: 'P-256',
      privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
      publicKeyEncoding: { type: 'spki', format: 'pem' },
    });
    await controlCall(standin, 'POST', '/keys', { keyId, issuerId, publicKeyPem: publicKey });
    console.error(`history_screen: creating ${count(submissionCount)} submissions (load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}) ...`);
    await controlCall(standin, 'POST', '/submissions', { entries: historyEntries(submissionCount, Date.now()) });

    const env = {
      ...process.env,
      TOLLIMERRA_NOTARY_BASE_URL: standin.notaryBaseUrl,
      TOLLIMERRA_API_BASE_URL: standin.apiBaseUrl,
      TOLLIMERRA_S3_ENDPOINT_SUFFIX: standin.s3EndpointSuffix,
      TOLLIMERRA_S3_SCHEME: standin.s3Scheme,
      TOLLIMERRA_CA_FILE: standin.caFile,
    };
    await run(executable, ['call', 'add_credential', '-'], {
      env,
      input: JSON.stringify({ p8Content: privateKey, keyId, issuerId, label: 'History bench' }),
    });
    await run(executable, ['call', 'set_active_credential', JSON.stringify({ keyId })], { env });
    // The same list the screen receives, for the plain page and for what
    // each filter must show.
    const callStart = performance.now();
    const submissions = JSON.parse(await run(executable, ['call', 'get_history', '{}'], { env }));
    const callMs = performance.now() - callStart;
    if (submissions.length !== submissionCount) fail(`get_history answered ${submissions.length} submissions`);
    const sorted = newestFirst(submissions);

    const serve = spawn(executable, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(serve);
    const address = await awaitOutput(serve, /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/, 'tollimerra serve');

    const plainServer = await startPlainServer(submissions);
    closers.push(() => new Promise((done) => plainServer.close(done)));
    const plainUrl = `http://127.0.0.1:${plainServer.address().port}/`;

    const context = await chromium.launchPersistentContext(join(scratch, 'profile'), {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumFlags,
      viewport,
    });
    closers.push(() => context.close());
    await context.addInitScript(installProbe, { rowHeight });
    const page = context.pages()[0] ?? (await context.newPage());
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    // The page keeps the printed address's token for this tab; every later
    // visit goes straight to the History route.
    await page.goto(address);
    const historyUrl = new URL('/history', address).href;

    const pages = { 'History screen': historyUrl, 'every row (plain page)': plainUrl };
    const results = Object.fromEntries(Object.keys(pages).map((kind) => [kind, []]));
    // One unrecorded visit each warms the HTTP server, the program's bundle
    // and the browser's caches; then the two take turns.
    for (let visit = 0; visit <= runs; visit += 1) {
      for (const [kind, url] of Object.entries(pages)) {
        const result = await measureVisit(page, cdp, url, sorted);
        if (visit > 0) {
          results[kind].push(result);
          const keyTimes = result.keys.map((k) => ms(k.painted)).join(' ');
          const queued = Math.max(...result.keys.map((k) => k.queued));
          console.error(
            `run ${visit} ${kind}: first rows ${ms(result.load.firstRows.paintedAt)} ms, keys ${keyTimes} ms (keydown listener at most ${ms(queued)} ms after the event time), rows ${result.rows.map((r) => r.inPage).join('/')}`,
          );
        }
      }
    }
    // get_history through the server once the page is idle, beside its
    // figure while the page starts (when the browser competes for the CPUs).
    await page.goto(historyUrl, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__historyBench?.firstRows, null, { timeout: 120000, polling: 50 });
    await page.waitForTimeout(1000);
    const idleRoundTrips = await page.evaluate(async () => {
      const times = [];
      for (let index = 0; index < 3; index += 1) {
        const start = performance.now();
        const response = await fetch('/api/invoke', {
          method: 'POST',
          headers: {
            'Content-Type': 'application/json',
            'X-Tollimerra-Token': sessionStorage.getItem('tollimerra.sessionToken'),
          },
          body: JSON.stringify({ command: 'get_history', args: {} }),
        });
        await response.text();
        times.push(performance.now() - start);
      }
      return times;
    });
    const lateCallStart = performance.now();
    await run(executable, ['call', 'get_history', '{}'], { env });
    const lateCallMs = performance.now() - lateCallStart;
    console.log(report(results, runs, submissionCount));
    console.log(`get_history through the server with the page idle, 3 calls: ${idleRoundTrips.map(ms).join(', ')} ms`);
    console.log(`\`tollimerra call get_history\` as a whole process, before and after the visits: ${ms(callMs)}, ${ms(lateCallMs)} ms`);
    console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  } catch (error) {
    if (!stopping) throw error;
  } finally {
    await cleanUp();
  }
}

main().catch((error) => {
  console.error(`history_screen: ${error.stack ?? error.message}`);
  process.exitCode = 1;
});
