// kwgame's Lua debugger driven by a Debug Adapter Protocol client written
// elsewhere (@vscode/debugadapter-testsupport), then fed bad input on a raw
// socket. Usage: node debugger_test.js KWPACK KWGAME
'use strict';
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const [kwpack, kwgame] = process.argv.slice(2);
const game = path.join(__dirname, 'game');
const scripts = path.join(game, 'scripts');
const rules = path.join(scripts, 'game', 'rules.lua');
const main = path.join(scripts, 'GameMain.lua');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kwdap-'));
const app = path.join(work, 'app');

function lineOf(file, text) {
  const index = fs.readFileSync(file, 'utf8').split('\n').findIndex((l) => l.includes(text));
  assert.ok(index >= 0, `${text} in ${file}`);
  return index + 1;
}

// Starts the game with the debugger; resolves with the process, its port
// and a promise of its exit code.
// Games still running when the test fails are ended with it.
const children = [];

function startGame(name, extra) {
  const child = cp.spawn(kwgame, ['run', app, '--persistent', path.join(work, name), ...extra],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let log = '';
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const port = new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      log += d;
      const m = /the Lua debugger listens at [^ ]+:(\d+)/.exec(log);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', () => reject(new Error(`kwgame ended before it listened:\n${log}`)));
  });
  return { child, port, exited, log: () => log };
}

async function variables(dc, ref) {
  const r = await dc.variablesRequest({ variablesReference: ref });
  return Object.fromEntries(r.body.variables.map((v) => [v.name, v]));
}

async function topFrame(dc, threadId) {
  const st = await dc.stackTraceRequest({ threadId });
  return st.body.stackFrames[0];
}

// Runs the request that lets the game go on and waits for where it stops
// (listening first: the event may come in the same read as the response).
async function stopAfter(dc, reason, request) {
  const event = dc.waitForEvent('stopped', 20000);
  await request();
  const e = await event;
  assert.equal(e.body.reason, reason, JSON.stringify(e.body));
  return e.body.threadId;
}

