// The inspector's page: polls the runner's JSON calls (api/...) relative to
// its own address, which carries the token. Every text from the game is set
// as text, never as markup.
'use strict';

const $ = (id) => document.getElementById(id);

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(e.dataset, v);
    else e[k] = v;
  }
  for (const c of children) if (c != null) e.append(c);
  return e;
}

async function api(call, body) {
  const init = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  };
  const r = await fetch('api/' + call, init);
  const data = await r.json().catch(() => ({ error: `${r.status} ${r.statusText}` }));
  if (!r.ok) throw new Error(data.error || `${r.status} ${r.statusText}`);
  return data;
}

function setStatus(text, down) {
  $('status').textContent = text;
  $('status').classList.toggle('down', !!down);
}

// ---- scene tree --------------------------------------------------------

const expanded = new Set();
let selected = null;

function nodeItem(node) {
  const li = el('li', { class: 'node' + (node.activeInHierarchy ? '' : ' inactive') + (node.id === selected ? ' selected' : ''),
                        dataset: { id: String(node.id) } });
  const open = expanded.has(node.id);
  const toggle = el('span', { class: 'toggle', text: node.children ? (open ? '▾' : '▸') : '' });
  toggle.addEventListener('click', (ev) => {
    ev.stopPropagation();
    if (!node.children) return;
    if (open) expanded.delete(node.id); else expanded.add(node.id);
    refreshTree();
  });
  const row = el('div', { class: 'row', onclick: () => select(node.id) }, toggle,
                 el('span', { class: 'name', text: node.name }),
                 el('span', { class: 'kinds', text: node.components.join(', ') }));
  li.append(row);
  if (open && node.children) li.append(el('ul', { dataset: { children: String(node.id) } }));
  return li;
}

async function fillChildren(ul, id) {
  const data = await api('children?id=' + id);
  for (const child of data.children) {
    const li = nodeItem(child);
    ul.append(li);
    const sub = li.querySelector(':scope > ul');
    if (sub) await fillChildren(sub, child.id);
  }
  if (data.count > data.children.length)
    ul.append(el('li', { class: 'hint', text: `… ${data.count - data.children.length} more` }));
}

let treeBusy = false;
async function refreshTree() {
  if (treeBusy) return;
  treeBusy = true;
  try {
    const data = await api('scenes');
    const root = el('ul');
    for (const scene of data.scenes) {
      if (!scene.roots.length) continue;
      root.append(el('li', { class: 'scene', text: scene.name }));
      for (const node of scene.roots) {
        const li = nodeItem(node);
        root.append(li);
        const sub = li.querySelector(':scope > ul');
        if (sub) await fillChildren(sub, node.id).catch(() => expanded.delete(node.id));
      }
      if (scene.count > scene.roots.length)
        root.append(el('li', { class: 'hint', text: `… ${scene.count - scene.roots.length} more` }));
    }
    $('tree').replaceChildren(root);
  } finally {
    treeBusy = false;
  }
}

// ---- the selected object ----------------------------------------------

function select(id) {
  selected = id;
  for (const n of document.querySelectorAll('.node.selected')) n.classList.remove('selected');
  const mine = document.querySelector(`.node[data-id="${id}"]`);
  if (mine) mine.classList.add('selected');
  refreshObject(true);
}

async function edit(component, field, value, input) {
  const row = input.closest('.field');
  try {
    await api('field', { id: selected, component, field, value });
    if (row) { row.classList.remove('error'); row.title = ''; }
    refreshObject(true);
  } catch (e) {
    if (row) { row.classList.add('error'); row.title = e.message; }
  }
}

