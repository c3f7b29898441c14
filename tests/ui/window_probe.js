// Injected into the window's page by the window test (QUINT_UI_TEST_SCRIPT): uses the
// bridge as the front-end does, reports what it saw, then closes the window.
window.addEventListener('DOMContentLoaded', async () => {
  if (window.top !== window) return;  // this script runs in frames too
  const report = (o) => window.__quintvale_test_report(JSON.stringify(o));
  const until = async (pred) => {
    for (let i = 0; i < 100 && !pred(); i++) await new Promise((r) => setTimeout(r, 50));
    return pred();
  };
  try {
    const state = await api.get_state();
    report({ step: 'state', version: state.version, methods_ok: typeof api.poll === 'function' });
    let unknown = null;
    try {
      await api.no_such_method();
    } catch (e) {
      unknown = e.message;
    }
    report({ step: 'unknown', message: unknown });

    // A frame inside the page finds the binding but must not reach the Api.
    const frame = document.createElement('iframe');
    frame.srcdoc = '<script>window.__quintvale_call(JSON.stringify({id: 1, name: "set_theme", args: ["light"]}))<\/script>';
    document.body.appendChild(frame);
    await new Promise((r) => setTimeout(r, 500));
    report({ step: 'frame', theme: (await api.get_state()).theme });
    // Stop is disabled while nothing runs; the host still answers a stop then.
    report({ step: 'stop-button', disabled: document.getElementById('btn-stop').disabled });
    await api.stop();
    const status = () => document.getElementById('status').textContent;
    await until(() => status() === 'Stopping…');
    await until(() => document.getElementById('log').textContent.includes('Stopping after current file'));
    report({ step: 'status', text: status(), log: document.getElementById('log').textContent });
    report({ step: 'closing' });
    window.close();
  } catch (e) {
    report({ step: 'error', message: String(e && e.stack || e) });
  }
});