async function debugSession(expectedCode) {
  const run = startGame('p1', ['--debug', '127.0.0.1:0', '--debug-wait']);
  const dc = new DebugClient('node', 'unused', 'kwgame');
  await dc.start(await run.port);
  const initialized = dc.waitForEvent('initialized');
  const init = await dc.initializeRequest({ adapterID: 'kwgame', linesStartAt1: true, pathFormat: 'path' });
  assert.ok(init.body.supportsConditionalBreakpoints && init.body.supportsLogPoints);
  await initialized;
  await dc.attachRequest({ sourceRoot: scripts });
  const scoreLine = lineOf(rules, 'local holder');
  const bp = await dc.setBreakpointsRequest({ source: { path: rules }, breakpoints: [{ line: scoreLine }] });
  assert.equal(bp.body.breakpoints[0].verified, true);
  // The log reaches the client as output events.
  let output = '';
  dc.on('output', (e) => { output += e.body.output; });
  // The breakpoint in the required module, its file named as the project's.
  const thread = await stopAfter(dc, 'breakpoint', () => dc.configurationDoneRequest());
  let frame = await topFrame(dc, thread);
  assert.equal(frame.source.path, rules);
  assert.equal(frame.line, scoreLine);
  assert.equal(frame.name, 'Score');

  // A local table, expanded.
  const scopes = await dc.scopesRequest({ frameId: frame.id });
  const locals = await variables(dc, scopes.body.scopes[0].variablesReference);
  assert.ok(locals.board && locals.total, Object.keys(locals).join());
  const board = await variables(dc, locals.board.variablesReference);
  assert.equal(board['[3]'].value, '3');

  // Two steps over: holder is a bound engine object, its properties fields.
  await stopAfter(dc, 'step', () => dc.nextRequest({ threadId: thread }));
  frame = await topFrame(dc, thread);
  assert.equal(frame.line, scoreLine + 1);
  const scopes2 = await dc.scopesRequest({ frameId: frame.id });
  const locals2 = await variables(dc, scopes2.body.scopes[0].variablesReference);
  assert.equal(locals2.holder.type, 'SceneObject');
  const holder = await variables(dc, locals2.holder.variablesReference);
  assert.equal(holder.name.value, '"Main"');
  assert.equal(holder.activeSelf.value, 'true');

  // An expression in the frame, over its locals and the globals.
  const ev = await dc.evaluateRequest({ expression: '#board * 10 + select("#", 1, 2)', frameId: frame.id, context: 'repl' });
  assert.equal(ev.body.result, '32');
  const set = await dc.setVariableRequest({ variablesReference: scopes2.body.scopes[0].variablesReference, name: 'total', value: '{ count = 100 }' });
  assert.equal(set.body.type, 'table');

  // Out to the caller; the loop went on adding to the table set above.
  await stopAfter(dc, 'step', () => dc.stepOutRequest({ threadId: thread }));
  frame = await topFrame(dc, thread);
  assert.equal(frame.name, 'Play');
  assert.equal(frame.source.path, rules);
  const playLine = lineOf(rules, 'rules.Score({');
  assert.ok(frame.line === playLine || frame.line === playLine + 1, `line ${frame.line}`);

  // An uncaught error inside a coroutine stops there, on its own thread.
  const errThread = await stopAfter(dc, 'exception', () => dc.continueRequest({ threadId: thread }));
  assert.notEqual(errThread, thread);
  const threads = await dc.threadsRequest();
  assert.ok(threads.body.threads.some((t) => t.id === errThread));
  frame = await topFrame(dc, errThread);
  assert.equal(frame.source.path, main);
  assert.equal(frame.line, lineOf(main, 'broken.field'));
  const info = await dc.exceptionInfoRequest({ threadId: errThread });
  assert.match(info.body.description, /attempt to index local 'broken'/);
  const broken = await dc.evaluateRequest({ expression: 'broken == nil', frameId: frame.id });
  assert.equal(broken.body.result, 'true');

  // On to the game's own quit; the debugger changes no exit code.
  const terminated = dc.waitForEvent('terminated', 20000);
  const exited = dc.waitForEvent('exited', 20000);
  await dc.continueRequest({ threadId: errThread });
  await until(() => output.includes('score 106'), `the print (of the value set) as output in ${output}`);
  const exitedEvent = await exited;
  assert.equal(exitedEvent.body.exitCode, expectedCode);
  await terminated;
  assert.equal(await run.exited, expectedCode, run.log());
  dc.stopAdapter(); // the game has gone: no disconnect request to answer
}

// A raw connection: writes bytes, collects what the server sends.
function rawClient(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.received = '';
    socket.gone = new Promise((done) => socket.on('close', done));
    socket.on('data', (d) => { socket.received += d; });
    socket.on('error', reject);
  });
}

