// The page side of every element lookup and element action. Evaluated once per document
// in an isolated world (the page's own scripts cannot see or change it); the value of
// this script is the library object that the host calls with Runtime.callFunctionOn,
// always with plain JSON arguments.
//
// A query is {kind, role, text, match, pick}:
//   kind  "role" | "text" | "placeholder" | "label" | "css"
//   match "exact" (case-sensitive, whole, white space normalised), "contains" (ignoring
//         case), "whole" (whole text ignoring case), "any" (no name condition)
//   picks [{type: "first" | "last" | "nth", index}, ...], applied in turn
(() => {
  'use strict';

  const normalize = (s) =>
    String(s == null ? '' : s).replace(/[\u200b\u00ad]/g, '').replace(/\s+/g, ' ').trim();

  function makeMatcher(text, mode) {
    if (mode === 'any' || text == null) return () => true;
    const want = normalize(text);
    const lower = want.toLowerCase();
    if (mode === 'exact') return (s) => normalize(s) === want;
    if (mode === 'whole') return (s) => normalize(s).toLowerCase() === lower;
    return (s) => normalize(s).toLowerCase().includes(lower);
  }

  // ---- tree walking (open shadow roots included) ----

  function allElements(root) {
    const out = [];
    const visit = (node) => {
      for (const el of node.querySelectorAll('*')) {
        out.push(el);
        if (el.shadowRoot) visit(el.shadowRoot);
      }
    };
    visit(root);
    return out;
  }

  const parentOf = (el) => el.parentElement || (el.parentNode && el.parentNode.host) || null;

  // ---- visibility ----

  function isVisible(el) {
    if (!el.isConnected) return false;
    if (typeof el.checkVisibility === 'function' && !el.checkVisibility()) return false;
    const style = getComputedStyle(el);
    if (style.display === 'contents') {
      for (const c of el.children) if (isVisible(c)) return true;
      return false;
    }
    if (style.visibility !== 'visible') return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  }

  const NEVER_SHOWN = new Set(['STYLE', 'SCRIPT', 'NOSCRIPT', 'TEMPLATE']);

  function isHiddenForAria(el) {
    if (NEVER_SHOWN.has(el.tagName)) return true;
    for (let e = el; e; e = parentOf(e)) {
      if (e.getAttribute && e.getAttribute('aria-hidden') === 'true') return true;
    }
    if (typeof el.checkVisibility === 'function' && !el.checkVisibility()) {
      return getComputedStyle(el).display !== 'contents';
    }
    const v = getComputedStyle(el).visibility;
    return v === 'hidden' || v === 'collapse';
  }

  // ---- roles ----

  const TEXT_INPUTS = new Set(['', 'text', 'email', 'tel', 'url', 'password']);

  function implicitRole(el) {
    const tag = el.tagName;
    switch (tag) {
      case 'A':
      case 'AREA':
        return el.hasAttribute('href') ? 'link' : null;
      case 'ARTICLE': return 'article';
      case 'ASIDE': return 'complementary';
      case 'BUTTON': return 'button';
      case 'DATALIST': return 'listbox';
      case 'DD': return 'definition';
      case 'DETAILS': return 'group';
      case 'DIALOG': return 'dialog';
      case 'DT': return 'term';
      case 'FIELDSET': return 'group';
      case 'FIGURE': return 'figure';
      case 'FOOTER': return el.closest('article,aside,main,nav,section') ? null : 'contentinfo';
      case 'FORM': return hasExplicitName(el) ? 'form' : null;
      case 'H1': case 'H2': case 'H3': case 'H4': case 'H5': case 'H6': return 'heading';
      case 'HEADER': return el.closest('article,aside,main,nav,section') ? null : 'banner';
      case 'HR': return 'separator';
      case 'IMG':
        if (el.getAttribute('alt') === '' && !el.getAttribute('title') && !hasGlobalAria(el)) return 'presentation';
        return 'img';
      case 'INPUT': return inputRole(el);
      case 'LI': return 'listitem';
      case 'MAIN': return 'main';
      case 'MENU': case 'OL': case 'UL': return 'list';
      case 'METER': return 'meter';
      case 'NAV': return 'navigation';
      case 'OPTION': return 'option';
      case 'OUTPUT': return 'status';
      case 'PROGRESS': return 'progressbar';
      case 'SECTION': return hasExplicitName(el) ? 'region' : null;
      case 'SELECT': return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
      case 'SVG': case 'svg': return 'img';
      case 'TABLE': return 'table';
      case 'TBODY': case 'THEAD': case 'TFOOT': return 'rowgroup';
      case 'TD': return 'cell';
      case 'TH': return 'columnheader';
      case 'TR': return 'row';
      case 'TEXTAREA': return 'textbox';
      default: return null;
    }
  }

  function inputRole(el) {
    const type = (el.getAttribute('type') || '').toLowerCase();
    if (TEXT_INPUTS.has(type)) return el.getAttribute('list') ? 'combobox' : 'textbox';
    switch (type) {
      case 'search': return el.getAttribute('list') ? 'combobox' : 'searchbox';
      case 'button': case 'submit': case 'reset': case 'image': case 'file': return 'button';
      case 'checkbox': return 'checkbox';
      case 'radio': return 'radio';
      case 'number': return 'spinbutton';
      case 'range': return 'slider';
      case 'hidden': return null;
      default: return 'textbox';
    }
  }

  const hasExplicitName = (el) =>
    !!(el.getAttribute('aria-label') || el.getAttribute('aria-labelledby') || el.getAttribute('title'));
  const hasGlobalAria = (el) => !!(el.getAttribute('aria-label') || el.getAttribute('aria-labelledby'));

  function roleOf(el) {
    const explicit = (el.getAttribute('role') || '').trim().split(/\s+/)[0];
    if (explicit) {
      const focusable = el.tabIndex >= 0 || el.hasAttribute('tabindex');
      if ((explicit === 'none' || explicit === 'presentation') && (focusable || hasGlobalAria(el))) {
        return implicitRole(el);
      }
      return explicit.toLowerCase();
    }
    return implicitRole(el);
  }

  // ---- accessible names ----

  const NAME_FROM_CONTENT = new Set([
    'button', 'cell', 'checkbox', 'columnheader', 'gridcell', 'heading', 'link', 'menuitem',
    'menuitemcheckbox', 'menuitemradio', 'option', 'radio', 'row', 'rowheader', 'switch', 'tab',
    'tooltip', 'treeitem',
  ]);
  const LABELABLE = new Set(['BUTTON', 'INPUT', 'METER', 'OUTPUT', 'PROGRESS', 'SELECT', 'TEXTAREA']);

  function isBlock(el) {
    const d = getComputedStyle(el).display;
    return d !== 'inline' && d !== 'contents' && d !== 'inline-block' && d !== 'inline-flex';
  }

  // Text of a subtree for names: hidden parts skipped unless `includeHidden` (a node reached
  // through aria-labelledby or a label counts even when hidden).
  function contentText(node, includeHidden, skip) {
    let out = '';
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        out += child.data;
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE || child === skip) continue;
      if (NEVER_SHOWN.has(child.tagName)) continue;
      if (!includeHidden && isHiddenForAria(child)) continue;
      const part = embeddedName(child, includeHidden, skip);
      out += isBlock(child) ? ' ' + part + ' ' : part;
    }
    return out;
  }

  function embeddedName(el, includeHidden, skip) {
    const label = el.getAttribute('aria-label');
    if (label && label.trim()) return label;
    const tag = el.tagName;
    if (tag === 'IMG' || tag === 'AREA') return el.getAttribute('alt') || '';
    if (tag === 'INPUT') {
      const type = (el.getAttribute('type') || '').toLowerCase();
      if (type === 'button' || type === 'submit' || type === 'reset') return el.value || '';
      if (TEXT_INPUTS.has(type) || type === 'search' || type === 'number') return el.value || '';
      return '';
    }
    if (tag === 'TEXTAREA') return el.value || '';
    if (tag === 'SELECT') return el.selectedOptions.length ? el.selectedOptions[0].textContent : '';
    return contentText(el, includeHidden, skip);
  }

  function labelsText(el) {
    if (!el.labels || !el.labels.length) return '';
    return Array.from(el.labels)
      .map((l) => contentText(l, true, el))
      .join(' ');
  }

  function labelledByText(el) {
    const ids = (el.getAttribute('aria-labelledby') || '').trim();
    if (!ids) return '';
    const root = el.getRootNode();
    return ids
      .split(/\s+/)
      .map((id) => root.getElementById ? root.getElementById(id) : document.getElementById(id))
      .filter(Boolean)
      .map((ref) => {
        const l = ref.getAttribute('aria-label');
        return l && l.trim() ? l : contentText(ref, true, null);
      })
      .join(' ');
  }

  function accessibleName(el, role) {
    let n = normalize(labelledByText(el));
    if (n) return n;
    n = normalize(el.getAttribute('aria-label'));
    if (n) return n;
    const tag = el.tagName;
    const title = normalize(el.getAttribute('title'));
    if (tag === 'INPUT') {
      const type = (el.getAttribute('type') || '').toLowerCase();
      if (type === 'button' || type === 'submit' || type === 'reset') {
        const v = normalize(el.value);
        if (v) return v;
        if (type === 'submit') return 'Submit';
        if (type === 'reset') return 'Reset';
        return title;
      }
      if (type === 'image') return normalize(labelsText(el)) || normalize(el.getAttribute('alt')) || title || 'Submit';
      if (type === 'file') return normalize(labelsText(el)) || 'Choose File';
      return normalize(labelsText(el)) || title || normalize(el.getAttribute('placeholder'));
    }
    if (tag === 'TEXTAREA' || tag === 'SELECT') {
      return normalize(labelsText(el)) || title || (tag === 'TEXTAREA' ? normalize(el.getAttribute('placeholder')) : '');
    }
    if (LABELABLE.has(tag)) {
      n = normalize(labelsText(el));
      if (n) return n;
    }
    if (tag === 'IMG' || tag === 'AREA') return normalize(el.getAttribute('alt')) || title;
    if (tag === 'FIELDSET') {
      const legend = el.querySelector(':scope > legend');
      if (legend) return normalize(contentText(legend, false, null));
    }
    if (tag === 'FIGURE') {
      const cap = el.querySelector(':scope > figcaption');
      if (cap) return normalize(contentText(cap, false, null));
    }
    if (tag === 'TABLE' && el.caption) return normalize(contentText(el.caption, false, null));
    if (NAME_FROM_CONTENT.has(role)) {
      n = normalize(contentText(el, false, null));
      if (n) return n;
    }
    return title;
  }

  // ---- text of elements (for text lookups) ----

  function makeTextOf() {
    const cache = new Map();
    const textOf = (el) => {
      if (cache.has(el)) return cache.get(el);
      let t = '';
      if (el.tagName === 'INPUT' && ['button', 'submit', 'reset'].includes((el.type || '').toLowerCase())) {
        t = el.value;
      } else {
        for (const child of el.childNodes) {
          if (child.nodeType === Node.TEXT_NODE) t += child.data;
          else if (child.nodeType === Node.ELEMENT_NODE && !NEVER_SHOWN.has(child.tagName)) t += textOf(child);
        }
        if (el.shadowRoot) for (const c of el.shadowRoot.children) if (!NEVER_SHOWN.has(c.tagName)) t += textOf(c);
      }
      cache.set(el, t);
      return t;
    };
    return textOf;
  }

  // ---- queries ----

  class QueryError extends Error {}

  function findAll(q) {
    const root = document;
    switch (q.kind) {
      case 'css': {
        try {
          return Array.from(root.querySelectorAll(q.text));
        } catch (e) {
          throw new QueryError('invalid selector ' + JSON.stringify(q.text) + ': ' + e.message);
        }
      }
      case 'role': {
        const role = String(q.role || '').toLowerCase();
        const m = makeMatcher(q.text, q.match);
        return allElements(root).filter(
          (el) => roleOf(el) === role && !isHiddenForAria(el) && (q.match === 'any' || m(accessibleName(el, role))));
      }
      case 'text': {
        const m = makeMatcher(q.text, q.match);
        const textOf = makeTextOf();
        const body = document.body;
        if (!body) return [];
        return allElements(body).filter((el) => {
          if (NEVER_SHOWN.has(el.tagName) || !m(textOf(el))) return false;
          for (const c of el.children) if (m(textOf(c))) return false;
          if (el.shadowRoot) for (const c of el.shadowRoot.children) if (m(textOf(c))) return false;
          return true;
        });
      }
      case 'placeholder': {
        const want = String(q.text || '');
        const lower = want.toLowerCase();
        return allElements(root).filter((el) => {
          if (!el.hasAttribute('placeholder')) return false;
          const p = el.getAttribute('placeholder');
          return q.match === 'exact' ? p === want : p.toLowerCase().includes(lower);
        });
      }
      case 'label': {
        const m = makeMatcher(q.text, q.match);
        return allElements(root).filter((el) => {
          const by = labelledByText(el);
          if (normalize(by)) return m(by);
          const al = el.getAttribute('aria-label');
          if (al && al.trim()) return m(al);
          if (!LABELABLE.has(el.tagName) || (el.tagName === 'INPUT' && el.type === 'hidden')) return false;
          return el.labels && el.labels.length > 0 && Array.from(el.labels).some((l) => m(contentText(l, true, el)));
        });
      }
      default:
        throw new QueryError('unknown lookup kind ' + JSON.stringify(q.kind));
    }
  }

  function pick(all, p) {
    if (p.type === 'first') return all.slice(0, 1);
    if (p.type === 'last') return all.slice(-1);
    const i = p.index | 0;
    return i >= 0 && i < all.length ? [all[i]] : [];
  }

  const resolve = (q) => (q.picks || []).reduce(pick, findAll(q));

  // One element for an action: {el} when exactly one matches, otherwise a status.
  function single(q) {
    let found;
    try {
      found = resolve(q);
    } catch (e) {
      if (e instanceof QueryError) return { status: 'error', message: e.message };
      throw e;
    }
    if (found.length === 0) return { status: 'retry', message: 'no element matches' };
    if (found.length > 1) {
      return {
        status: 'error',
        message: 'strict mode violation: ' + found.length + ' elements match; pick one with first, last or nth',
      };
    }
    return { status: 'ok', el: found[0] };
  }

  // ---- states ----

  const CONTROLS = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTION', 'OPTGROUP']);

  function inDisabledFieldset(el) {
    for (let f = el.parentElement && el.parentElement.closest('fieldset[disabled]'); f;
      f = f.parentElement && f.parentElement.closest('fieldset[disabled]')) {
      const legend = f.querySelector(':scope > legend');
      if (!legend || !legend.contains(el)) return true;
    }
    return false;
  }

  function isDisabled(target) {
    let el = target;
    if (!CONTROLS.has(el.tagName)) {
      const owner = el.closest('button,[role=button],[role=checkbox],[role=radio]');
      if (owner) el = owner;
    }
    if (CONTROLS.has(el.tagName)) {
      if (el.hasAttribute('disabled')) return true;
      if (inDisabledFieldset(el)) return true;
      if (el.tagName === 'OPTION' && el.closest('optgroup[disabled]')) return true;
    }
    for (let e = el; e; e = parentOf(e)) {
      const v = (e.getAttribute && e.getAttribute('aria-disabled') || '').toLowerCase();
      if (v === 'true') return true;
      if (v === 'false') return false;
    }
    return false;
  }

  function isEditable(el) {
    if (isDisabled(el)) return false;
    if (el.hasAttribute('readonly') || (el.getAttribute('aria-readonly') || '') === 'true') return false;
    return true;
  }

  const frame = () =>
    new Promise((res) => {
      let done = false;
      const finish = () => { if (!done) { done = true; res(); } };
      requestAnimationFrame(finish);
      setTimeout(finish, 100);
    });

  const rectKey = (r) => [r.x, r.y, r.width, r.height].join(',');

  // Where each element was last seen standing still: its box, the same on both sides of an
  // animation frame, and when. An action shortly after (a click after a scroll into view)
  // whose element still has that box takes it as stable without waiting for another frame.
  const STILL_FOR_MS = 100;  // no longer than the frame wait below may take
  const seenStill = new WeakMap();

  async function isStable(el) {
    const a = rectKey(el.getBoundingClientRect());
    const seen = seenStill.get(el);
    if (seen && seen.key === a && performance.now() - seen.at <= STILL_FOR_MS) return true;
    await frame();
    const b = rectKey(el.getBoundingClientRect());
    if (!el.isConnected || a !== b) return false;
    seenStill.set(el, { key: b, at: performance.now() });
    return true;
  }

  function inViewport(r) {
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  }

  function deepElementFromPoint(x, y) {
    let hit = document.elementFromPoint(x, y);
    while (hit && hit.shadowRoot) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    return hit;
  }

  const contains = (el, node) => {
    for (let n = node; n; n = parentOf(n)) if (n === el) return true;
    return false;
  };

  const describe = (el) => {
    let s = '<' + el.tagName.toLowerCase();
    if (el.id) s += ' id="' + el.id + '"';
    if (el.className && typeof el.className === 'string') s += ' class="' + el.className.slice(0, 60) + '"';
    return s + '>';
  };

  function centre(el) {
    const vw = innerWidth, vh = innerHeight;
    for (const r of el.getClientRects()) {
      const left = Math.max(r.left, 0), top = Math.max(r.top, 0);
      const right = Math.min(r.right, vw), bottom = Math.min(r.bottom, vh);
      if (right - left > 0.5 && bottom - top > 0.5) return { x: (left + right) / 2, y: (top + bottom) / 2 };
    }
    return null;
  }

  function scrollIfNeeded(el) {
    if (!inViewport(el.getBoundingClientRect())) {
      el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    }
  }

  // The values of fn over the queries; the first answer that is not "ok" stands for all.
  function eachValue(qs, fn) {
    const out = [];
    for (const q of qs) {
      const r = fn(q);
      if (r.status !== 'ok') return r;
      out.push(r.value);
    }
    return { status: 'ok', value: out };
  }

  const fail = (message) => ({ status: 'error', message });
  const retry = (message) => ({ status: 'retry', message });

  // ---- the library ----

  return {
    count(q) {
      try {
        return { status: 'ok', value: resolve(q).length };
      } catch (e) {
        if (e instanceof QueryError) return fail(e.message);
        throw e;
      }
    },

    // Several lookups in one round trip: the count of each query, and whether each
    // query's single match is visible (false without a match).
    countEach(qs) { return eachValue(qs, (q) => this.count(q)); },
    visibleEach(qs) { return eachValue(qs, (q) => this.visible(q)); },

    visible(q) {
      const s = single(q);
      if (s.status === 'retry') return { status: 'ok', value: false };
      if (s.status !== 'ok') return s;
      return { status: 'ok', value: isVisible(s.el) };
    },

    read(q, what, arg) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      const el = s.el;
      switch (what) {
        case 'enabled': return { status: 'ok', value: !isDisabled(el) };
        case 'attribute': return { status: 'ok', value: el.getAttribute(arg) };
        case 'inner_text': return { status: 'ok', value: el.innerText };
        case 'input_value':
          if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') {
            return { status: 'ok', value: el.value };
          }
          return fail('not an input, textarea or select element');
        default: return fail('unknown read ' + what);
      }
    },

    // Where to click: waits for nothing itself; says "retry" while a check fails.
    async actionPoint(q, force) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      const el = s.el;
      if (!force) {
        if (!isVisible(el)) return retry('element is not visible');
        if (isDisabled(el)) return retry('element is not enabled');
        if (!(await isStable(el))) return retry('element is not stable');
      }
      scrollIfNeeded(el);
      const pt = centre(el);
      if (!pt) return force ? fail('element is not visible') : retry('element is outside the viewport');
      if (!force) {
        const hit = deepElementFromPoint(pt.x, pt.y);
        if (hit && !contains(el, hit)) {
          // Covered where it stands, often by a fixed header or footer of a scrolling
          // panel: the next attempt looks again with the element in the panel's middle.
          el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
          return retry(describe(hit) + ' would receive the click');
        }
      }
      return { status: 'ok', x: pt.x, y: pt.y };
    },

    async scrollIntoView(q) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      if (!isVisible(s.el)) return retry('element is not visible');
      if (!(await isStable(s.el))) return retry('element is not stable');
      scrollIfNeeded(s.el);
      return { status: 'ok' };
    },

    // Focuses the element for typing. With `forFill`, also checks that it can take text
    // and selects its whole content so that the inserted text replaces it.
    focus(q, forFill) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      const el = s.el;
      if (forFill) {
        if (!isVisible(el)) return retry('element is not visible');
        if (!isEditable(el)) return retry('element is not editable');
        const tag = el.tagName;
        const editable = el.isContentEditable;
        if (!editable && tag !== 'INPUT' && tag !== 'TEXTAREA') {
          return fail('element is not an input, textarea or contenteditable element');
        }
        if (tag === 'INPUT') {
          const type = (el.type || '').toLowerCase();
          if (['checkbox', 'radio', 'file', 'button', 'submit', 'reset', 'image'].includes(type)) {
            return fail('input of type "' + type + '" cannot be filled');
          }
          if (['color', 'date', 'time', 'datetime-local', 'month', 'range', 'week'].includes(type)) {
            return { status: 'ok', direct: true };
          }
        }
        el.focus();
        if (editable) {
          const range = document.createRange();
          range.selectNodeContents(el);
          const sel = getSelection();
          sel.removeAllRanges();
          sel.addRange(range);
        } else {
          el.select();
        }
        return { status: 'ok', direct: false };
      }
      el.focus();
      return { status: 'ok' };
    },

    // For inputs whose value cannot be typed (dates, colours): set it and announce it.
    setValue(q, value) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      s.el.value = value;
      s.el.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      s.el.dispatchEvent(new Event('change', { bubbles: true }));
      return { status: 'ok' };
    },

    // The element itself (as a remote object) for DOM.setFileInputFiles; a <label> stands
    // for its control. A status object when there is none.
    fileInput(q) {
      const s = single(q);
      if (s.status !== 'ok') return s;
      let el = s.el;
      if (el.tagName === 'LABEL' && el.control) el = el.control;
      if (el.tagName !== 'INPUT' || (el.type || '').toLowerCase() !== 'file') {
        return fail('element is not an <input type="file">');
      }
      return el;
    },

    html() {
      const dt = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
      return dt + (document.documentElement ? document.documentElement.outerHTML : '');
    },

    bodyText() {
      return document.body ? document.body.innerText : '';
    },

    url() {
      return location.href;
    },
  };
})()
