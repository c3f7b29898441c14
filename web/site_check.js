// The site check: the "Check site" button among the run controls, the banner under the
// header while the last check (or run) found a composer control gone, the check's result
// per account and kind, and the reason a bad site-texts.json was refused. The host's texts
// reach the page only through el()/textContent.
import { act, call } from './bridge.js';
import { $, el } from './dom.js';

const POLL_MS = 4000;
let banner = null;
let results = null;
let note = null;

function resultRows(list) {
  return list.map((r) => {
    const ok = r.result === 'ok';
    const what = ok ? 'ok' : r.result === 'skipped' ? `skipped — ${r.note || ''}` : r.note || r.result;
    const row = el('li', { class: ok ? 'tone-green' : r.result === 'skipped' ? 'muted' : 'tone-red', dataset: { account: r.account_id, kind: r.kind } },
      el('strong', {}, `${r.account_name || r.account_id} · ${r.kind}: `), what);
    if (r.screenshot) row.append(el('div', { class: 'muted small' }, `capture: ${r.screenshot}`));
    return row;
  });
}

async function update() {
  const s = await call('site_check_status');
  if (s.ok) {
    const text = s.banner || '';
    banner.hidden = !text && s.state !== 'running';
    $('site-banner-text').textContent = s.state === 'running' ? 'Checking the site…' : text;
    banner.classList.toggle('running', s.state === 'running');
    results.replaceChildren(...resultRows(s.results || []));
    results.hidden = !(s.results || []).length || (!text && s.state !== 'running');
  }
  const t = await call('site_texts');
  const refused = t.ok && t.local && t.local.refused;
  note.hidden = !refused;
  note.textContent = refused ? `⚠ ${refused}` : '';
}

async function start(control) {
  const r = await act(control, 'check_site', []);
  if (r.ok) update();
}

export function init() {
  // A task of the posting slot like Run once, so it sits with the run controls (the tree's
  // toolbar has no room left in a narrow window).
  const stop = $('btn-stop');
  const button = el('button', { id: 'btn-check-site', title: 'Walk every composer up to its last button without publishing' }, 'Check site');
  button.addEventListener('click', () => start(button));
  if (stop) stop.before(button); else $('tree-toolbar').append(button);

  banner = el('div', { id: 'site-banner', class: 'site-banner', role: 'alert', hidden: true },
    el('span', { id: 'site-banner-text' }),
    el('button', { id: 'btn-recheck-site', class: 'mini', onclick: (e) => start(e.currentTarget) }, 'Check again'));
  results = el('ul', { id: 'site-check-results', class: 'site-check-results', hidden: true });
  note = el('div', { id: 'site-texts-note', class: 'site-banner warn', role: 'status', hidden: true });
  $('header').after(el('div', { id: 'site-notes', class: 'site-notes' }, banner, results, note));
  update();
  setInterval(update, POLL_MS);
}
