// The log: newest line at the bottom, kept scrolled to it unless the user scrolled up
// (then "Jump to latest" shows), failures in red and successes in green, a filter box and
// a Clear that empties only this view. At most MAX_LINES stay in the page; each poll's
// lines go in with one DOM write.
import { $, el } from './dom.js';

export const MAX_LINES = 3000;

let lines = [];  // every kept line, oldest first
let filter = '';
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

const lineNode = (text) => el('div', { class: `line ${toneOf(text)}` }, text);
const shown = (text) => !filter || text.toLowerCase().includes(filter);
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
}

// Adds the lines of one poll.
export function add(_, batch) {
  if (!batch || !batch.length) return;
  const follow = atBottom();
  lines.push(...batch);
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
