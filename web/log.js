// The log: newest line at the bottom, kept scrolled to it unless the user scrolled up
// (then "Jump to latest" shows), failures in red and successes in green, a filter box and
// a Clear that empties only this view. At most MAX_LINES stay in the page; each poll's
// lines go in with one DOM write. The bar above the log drags its height (or Up/Down on
// it, by keyboard); the height is kept in the window's storage.
import { $, el } from './dom.js';

export const MAX_LINES = 3000;

let lines = [];  // every kept line, oldest first
let filter = '';
let account = '';  // only this account's lines, when set
let box;
let jump;

// Failure lines: these marks as written ("FAILED" in capitals, so that a summary's
// "0 failed" stays plain), and "error" in any case.
const BAD = /FAILED|NOT confirmed|✗|⛔/;

export function toneOf(line) {
  if (BAD.test(line) || /error/i.test(line)) return 'bad';
  if (line.includes('✓') || line.includes('✅')) return 'good';
  return '';
}

// A line of one account's turn carries "‹Account · Page›" (or "‹Account›") after its time.
const WHO = /^\[[0-9:]+\] ‹([^›·]*?)(?: · [^›]*)?›/;
export function accountOf(line) {
  const m = WHO.exec(line);
  return m ? m[1] : '';
}

const lineNode = (text) => el('div', { class: `line ${toneOf(text)}` }, text);
const shown = (text) => (!filter || text.toLowerCase().includes(filter)) && (!account || accountOf(text) === account);

// The accounts the log's lines name, in the account filter (the chosen one stays).
function fillAccounts(batch) {
  const pick = $('log-account');
  const known = new Set([...pick.options].map((o) => o.value));
  for (const text of batch) {
    const a = accountOf(text);
    if (a && !known.has(a)) {
      known.add(a);
      pick.append(el('option', { value: a }, a));
    }
  }
}
const atBottom = () => box.scrollTop + box.clientHeight >= box.scrollHeight - 8;

function toBottom() {
  box.scrollTop = box.scrollHeight;
  jump.hidden = true;
}

function redraw(follow = true) {
  const frag = document.createDocumentFragment();
  for (const text of lines) if (shown(text)) frag.append(lineNode(text));
  box.replaceChildren(frag);
  if (follow) toBottom();
}

export function init(root) {
  box = $('log');
  jump = $('log-jump');
  const filterBox = $('log-filter');
  filterBox.addEventListener('input', () => {
    filter = filterBox.value.trim().toLowerCase();
    redraw();
  });
  $('log-account').addEventListener('change', (e) => {
    account = e.target.value;
    redraw();
  });
  root.addEventListener('click', (e) => {
    const t = e.target.closest('button');
    if (!t) return;
    if (t.id === 'log-clear') {
      lines = [];
      redraw();
    } else if (t.id === 'log-jump') {
      toBottom();
    }
  });
  // Following the newest line survives a resize of the window.
  let following = true;
  box.addEventListener('scroll', () => {
    following = atBottom();
    if (following) jump.hidden = true;
  });
  new ResizeObserver(() => {
    if (following) box.scrollTop = box.scrollHeight;
  }).observe(box);
  initSplitter(root);
}

const HEIGHT_STORE = 'quintvale.log.height';
const MIN_HEIGHT = 96;       // px: the log's head and a few lines
const MIN_ABOVE = 200;       // px kept for the views above the log
const KEY_STEP = 24;

function setHeight(work, px, keep) {
  const most = Math.max(MIN_HEIGHT, work.clientHeight - MIN_ABOVE);
  const h = Math.round(Math.min(Math.max(px, MIN_HEIGHT), most));
  // Still bounded when the window is made smaller later.
  work.style.gridTemplateRows = `auto minmax(0, 1fr) minmax(${MIN_HEIGHT}px, min(${h}px, calc(100% - ${MIN_ABOVE}px)))`;
  if (!keep) return;
  try {
    localStorage.setItem(HEIGHT_STORE, String(h));
  } catch {
    // Without storage the height holds until the window closes.
  }
}

function initSplitter(pane) {
  const work = pane.parentElement;
  const bar = el('div', { class: 'log-splitter', role: 'separator', tabindex: 0, 'aria-orientation': 'horizontal',
    'aria-label': 'Log height', title: 'Drag to change the log’s height (↑/↓ by keyboard)' });
  pane.prepend(bar);
  let stored = 0;
  try {
    stored = Number(localStorage.getItem(HEIGHT_STORE));
  } catch {
    // No storage: the default height.
  }
  if (stored > 0) setHeight(work, stored, false);
  bar.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    bar.setPointerCapture(e.pointerId);
    const bottom = work.getBoundingClientRect().bottom;
    const move = (ev) => setHeight(work, bottom - ev.clientY, true);
    const end = () => {
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', end);
      bar.removeEventListener('pointercancel', end);
    };
    bar.addEventListener('pointermove', move);
    bar.addEventListener('pointerup', end);
    bar.addEventListener('pointercancel', end);
  });
  bar.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    e.preventDefault();
    setHeight(work, pane.offsetHeight + (e.key === 'ArrowUp' ? KEY_STEP : -KEY_STEP), true);
  });
}

// Adds the lines of one poll.
export function add(_, batch) {
  if (!batch || !batch.length) return;
  const follow = atBottom();
  lines.push(...batch);
  fillAccounts(batch);
  if (lines.length > MAX_LINES + MAX_LINES / 10) {
    // Trimmed in steps, so that a busy log does not rebuild itself at every poll.
    lines = lines.slice(-MAX_LINES);
    redraw(follow);
  } else {
    const frag = document.createDocumentFragment();
    for (const text of batch) if (shown(text)) frag.append(lineNode(text));
    box.append(frag);
  }
  if (follow) toBottom();
  else jump.hidden = false;
}

export function render() {}