async function until(predicate, what) {
  for (let i = 0; i < 200; i++) {
    if (predicate()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The messages a raw connection received.
function messages(received) {
  const out = [];
  let rest = Buffer.from(received);
  for (;;) {
    const m = /^Content-Length: (\d+)\r\n\r\n/.exec(rest.toString('latin1'));
    if (!m || rest.length < m[0].length + Number(m[1])) return out;
    out.push(JSON.parse(rest.subarray(m[0].length, m[0].length + Number(m[1])).toString()));
    rest = rest.subarray(m[0].length + Number(m[1]));
  }
}

function frame(body) {
  return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

async function badInput(expectedCode) {
  const run = startGame('p2', ['--debug', '0', '--debug-wait']);
  const port = await run.port;
  const raw = await rawClient(port);
  raw.write(frame('hello'));
  raw.write(frame('[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]'));
  raw.write(frame('{"seq": 1, "type": "event"}'));
  raw.write(frame('{"seq": 2, "type": "request", "command": "fly"}'));
  await until(() => /unknown request 'fly'/.test(raw.received), 'the unknown request refused');
  assert.match(raw.received, /refused a message that is not JSON/);
  assert.match(raw.received, /refused a message nested deeper than 64 levels/);
  const notRequest = messages(raw.received).find((m) => m.type === 'response' && m.request_seq === 1);
  assert.equal(notRequest.success, false);
  assert.match(notRequest.message, /not a request/);
  raw.write('Content-Length: 1073741824\r\n\r\n');
  await raw.gone;
  assert.match(raw.received, /a message of 1073741824 bytes, beyond the \d+-byte limit; closing the connection/);

  // The game still waits for a client; this one sets a breakpoint in a file
  // that does not exist and leaves in the middle of a step.
  const dc = new DebugClient('node', 'unused', 'kwgame');
  await dc.start(port);
  await dc.initializeRequest({ adapterID: 'kwgame' });
  const missing = path.join(scripts, 'nowhere.lua');
  const bp = await dc.setBreakpointsRequest({ source: { path: missing }, breakpoints: [{ line: 3 }] });
  assert.equal(bp.body.breakpoints[0].verified, false);
  assert.match(bp.body.breakpoints[0].message, /no script file at .*nowhere\.lua/);
  await dc.setBreakpointsRequest({ source: { path: rules }, breakpoints: [{ line: lineOf(rules, 'total.count = total.count') }] });
  const thread = await stopAfter(dc, 'breakpoint', () => dc.configurationDoneRequest());
  // Gone without a disconnect request, the step still under way.
  dc.nextRequest({ threadId: thread }).catch(() => {});
  dc.stopAdapter();
  assert.equal(await run.exited, expectedCode, run.log());
  assert.match(run.log(), /the debugger disconnected; the game goes on/);
}

// Conditions with hit counts, log points and a function breakpoint by its
// module's dotted name.
async function breakpointKinds(expectedCode) {
  const run = startGame('p3', ['--debug', '127.0.0.1:0', '--debug-wait']);
  const dc = new DebugClient('node', 'unused', 'kwgame');
  await dc.start(await run.port);
  let output = '';
  dc.on('output', (e) => { output += e.body.output; });
  await dc.initializeRequest({ adapterID: 'kwgame' });
  const loopLine = lineOf(rules, 'total.count = total.count');
  await dc.setBreakpointsRequest({ source: { path: rules }, breakpoints: [
    { line: loopLine, condition: 'board[i] >= 2', hitCondition: '2' },
    { line: lineOf(rules, 'print("score'), logMessage: 'count is {result.count}' },
  ] });
  // The coroutine's error goes by this time.
  await dc.setExceptionBreakpointsRequest({ filters: [] });
  const fb = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'game.rules.Score' }] });
  assert.equal(fb.body.breakpoints[0].verified, false); // not loaded yet
  const thread = await stopAfter(dc, 'function breakpoint', () => dc.configurationDoneRequest());
  let frame = await topFrame(dc, thread);
  assert.equal(frame.name, 'Score');
  assert.equal(frame.line, lineOf(rules, 'local total ='));
  await stopAfter(dc, 'breakpoint', () => dc.continueRequest({ threadId: thread }));
  frame = await topFrame(dc, thread);
  const i = await dc.evaluateRequest({ expression: 'i', frameId: frame.id });
  assert.equal(i.body.result, '3');
  await dc.continueRequest({ threadId: thread });
  assert.equal(await run.exited, expectedCode, run.log());
  assert.match(output, /count is 6/);
  dc.stopAdapter();
}

async function mainTest() {
  cp.execFileSync(kwpack, ['app', game, app], { stdio: 'ignore' });
  // The exit code of the same run without a debugger.
  const plain = cp.spawnSync(kwgame, ['run', app, '--persistent', path.join(work, 'p0')], { stdio: 'ignore' });
  assert.equal(plain.status, 3);
  await debugSession(plain.status);
  await breakpointKinds(plain.status);
  await badInput(plain.status);
}

function failed(why) {
  console.error('FAIL:', why);
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  process.exit(1);
}

const guard = setTimeout(() => failed('timed out'), 240000);
mainTest().then(() => {
  clearTimeout(guard);
  fs.rmSync(work, { recursive: true, force: true });
  console.log('kwgame --debug: a DAP client stopped, inspected, stepped and continued; bad input refused');
}, failed);
