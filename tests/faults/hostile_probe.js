// Injected into the window's page by the hostile-message fault test: calls through the
// bridge with messages the host cannot decode, checks that each promise settles with a
// reason, then closes the window.
window.addEventListener('DOMContentLoaded', async () => {
  if (window.top !== window) return;
  const report = (o) => window.__quintvale_test_report(JSON.stringify(o));
  // Settles with the result or the refusal, or 'no answer' after 10 s.
  const settle = (p) =>
    Promise.race([
      p.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, reason: e.message })),
      new Promise((r) => setTimeout(() => r({ ok: false, reason: 'no answer' }), 10000)),
    ]);
  try {
    const results = {};
    results.surrogate = await settle(api.rename_account('a1', '\ud800'));
    // A 50,000-deep argument: put into the message text on its way to the binding (the
    // page's own JSON.stringify would give up on it first).
    const binding = window.__quintvale_call;
    const deep = '['.repeat(50000) + ']'.repeat(50000);
    window.__quintvale_call = (text) => binding(text.replace('"DEEP"', deep));
    results.deep = await settle(api.get_page('DEEP'));
    window.__quintvale_call = binding;
    results.after = await settle(api.get_state());
    results.huge = await settle(api.rename_account('a1', 'x'.repeat(1 << 20)));
    report({ step: 'results', results: results });
    report({ step: 'closing' });
    window.close();
  } catch (e) {
    report({ step: 'error', message: String((e && e.stack) || e) });
  }
});
