// The window's front-end: draws the state snapshot, streams the log and the status line
// (polling about three times a second) and sends the run buttons to the host.
'use strict';

const POLL_MS = 330;
const MAX_LOG_LINES = 5000;
const $ = (id) => document.getElementById(id);

function setStatus(status) {
  if (!status) return;
  const el = $('status');
  el.textContent = status.text;
  el.className = 'status tone-' + (status.tone || 'muted');
}

function appendLog(lines) {
  if (!lines || !lines.length) return;
  const log = $('log');
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.textContent += lines.join('\n') + '\n';
  const all = log.textContent.split('\n');
  if (all.length > MAX_LOG_LINES) log.textContent = all.slice(-MAX_LOG_LINES).join('\n');
  if (atBottom) log.scrollTop = log.scrollHeight;
}

function drawTree(state) {
  const list = $('accounts');
  list.replaceChildren();
  for (const acc of state.accounts || []) {
    const li = document.createElement('li');
    const head = document.createElement('div');
    head.className = 'account';
    head.textContent = (acc.active ? '☑ ' : '☐ ') + acc.name;
    if (acc.status) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = acc.status;
      head.appendChild(badge);
    }
    li.appendChild(head);
    const pages = document.createElement('ul');
    for (const pg of acc.pages || []) {
      const p = document.createElement('li');
      p.className = 'page' + (pg.enabled ? '' : ' disabled');
      p.textContent = pg.name;
      p.dataset.pageId = pg.id;
      pages.appendChild(p);
    }
    li.appendChild(pages);
    list.appendChild(li);
  }
  $('no-accounts').hidden = (state.accounts || []).length > 0;
}

async function refreshState() {
  const state = await api.get_state();
  $('version').textContent = 'v' + state.version;
  drawTree(state);
  return state;
}

async function pollOnce() {
  try {
    const r = await api.poll();
    appendLog(r.lines);
    setStatus(r.status);
    if (r.tree_dirty) await refreshState();
  } catch (e) {
    appendLog(['(poll failed: ' + e.message + ')']);
  }
}

function pollLoop() {
  pollOnce().finally(() => setTimeout(pollLoop, POLL_MS));
}

async function runButton(method) {
  try {
    const r = await api[method]();
    if (r && r.ok === false && r.reason) appendLog([r.reason]);
  } catch (e) {
    appendLog([method + ' failed: ' + e.message]);
  }
  await pollOnce();
}

function wireButtons() {
  $('btn-play').addEventListener('click', () => runButton('play'));
  $('btn-once').addEventListener('click', () => runButton('run_once'));
  $('btn-active').addEventListener('click', () => runButton('active'));
  $('btn-stop').addEventListener('click', () => runButton('stop'));
}

window.addEventListener('DOMContentLoaded', () => {
  wireButtons();
  if (typeof window.api === 'undefined') {
    appendLog(['The host bridge is not available: open this page through quintvale.']);
    return;
  }
  refreshState().catch((e) => appendLog(['get_state failed: ' + e.message]));
  pollLoop();
});
