// Chooses what the composer address shows first (the "post_landing" and "reel_landing"
// switches, or the "open" parameter of the launchers): a launcher, a composer, or a page
// that never finishes loading.
(function () {
  const h = QVC.h;
  const app = document.getElementById('app');
  const home = document.getElementById('home-link');
  if (home) home.href = QV.home_url;

  function button(label, run) { return h('button', {type: 'button', class: 'primary', text: label, onclick: run}); }
  function launcher(buttons) {
    app.innerHTML = '';
    app.appendChild(h('main', {class: 'biz-main'},
      h('h1', {text: 'What would you like to create?'}),
      h('p', {class: 'muted', text: 'For ' + QV.page_name}),
      h('div', {class: 'launchers'}, ...buttons)));
  }
  const modes = {
    launcher: function () {
      launcher([button('Create post', function () { QVP.openPost(app); }),
                button('Create story', function () { QVP.openStory(app); }),
                button('Create reel', function () { location.href = QV.reel_url; })]);
    },
    reel_launcher: function () { launcher([button('Create reel', function () { QVR.open(app, {}); })]); },
    post: function () { QVP.openPost(app); },
    story: function () { QVP.openStory(app); },
    reel: function () { QVR.open(app, {}); },
    blank: function () { app.appendChild(h('p', {class: 'muted', text: 'Loading\u2026'})); },
  };
  (modes[QV.mode] || modes.blank)();
})();
