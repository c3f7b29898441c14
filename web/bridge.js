// Every call to the host goes through here. `call` always resolves to a record with `ok`:
// a refusal keeps the host's `reason`, a failed call (the promise rejected: unknown method,
// bad arguments, an error in the host) becomes `ok` false with the error's message, and a
// result that is not a refusal record gets `ok` true (`value` holds a non-object result).
// `act` does the same and shows a refusal next to the control that caused it.

export async function call(method, ...args) {
  if (typeof window.api === 'undefined') {
    return { ok: false, failed: true, reason: 'The host bridge is not available: open this window through quintvale.' };
  }
  try {
    const v = await window.api[method](...args);
    if (v && typeof v === 'object' && !Array.isArray(v)) return 'ok' in v ? v : { ok: true, ...v };
    return { ok: true, value: v };
  } catch (e) {
    return { ok: false, failed: true, reason: (e && e.message) || String(e) };
  }
}

export async function act(control, method, ...args) {
  clearNote(control);
  if (control) control.setAttribute('aria-busy', 'true');
  const r = await call(method, ...args);
  if (control) control.removeAttribute('aria-busy');
  if (!r.ok) showNote(control, r.reason || `${method} was refused.`);
  return r;
}

const NOTE_MS = 8000;
const notes = new Map();  // control -> its note element

// A small bubble right under the control (or at the top of the window when the control has
// gone), read out by screen readers, gone after a few seconds or on the next press.
export function showNote(control, text, tone = 'red') {
  clearNote(control);
  const note = document.createElement('div');
  note.className = `note tone-${tone}`;
  note.setAttribute('role', tone === 'red' ? 'alert' : 'status');
  note.textContent = text;
  if (control && control.id) note.dataset.for = control.id;
  document.body.append(note);
  place(note, control);
  const timer = setTimeout(() => clearNote(control), NOTE_MS);
  notes.set(control, { note, timer });
  return note;
}

export function clearNote(control) {
  const n = notes.get(control);
  if (!n) return;
  clearTimeout(n.timer);
  n.note.remove();
  notes.delete(control);
}

function place(note, control) {
  const r = control && control.isConnected ? control.getBoundingClientRect() : null;
  const w = note.offsetWidth;
  const h = note.offsetHeight;
  let left = r ? r.left : (innerWidth - w) / 2;
  let top = r ? r.bottom + 6 : 8;
  if (top + h > innerHeight - 4 && r) top = r.top - h - 6;  // no room below: above it
  left = Math.max(4, Math.min(left, innerWidth - w - 4));
  note.style.left = `${left}px`;
  note.style.top = `${Math.max(4, top)}px`;
}