function fieldEditor(component, f) {
  const vectors = { Vector2: 2, Vector3: 3, Vector4: 4, Color: 4 };
  if (!f.editable)
    return el('span', { class: 'readonly', text: JSON.stringify(f.value) });
  if (f.names) {
    const s = el('select', { dataset: { field: f.name } });
    for (const n of f.names) s.append(el('option', { value: n, text: n, selected: n === f.value }));
    s.addEventListener('change', () => edit(component, f.name, s.value, s));
    return s;
  }
  if (f.type in vectors) {
    const parts = el('span', { class: 'parts', dataset: { field: f.name } });
    const inputs = [];
    for (let i = 0; i < vectors[f.type]; i++) {
      const input = el('input', { type: 'number', step: 'any', value: f.value[i] ?? 0 });
      input.addEventListener('change', () => edit(component, f.name, inputs.map((x) => Number(x.value)), input));
      inputs.push(input);
      parts.append(input);
    }
    return parts;
  }
  if (f.type === 'bool') {
    const c = el('input', { type: 'checkbox', checked: !!f.value, dataset: { field: f.name } });
    c.addEventListener('change', () => edit(component, f.name, c.checked, c));
    return c;
  }
  const numeric = f.type === 'int' || f.type === 'float';
  const input = el('input', { type: numeric ? 'number' : 'text', value: f.value ?? '', dataset: { field: f.name } });
  if (f.type === 'float') input.step = 'any';
  input.addEventListener('change', () => edit(component, f.name, numeric ? Number(input.value) : input.value, input));
  return input;
}

let objectBusy = false;
async function refreshObject(force) {
  if (selected === null || objectBusy) return;
  // An edit in progress is not overwritten.
  if (!force && $('object').contains(document.activeElement)) return;
  objectBusy = true;
  try {
    const o = await api('object?id=' + selected);
    const box = el('div', { dataset: { id: String(o.id) } });
    const active = el('input', { type: 'checkbox', checked: o.active });
    active.addEventListener('change', () => api('field', { id: o.id, field: 'active', value: active.checked }).then(() => refreshObject(true)));
    box.append(el('h3', { class: 'path', text: o.path }),
               el('div', { class: 'field' }, el('label', { text: 'active' }), active),
               el('div', { class: 'hint', text: `tag ${o.tag}, layer ${o.layer}, id ${o.id}` }));
    for (const c of o.components) {
      const head = el('h3', { text: c.type });
      if (c.enabled !== undefined) {
        const en = el('input', { type: 'checkbox', checked: c.enabled, title: 'enabled' });
        en.addEventListener('change', () => edit(c.index, 'enabled', en.checked, en));
        head.prepend(en);
      }
      const comp = el('div', { class: 'component', dataset: { component: String(c.index), type: c.type } }, head);
      for (const f of c.fields)
        comp.append(el('div', { class: 'field' }, el('label', { text: f.name, title: f.type }), fieldEditor(c.index, f)));
      box.append(comp);
    }
    $('object').replaceChildren(box);
  } catch (e) {
    $('object').replaceChildren(el('p', { class: 'hint', text: e.message }));
  } finally {
    objectBusy = false;
  }
}

// ---- frames: picture, chart, trace -------------------------------------

let pictureCount = 0;
function refreshPicture() {
  $('frame-image').src = 'api/frame.png?n=' + (++pictureCount);
}

const frames = [];
let lastFrame = 0;
const colours = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f', '#edc948', '#b07aa1', '#ff9da7', '#9c755f', '#bab0ac', '#8cd17d'];
const phaseColour = new Map();

function drawChart() {
  const canvas = $('chart');
  const g = canvas.getContext('2d');
  const shown = frames.slice(-300);
  g.clearRect(0, 0, canvas.width, canvas.height);
  // Scaled to the usual frame, not to a rare long one (the first frames
  // load a lot): those are cut at the top.
  const sorted = shown.map((f) => f.ms).sort((a, b) => a - b);
  const usual = sorted.length ? sorted[Math.floor(sorted.length * 0.95)] : 1;
  const top = Math.max(1, usual * 1.5);
  const w = canvas.width / 300;
  const y = (ms) => canvas.height - (ms / top) * canvas.height;
  shown.forEach((f, i) => {
    const x = i * w;
    if (f.phases) {
      let base = 0;
      for (const [name, ms] of Object.entries(f.phases)) {
        if (!phaseColour.has(name)) phaseColour.set(name, colours[phaseColour.size % colours.length]);
        g.fillStyle = phaseColour.get(name);
        g.fillRect(x, y(base + ms), Math.max(1, w - 0.5), y(base) - y(base + ms));
        base += ms;
      }
    } else {
      g.fillStyle = '#9aa5b1';
      g.fillRect(x, Math.max(0, y(f.ms)), Math.max(1, w - 0.5), canvas.height - Math.max(0, y(f.ms)));
    }
  });
  if (1000 / 30 < top) {
    // The budget of a frame at 30 frames a second.
    g.strokeStyle = '#e53935';
    g.beginPath();
    g.moveTo(0, y(1000 / 30));
    g.lineTo(canvas.width, y(1000 / 30));
    g.stroke();
  }
  g.fillStyle = '#333';
  g.fillText(`${top.toFixed(1)} ms`, 4, 12);
  const legend = $('legend');
  legend.replaceChildren(...[...phaseColour].map(([name, c]) => {
    const i = el('i');
    i.style.background = c;
    return el('span', {}, i, name);
  }));
}

