// When a page last posted and what it posts next, in a small card beside its row in the
// tree while the pointer rests on the row or the row has the keyboard focus. Only that one
// page is asked for (`page_times`): working out a next post lists the page's folders, which
// for 2,000 rows at once would take seconds, and rows keep one line each so that the tree
// stays as fast to draw and to scroll. Answers are kept until the host's state changes
// (a save, a run that ended, a tree change).
import { call } from './bridge.js';
import { el } from './dom.js';
import { kindRow, on } from './state.js';

const REST_MS = 250;   // how long the pointer rests on a row before the card is asked for
const KEEP_MS = 60000;  // how long an answer is kept (its "Today" and slots follow the clock)

const answers = new Map();  // page id -> {at, times: promise of its page_times record, null when refused}
let list;
let card;
let timer = null;
let row = null;  // the row the card is for (or is being asked for)

export function init(treeList) {
  list = treeList;
  card = el('div', { id: 'page-times', class: 'times-card', role: 'tooltip', hidden: true });
  document.body.append(card);
  list.addEventListener('mouseover', (e) => {
    const li = e.target.closest('li.page');
    if (li && li !== row) want(li, REST_MS);
    else if (!li && row) hide();  // an account's rows
  });
  list.addEventListener('mouseleave', () => hide());
  // By keyboard only: a page clicked keeps the focus while the user works in the editor,
  // where a card would stand in the way.
  list.addEventListener('focusin', (e) => {
    const li = e.target.closest('li.page');
    if (li && e.target.matches(':focus-visible')) want(li, 0);
    else if (li !== row) hide();
  });
  list.addEventListener('focusout', (e) => {
    if (!list.contains(e.relatedTarget)) hide();
  });
  list.parentElement.addEventListener('scroll', () => hide(), { passive: true });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') hide(); });
  window.addEventListener('resize', () => { if (row && !card.hidden) place(row); });
  for (const topic of ['snapshot', 'runEnded']) on(topic, () => answers.clear());
}

function want(li, delay) {
  clearTimeout(timer);
  row = li;
  card.hidden = true;
  timer = setTimeout(() => show(li), delay);
}

function hide() {
  clearTimeout(timer);
  if (row) row.removeAttribute('aria-describedby');
  row = null;
  card.hidden = true;
}

async function show(li) {
  const id = li.dataset.id;
  const kept = answers.get(id);
  if (!kept || Date.now() - kept.at > KEEP_MS) {
    answers.set(id, { at: Date.now(), times: call('page_times', [id]).then((r) => (r.ok && r.pages ? r.pages[id] : null)) });
  }
  const times = await answers.get(id).times;
  // The pointer moved on while the host answered; a redraw of the tree replaced the row.
  if (row !== li) return;
  const shown = li.isConnected ? li : list.querySelector(`li.page[data-id="${CSS.escape(id)}"]`);
  if (!shown) return hide();
  row = shown;
  card.replaceChildren(...(times ? lines(times) : [el('div', {}, 'The times of this page could not be read.')]));
  card.dataset.page = id;
  card.hidden = false;
  shown.setAttribute('aria-describedby', card.id);
  place(shown);
}

// "Last posted" and "Next post", each a label and what the host said.
function lines(times) {
  const last = times.last_posted;
  const next = times.next_post;
  let nextText;
  if (next) nextText = postText(next.time === 'next run' ? 'Next run' : when(next.time), next);
  else if (times.skipped) nextText = `None: ${times.skipped}`;
  else nextText = 'Nothing waiting';
  return [
    line('Last posted', last ? postText(when(last.time), last) : 'Never', 'times-last'),
    line('Next post', nextText, 'times-next'),
  ];
}

function line(label, text, cls) {
  return el('div', { class: `times-line ${cls}` }, el('span', { class: 'times-label muted' }, label), el('span', {}, text));
}

function postText(time, post) {
  return [time, kindRow(post.kind).one, post.file || post.label].filter(Boolean).join(' · ');
}

// "YYYY-MM-DD HH:MM[:SS]" (the host's local time) as "Today 14:20", "Tomorrow 09:00",
// "Yesterday 18:30" or "12 Mar 14:20" (with the year when it is not this year's).
export function when(text, now = new Date()) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})/.exec(String(text || ''));
  if (!m) return String(text || '');
  const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const days = Math.round((day - today) / 86400000);
  const time = `${m[4]}:${m[5]}`;
  const named = { '-1': 'Yesterday', 0: 'Today', 1: 'Tomorrow' }[days];
  if (named) return `${named} ${time}`;
  const opts = { day: 'numeric', month: 'short' };
  if (day.getFullYear() !== now.getFullYear()) opts.year = 'numeric';
  return `${day.toLocaleDateString(undefined, opts)} ${time}`;
}

// Beside the row, at the tree's right edge (below the editor's head, never over it); above
// the row when there is no room below.
function place(li) {
  const r = li.getBoundingClientRect();
  const edge = list.getBoundingClientRect().right;
  const w = card.offsetWidth;
  const h = card.offsetHeight;
  const left = Math.max(4, Math.min(edge + 6, innerWidth - w - 4));
  let top = r.top;
  // Never over the editor's head (the page's name, Save): below it when they would meet.
  const head = document.querySelector('#ed-body:not([hidden]) .ed-head');
  const hr = head ? head.getBoundingClientRect() : null;
  if (hr && hr.height && top < hr.bottom && left < hr.right && left + w > hr.left) top = hr.bottom + 4;
  if (top + h > innerHeight - 4) top = Math.max(4, r.bottom - h);
  card.style.left = `${left}px`;
  card.style.top = `${top}px`;
}
