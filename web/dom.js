// Small DOM helpers. Text from outside (names, captions, log lines, reasons) only ever goes
// in as text nodes or attribute values: the window holds the Api, so markup in a page name
// must never become script.

// el('button', {class: 'x', dataset: {act: 'save'}, onclick: fn}, 'Save', child, ...)
// Attributes: `class`, `dataset` (an object), `on<event>` (a listener), booleans (`hidden`,
// `disabled`, `checked`: set when true), anything else as an attribute value. Children:
// nodes, strings (as text), numbers, arrays of those; null/undefined/false are skipped.
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key === 'value') node.value = value;
    else if (key === 'checked' || key === 'disabled' || key === 'hidden' || key === 'selected') node[key] = true;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(node, child);
    else node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export const $ = (id) => document.getElementById(id);

// Text of a number with its noun: plural('page', 3) -> "3 pages".
export const plural = (noun, n) => `${n} ${noun}${n === 1 ? '' : 's'}`;