async function refreshFrames() {
  const data = await api('frames?after=' + lastFrame);
  for (const f of data.frames) frames.push(f);
  if (frames.length > 600) frames.splice(0, frames.length - 600);
  if (data.frames.length) lastFrame = data.frames[data.frames.length - 1].frame;
  const recent = frames.slice(-30);
  const avg = recent.length ? recent.reduce((s, f) => s + f.ms, 0) / recent.length : 0;
  setStatus(`frame ${data.frame}, ${data.time.toFixed(1)} s of game time, ${avg.toFixed(2)} ms a frame` +
            (data.scripts ? '' : ', no Lua state'));
  $('record').checked = data.recording;
  drawChart();
}

async function refreshTrace() {
  if (!$('record').checked) return;
  const data = await api('trace');
  const rows = [];
  const stack = [];
  const spans = [...data.spans].sort((a, b) => a.start - b.start || b.dur - a.dur);
  for (const s of spans.slice(0, 400)) {
    while (stack.length && stack[stack.length - 1] <= s.start) stack.pop();
    rows.push(el('div', { class: 'span', text: `${'  '.repeat(stack.length)}${s.name}  ${(s.dur / 1000).toFixed(3)} ms` }));
    stack.push(s.start + s.dur);
  }
  if (spans.length > 400) rows.push(el('div', { class: 'hint', text: `… ${spans.length - 400} more spans` }));
  $('trace').replaceChildren(...rows);
}

// ---- log ----------------------------------------------------------------

let lastLog = 0;
async function refreshLog() {
  const level = $('log-level').value;
  const text = $('log-text').value;
  const q = `log?after=${lastLog}&level=${encodeURIComponent(level)}&text=${encodeURIComponent(text)}`;
  const data = await api(q);
  const box = $('log');
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  for (const l of data.lines)
    box.append(el('div', { class: l.level, text: `[${l.frame}] ${l.text}` }));
  while (box.childElementCount > 2000) box.firstElementChild.remove();
  lastLog = data.last;
  if (atEnd) box.scrollTop = box.scrollHeight;
}

function restartLog() {
  lastLog = 0;
  $('log').replaceChildren();
  refreshLog().catch(() => {});
}

// ---- console --------------------------------------------------------------

const history = [];
async function runConsole(ev) {
  ev.preventDefault();
  const input = $('console-input');
  const code = input.value;
  if (!code.trim()) return;
  history.push(code);
  input.value = '';
  const out = $('console-output');
  out.append(el('div', { class: 'input', text: '> ' + code }));
  try {
    const r = await api('eval', { code });
    for (const line of r.output) out.append(el('div', { class: 'print', text: line }));
    if (r.ok) out.append(el('div', { class: 'result', text: r.results.length ? r.results.join('\t') : '(no value)' }));
    else out.append(el('div', { class: 'error', text: r.error }));
  } catch (e) {
    out.append(el('div', { class: 'error', text: e.message }));
  }
  out.scrollTop = out.scrollHeight;
}

// ---- polling ----------------------------------------------------------------

function every(ms, fn) {
  const tick = async () => {
    try {
      await fn();
    } catch (e) {
      setStatus('the game does not answer: ' + e.message, true);
    }
    setTimeout(tick, ms);
  };
  tick();
}

window.addEventListener('DOMContentLoaded', () => {
  $('console-form').addEventListener('submit', runConsole);
  $('log-level').addEventListener('change', restartLog);
  $('log-text').addEventListener('input', restartLog);
  $('log-clear').addEventListener('click', () => $('log').replaceChildren());
  $('picture-refresh').addEventListener('click', refreshPicture);
  $('record').addEventListener('change', () => api('record', { on: $('record').checked }).catch(() => {}));
  every(1000, refreshTree);
  every(1000, () => refreshObject(false));
  every(500, refreshFrames);
  every(1000, refreshTrace);
  every(500, refreshLog);
  setInterval(() => { if ($('picture-auto').checked) refreshPicture(); }, 1000);
  refreshPicture();
});
