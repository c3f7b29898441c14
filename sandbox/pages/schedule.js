// The schedule fields of the two composers.
//   Reel composer: a date field showing "Jul 4, 2026" and a time field showing "10:43 PM"
//   (or "22:43" on a 24-hour account) that takes its digits segment by segment.
//   Post composer: a date input with an mm/dd/yyyy or dd/mm/yyyy placeholder and "hours",
//   "minutes" (and, on a 12-hour account, "meridiem") fields.
window.QVS = (function () {
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const pad = QVC.pad;
  const twelve = function () { return QV.c.clock !== '24h'; };

  // The time the composer proposes: an hour from now, on the next five minutes.
  function proposed() {
    const d = new Date(Date.now() + 3600 * 1000);
    d.setSeconds(0, 0);
    d.setMinutes(d.getMinutes() + (5 - d.getMinutes() % 5) % 5);
    return d;
  }
  // True when `d` is far enough ahead for the site to accept it (minute precision, as the
  // server checks it).
  function farEnough(d) {
    if (!d || isNaN(d.getTime())) return false;
    return QVC.stamp(d) >= QVC.stamp(new Date(Date.now() + QV.c.min_lead_min * 60000));
  }
  function validDate(y, m, day) {
    const d = new Date(y, m, day);
    return d.getFullYear() === y && d.getMonth() === m && d.getDate() === day;
  }
  function hour24(h, mer) { return mer ? (h % 12) + (mer === 'PM' ? 12 : 0) : h; }
  function hourOk(h) { return twelve() ? h >= 1 && h <= 12 : h >= 0 && h <= 23; }

  function reelDateText(d) { return MONTHS[d.getMonth()] + ' ' + d.getDate() + ', ' + d.getFullYear(); }
  function parseReelDate(text) {
    const m = /^\s*([A-Za-z]{3})[A-Za-z]*\.?\s+(\d{1,2}),?\s+(\d{4})\s*$/.exec(text);
    if (!m) return null;
    const mon = MONTHS.findIndex(function (x) { return x.toLowerCase() === m[1].toLowerCase(); });
    if (mon < 0 || !validDate(+m[3], mon, +m[2])) return null;
    return {y: +m[3], m: mon, d: +m[2]};
  }

  // The reel composer's date and time fields; `changed` runs after every change.
  function reelFields(changed) {
    const p = proposed();
    let date = {y: p.getFullYear(), m: p.getMonth(), d: p.getDate()};
    let hh = twelve() ? (p.getHours() % 12 || 12) : p.getHours();
    let mm = p.getMinutes();
    let mer = twelve() ? (p.getHours() >= 12 ? 'PM' : 'AM') : '';
    let seg = 0, buf = '';
    const dateInput = QVC.h('input', {type: 'text', 'aria-label': 'Date', value: reelDateText(p)});
    const timeInput = QVC.h('input', {type: 'text', 'aria-label': 'Time'});
    function showTime() { timeInput.value = pad(hh) + ':' + pad(mm) + (mer ? ' ' + mer : ''); }
    showTime();
    dateInput.addEventListener('input', function () {
      const parsed = parseReelDate(dateInput.value);
      date = parsed;
      dateInput.setAttribute('aria-invalid', parsed ? 'false' : 'true');
      changed();
    });
    dateInput.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && date) { dateInput.value = reelDateText(new Date(date.y, date.m, date.d)); changed(); }
    });
    // The time field moves through its segments by itself: two digits of hour, two of
    // minute, then A or P.
    function key(ch) {
      if (/[0-9]/.test(ch) && seg < 2) {
        buf += ch;
        if (buf.length === 2) {
          if (seg === 0) hh = +buf; else mm = +buf;
          buf = '';
          seg++;
        }
      } else if (/[aApP]/.test(ch) && mer) {
        mer = ch.toUpperCase() === 'P' ? 'PM' : 'AM';
        seg = 3;
      }
      showTime();
      changed();
    }
    function restart() { seg = 0; buf = ''; }
    timeInput.addEventListener('focus', restart);
    timeInput.addEventListener('mousedown', restart);
    timeInput.addEventListener('keydown', function (e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key.length === 1) { e.preventDefault(); key(e.key); }
      else if (e.key === 'Backspace' || e.key === 'Delete') { e.preventDefault(); restart(); }
    });
    timeInput.addEventListener('beforeinput', function (e) {
      e.preventDefault();
      if (e.data) for (const ch of e.data) key(ch);
    });
    function value() {
      if (!date || !hourOk(hh) || mm > 59) return null;
      return new Date(date.y, date.m, date.d, hour24(hh, mer), mm);
    }
    return {date: dateInput, time: timeInput, value: value};
  }

  // The post composer's date input and hour, minute and meridiem fields.
  function postFields(changed) {
    const p = proposed();
    const dmy = QV.c.date_order === 'dmy';
    const dateText = function (d) {
      const a = pad(d.getMonth() + 1), b = pad(d.getDate());
      return (dmy ? b + '/' + a : a + '/' + b) + '/' + d.getFullYear();
    };
    const date = QVC.h('input', {type: 'text', placeholder: dmy ? 'dd/mm/yyyy' : 'mm/dd/yyyy',
                                 'aria-label': 'Date', value: dateText(p)});
    const hours = QVC.h('input', {type: 'text', inputmode: 'numeric', 'aria-label': 'hours',
                                  value: String(twelve() ? (p.getHours() % 12 || 12) : p.getHours())});
    const minutes = QVC.h('input', {type: 'text', inputmode: 'numeric', 'aria-label': 'minutes',
                                    value: pad(p.getMinutes())});
    const meridiem = twelve() ? QVC.h('input', {type: 'text', 'aria-label': 'meridiem',
                                               value: p.getHours() >= 12 ? 'PM' : 'AM'}) : null;
    [date, hours, minutes, meridiem].forEach(function (f) { if (f) f.addEventListener('input', changed); });
    function value() {
      const m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})\s*$/.exec(date.value);
      if (!m) return null;
      const day = dmy ? +m[1] : +m[2], mon = (dmy ? +m[2] : +m[1]) - 1, y = +m[3];
      if (!validDate(y, mon, day)) return null;
      if (!/^\s*\d{1,2}\s*$/.test(hours.value) || !/^\s*\d{1,2}\s*$/.test(minutes.value)) return null;
      const h = +hours.value, mi = +minutes.value;
      let mer = '';
      if (meridiem) {
        mer = meridiem.value.trim().toUpperCase();
        if (mer !== 'AM' && mer !== 'PM') return null;
      }
      if (!hourOk(h) || mi > 59) return null;
      return new Date(y, mon, day, hour24(h, mer), mi);
    }
    const row = QVC.h('div', {class: 'schedule-fields'}, date, hours, QVC.h('span', {text: ':'}), minutes, meridiem);
    return {element: row, value: value};
  }

  // Long form for the confirmation texts: "Jul 4, 2026 at 10:43 PM" (or "at 22:43").
  function spoken(d) {
    const t = twelve() ? pad(d.getHours() % 12 || 12) + ':' + pad(d.getMinutes()) + (d.getHours() >= 12 ? ' PM' : ' AM')
                       : pad(d.getHours()) + ':' + pad(d.getMinutes());
    return reelDateText(d) + ' at ' + t;
  }

  return {reelFields: reelFields, postFields: postFields, farEnough: farEnough, spoken: spoken};
})();
