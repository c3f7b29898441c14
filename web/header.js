// The header: name and version, the run buttons (each enabled only when it can act), the
// status line with its tone and the run's progress line.
import { act } from './bridge.js';
import { $, plural } from './dom.js';
import { pollNow } from './state.js';

const RUNS = { 'btn-play': 'play', 'btn-once': 'run_once', 'btn-active': 'active', 'btn-stop': 'stop' };

export function init(root) {
  root.addEventListener('click', async (e) => {
    const button = e.target.closest('button[id]');
    if (!button || !RUNS[button.id]) return;
    await act(button, RUNS[button.id]);
    await pollNow();
  });
}

// The progress line: "Accounts 1 of 3 done · 2 posts made · next post on X at 02:17".
export function progressText(p) {
  if (!p) return '';
  const made = `${plural('post', p.posted || 0)} made${p.failed ? `, ${p.failed} failed` : ''}`;
  if (!p.running) return `Last run: ${made}`;
  const parts = [];
  if (p.accounts_total) parts.push(`Accounts ${p.accounts_done || 0} of ${p.accounts_total} done`);
  parts.push(made);
  if (p.waiting) parts.push(`next post on ${p.waiting.page} at ${p.waiting.until}`);
  else if (p.current) parts.push(`working on ${p.current}`);
  return parts.join(' · ');
}

export function render(state) {
  if (state.snapshot) $('version').textContent = `v${state.snapshot.version}`;
  const status = $('status');
  // The status line names everything that runs: an analytics refresh runs beside the
  // posting slot, which may say "Idle" meanwhile.
  const idle = !state.running && /^(Idle|Stopped)$/.test(state.status.text);
  status.textContent = state.an_running
    ? (idle ? 'Refreshing the dashboard…' : `${state.status.text} · refreshing the dashboard`)
    : state.status.text;
  status.className = `status tone-${state.an_running && idle ? 'accent' : state.status.tone || 'muted'}`;
  const busy = state.running;
  $('btn-play').disabled = busy;
  $('btn-once').disabled = busy;
  $('btn-active').disabled = busy;
  // The site check runs on the posting slot too (site_check.js adds its button).
  const check = $('btn-check-site');
  if (check) check.disabled = busy;
  // Stop also ends an analytics refresh.
  $('btn-stop').disabled = !(busy || state.an_running);
  $('progress').textContent = progressText(state.progress);
}
