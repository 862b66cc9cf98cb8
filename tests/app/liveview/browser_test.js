// kwgame's inspector in a real browser: Debian's headless chromium, driven
// through its DevTools protocol on a pipe, opens the page of the example's
// list screen; the scene tree shows the example's objects, editing the Close
// button's anchored position in the page moves the button in the next
// picture of the frame, the console prints a result, and the game quits from
// it with exit code 0. Requests without the token are refused.
// Usage: node browser_test.js KWPACK KWGAME GAME_DIR
// Exits 77 (skipped) when chromium is not installed or cannot start here.
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const [kwpack, kwgame, game] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kwinspect-'));
const children = [];
const SKIP = 77;
// How long the page may take to show something (longer for an emulated game).
const WAIT = Number(process.env.KW_INSPECT_WAIT_SECONDS || 30);

async function cleanUp() {
  for (const c of children) {
    if (c.exitCode !== null || c.signalCode !== null) continue;
    const gone = new Promise((resolve) => c.once('exit', resolve));
    c.kill('SIGKILL');
    await gone;
  }
  try {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 5 });
  } catch (e) {
    console.log(`note: ${work} not removed: ${e.message}`);
  }
}

function chromiumPath() {
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome'])
    if (fs.existsSync(p)) return p;
  return null;
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', reject);
  });
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by
// a NUL byte, written to the browser's fd 3 and read from its fd 4.
class Browser {
  constructor(exe) {
    const args = ['--headless=new', '--remote-debugging-pipe', '--no-first-run', '--no-default-browser-check',
                  '--disable-gpu', '--disable-extensions', `--user-data-dir=${path.join(work, 'profile')}`,
                  'about:blank'];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    this.child = cp.spawn(exe, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    children.push(this.child);
    this.log = '';
    this.child.stderr.on('data', (d) => { this.log += d; });
    this.next = 1;
    this.waiting = new Map();
    let buffer = Buffer.alloc(0);
    this.child.stdio[4].on('data', (d) => {
      buffer = Buffer.concat([buffer, d]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
        buffer = buffer.subarray(end + 1);
        const w = message.id && this.waiting.get(message.id);
        if (!w) continue;
        this.waiting.delete(message.id);
        if (message.error) w.reject(new Error(JSON.stringify(message.error)));
        else w.resolve(message.result);
      }
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  send(method, params = {}, pageId) {
    const id = this.next++;
    const message = { id, method, params };
    if (pageId) message.sessionId = pageId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      setTimeout(() => reject(new Error(`no answer to ${method}\n${this.log}`)), WAIT * 1000).unref();
    });
  }

  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    this.page = sessionId;
  }

  // Runs an expression (a promise is awaited) in the page; its value.
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true },
                              this.page);
    if (r.exceptionDetails) throw new Error(`in the page: ${JSON.stringify(r.exceptionDetails)}`);
    return r.result.value;
  }

  // Waits until the expression is truthy in the page.
  async until(expression, what, seconds = WAIT) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const v = await this.eval(expression).catch(() => undefined);
      if (v) return v;
      if (Date.now() > end) throw new Error(`the page never showed ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

// In the page: the colour of pixels of the first picture of the frame drawn
// after frame `after`, with x and y from the bottom-left corner as the
// example lays out its screen.
const PIXELS = `async (after, points) => {
  for (;;) {
    const r = await fetch('api/frame.png?probe=' + Math.random());
    if (!r.ok) throw new Error('frame.png: ' + r.status);
    if (Number(r.headers.get('X-Frame')) <= after) continue;
    const img = await createImageBitmap(await r.blob());
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return points.map(([x, y]) => Array.from(g.getImageData(x, img.height - 1 - y, 1, 1).data));
  }
}`;
const isRed = ([r, g, b]) => r > 150 && g < 90 && b < 90;

async function main() {
  const exe = chromiumPath();
  if (!exe) {
    console.log('SKIP: no chromium on this machine (scripts/setup.sh installs it)');
    return SKIP;
  }
  const app = path.join(work, 'example.zip');
  cp.execFileSync(kwpack, ['app', game, app], { stdio: 'ignore' });
  const run = cp.spawn(kwgame, ['run', app, '--persistent', path.join(work, 'p'), '--size', '1280x720',
                                '--seconds', '300', '--inspect', '0'],
                       { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, KW_EXAMPLE_SCREEN: 'list' } });
  children.push(run);
  let log = '';
  const exited = new Promise((resolve) => run.on('exit', (code) => resolve(code)));
  const url = await new Promise((resolve, reject) => {
    run.stderr.on('data', (d) => {
      log += d;
      const m = /the inspector is at (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)/.exec(log);
      if (m) resolve(m[1]);
    });
    run.on('exit', () => reject(new Error(`kwgame ended before it listened:\n${log}`)));
  });
  const token = url.split('/')[3];
  const origin = url.slice(0, url.indexOf('/', 8));
  // The token is in that one line and nowhere else of the output.
  assert.equal(log.split(token).length, 2, 'the token is printed once');

  // No token, a wrong one, a page outside the token: refused.
  const wrong = token.replace(/.$/, (c) => (c === '0' ? '1' : '0'));
  for (const p of ['/', '/api/scenes', `/${wrong}/api/scenes`, `/${wrong}/`, '/liveview.js']) {
    const r = await get(origin + p);
    assert.equal(r.status, 403, p);
    assert.ok(!r.body.includes(token), p);
  }
  assert.equal((await get(url + 'api/field')).status, 405);
  assert.equal((await get(url + 'api/nothing')).status, 404);

  const browser = new Browser(exe);
  const started = await Promise.race([
    browser.send('Browser.getVersion').then(() => true),
    browser.exited.then(() => false),
  ]);
  if (!started) {
    console.log(`SKIP: chromium cannot start here:\n${browser.log}`);
    return SKIP;
  }
  await browser.open(url);

  // The tree: the example's roots, then its list screen opened down to Close.
  await browser.until(`[...document.querySelectorAll('#tree .node > .row .name')].some((n) => n.textContent === 'Canvas')`,
                      'the Canvas root');
  const expand = (name) => browser.until(`(() => {
      const rows = [...document.querySelectorAll('#tree .node > .row')];
      const row = rows.find((r) => r.querySelector('.name').textContent === ${JSON.stringify(name)});
      if (!row) return false;
      const node = row.parentElement;
      if (node.querySelector(':scope > ul')) return true;
      // A click opens a node only once it has children, and a second click
      // before the tree's next refresh would close it again.
      const toggle = row.querySelector('.toggle');
      if (toggle.textContent === '▸' && !node.dataset.clicked) {
        node.dataset.clicked = '1';
        toggle.click();
      }
      return false;
    })()`, `the node ${name} opened`);
  await expand('Canvas');
  await expand('ListScreen');
  const names = await browser.until(`(() => {
      const n = [...document.querySelectorAll('#tree .node > .row .name')].map((e) => e.textContent);
      return n.includes('Close') && n.includes('Carousel') && n.includes('Tabs') ? n : null;
    })()`, "the list screen's objects");
  assert.ok(names.includes('List') && names.includes('Main'), names.join(', '));
  await browser.eval(`[...document.querySelectorAll('#tree .node > .row')]
      .find((r) => r.querySelector('.name').textContent === 'Close').click()`);
  await browser.until(`document.querySelector('#object .path')?.textContent === 'Canvas/ListScreen/Close'`,
                      'the Close object');
  await browser.until(`document.querySelector('#object .component[data-type="UIRect"] [data-field="anchoredPosition"]')`,
                      "Close's anchored position");

  // Where the button is drawn, then edited in the page: moved to the left.
  const oldCentre = [1170, 70], newCentre = [770, 70];
  const [before, empty] = await browser.eval(`(${PIXELS})(0, ${JSON.stringify([oldCentre, newCentre])})`);
  assert.ok(isRed(before) && !isRed(empty), `the button is at ${oldCentre}: ${before}, ${empty}`);
  await browser.eval(`(() => {
      const x = document.querySelector('#object .component[data-type="UIRect"] [data-field="anchoredPosition"] input');
      x.focus();
      x.value = '700';
      x.dispatchEvent(new Event('change'));
    })()`);
  // Applied by the game: the frame it was seen in, then the next picture.
  const seen = await browser.until(`(async () => {
      const id = document.querySelector('#object > div').dataset.id;
      const o = await (await fetch('api/object?id=' + id)).json();
      const rect = o.components.find((c) => c.type === 'UIRect');
      const p = rect.fields.find((f) => f.name === 'anchoredPosition').value;
      return p[0] === 700 && p[1] === 40 ? o.frame : 0;
    })()`, 'the edited position in the game');
  const [after, moved] = await browser.eval(`(${PIXELS})(${seen}, ${JSON.stringify([oldCentre, newCentre])})`);
  assert.ok(!isRed(after) && isRed(moved), `the button moved to ${newCentre}: ${after}, ${moved}`);

  // The console: a result, and a print in the game's log.
  const consoleRun = async (code) => {
    const count = await browser.eval(`document.querySelectorAll('#console-output > div').length`);
    await browser.eval(`(() => {
        const i = document.getElementById('console-input');
        i.value = ${JSON.stringify(code)};
        document.getElementById('console-form').requestSubmit();
      })()`);
    return browser.until(`(() => {
        const d = [...document.querySelectorAll('#console-output > div')].slice(${count});
        return d.some((e) => e.className === 'result' || e.className === 'error') ? d.map((e) => e.className + ':' + e.textContent) : null;
      })()`, `the console's answer to ${code}`);
  };
  assert.deepEqual(await consoleRun('SceneObject.Find("Canvas/ListScreen/Close").name .. " " .. 6 * 7'),
                   ['input:> SceneObject.Find("Canvas/ListScreen/Close").name .. " " .. 6 * 7', 'result:Close 42']);
  assert.deepEqual(await consoleRun('print("from the console")'),
                   ['input:> print("from the console")', 'print:from the console', 'result:(no value)']);
  await browser.until(`[...document.querySelectorAll('#log > div')].some((d) => d.textContent.endsWith('from the console'))`,
                      'the print in the log');
  // The frame times reach the chart.
  await browser.until(`document.getElementById('status').textContent.includes('ms a frame')`, 'the frame times');

  await consoleRun('Application.Quit()');
  const code = await exited;
  assert.equal(code, 0, `kwgame's exit code\n${log}`);
  assert.ok(log.includes('quit requested'), log);
  console.log('inspector: tree, field edit seen in the next frame, console, token refused without it');
  return 0;
}

main().then(async (code) => {
  await cleanUp();
  process.exit(code);
}, async (e) => {
  console.error('FAIL:', e.stack || e);
  await cleanUp();
  process.exit(1);
});
