// The viewer page: waits for the title to come on air, plays it with the player that fits
// the browser (HTTP-FLV through MSE, HLS where Safari plays it natively or hls.js otherwise)
// and starts over by itself when the broadcaster reconnects.
(function () {
  'use strict';
  var script = document.currentScript;
  var d = script.dataset;
  var video = document.getElementById('video');
  var statusLine = document.getElementById('status');
  var soundButton = document.getElementById('sound');
  var texts = {
    waiting: '配信開始をお待ちください。配信が始まると自動で再生します。',
    playing: 'ライブ配信中',
    resumed: '配信が中断しました。再開をお待ちください。',
    unknown: 'この配信の映像形式はブラウザでは再生できません。',
    expired: '視聴期限が過ぎました。新しいリンクを配信者にお尋ねください。',
    unsupported: 'このブラウザでは再生できません。',
  };
  var player = null;  // {kind, stop()}
  var wasPlaying = false;
  var query = new URLSearchParams(location.search);
  var wanted = query.get('player');  // "flv" or "hls": a choice for testing and comparison

  function show(key) {
    statusLine.textContent = texts[key];
    statusLine.dataset.state = key;
  }

  function withToken(url) { return url + (url.indexOf('?') < 0 ? '?' : '&') + 't=' + encodeURIComponent(d.token); }

  function mse() { return !!(window.MediaSource || window.ManagedMediaSource); }

  function startPlaying() {
    var p = video.play();
    if (p && p.catch) {
      p.catch(function () {
        // A browser that allows no sound before a tap still plays without it.
        video.muted = true;
        soundButton.hidden = false;
        video.play().catch(function () {});
      });
    }
  }

  function stop() {
    if (player) player.stop();
    player = null;
  }

  function playFlv(info) {
    var p = mpegts.createPlayer(
      {type: 'flv', isLive: true, url: withToken(d.flv), hasAudio: info.audio, hasVideo: true},
      {enableStashBuffer: false, liveBufferLatencyChasing: true, liveBufferLatencyMaxLatency: 0.9,
       liveBufferLatencyMinRemain: 0.2, lazyLoad: false, autoCleanupSourceBuffer: true});
    p.attachMediaElement(video);
    var ended = function () { if (player && player.engine === p) stop(); };
    p.on(mpegts.Events.ERROR, ended);
    p.on(mpegts.Events.LOADING_COMPLETE, ended);
    p.load();
    startPlaying();
    return {kind: 'flv', engine: p, audio: info.audio,
            stop: function () { p.pause(); p.unload(); p.detachMediaElement(); p.destroy(); }};
  }

  function playNativeHls() {
    video.src = withToken(d.hls);
    startPlaying();
    var failed = function () { if (player && player.kind === 'native-hls') stop(); };
    video.addEventListener('error', failed, {once: true});
    return {kind: 'native-hls', stop: function () { video.removeAttribute('src'); video.load(); }};
  }

  function playHlsJs() {
    var h = new Hls({lowLatencyMode: true, liveSyncDuration: 1.5, liveMaxLatencyDuration: 4,
                     maxLiveSyncPlaybackRate: 1.5, backBufferLength: 10,
                     xhrSetup: function () {}});
    h.on(Hls.Events.ERROR, function (event, data) { if (data.fatal && player && player.engine === h) stop(); });
    h.loadSource(withToken(d.hls));
    h.attachMedia(video);
    startPlaying();
    return {kind: 'hls.js', engine: h, stop: function () { h.destroy(); }};
  }

  function loadScript(src, then) {
    var s = document.createElement('script');
    s.src = src;
    s.onload = then;
    document.head.appendChild(s);
  }

  function start(info) {
    var nativeHls = video.canPlayType('application/vnd.apple.mpegurl') !== '';
    if (wanted !== 'hls' && mse() && window.mpegts && mpegts.isSupported()) {
      player = playFlv(info);
    } else if (nativeHls && !(wanted === 'hls' && mse())) {
      player = playNativeHls();
    } else if (mse()) {
      player = {kind: 'loading', stop: function () {}};
      loadScript(d.hlsjs, function () {
        if (player && player.kind === 'loading') player = Hls.isSupported() ? playHlsJs() : null;
      });
    } else {
      show('unsupported');
      return;
    }
    show('playing');
    wasPlaying = true;
  }

  function poll() {
    fetch(withToken(d.status), {cache: 'no-store'}).then(function (r) {
      if (r.status === 403) {
        stop();
        show('expired');
        return null;  // no more polls: the link is over
      }
      return r.ok ? r.json() : {};
    }).then(function (info) {
      if (info === null) return;
      if (!info.on_air) {
        if (player) stop();
        show(wasPlaying ? 'resumed' : 'waiting');
      } else if (info.video !== 'h264' && info.video !== 'spark') {
        stop();
        show(info.video === 'none' ? 'waiting' : 'unknown');
      } else if (!player) {
        start(info);
      } else if (player.kind === 'flv' && !player.audio && info.audio) {
        // Made before the stream's first sound: a player without a sound track stays silent.
        stop();
        start(info);
      }
      setTimeout(poll, 1000);
    }, function () { setTimeout(poll, 1000); });
  }

  soundButton.addEventListener('click', function () {
    video.muted = false;
    soundButton.hidden = true;
    video.play().catch(function () {});
  });
  var expiry = new Date(Number(d.expiry) * 1000);
  document.getElementById('expiry').textContent =
      expiry.toLocaleString('ja-JP', {dateStyle: 'medium', timeStyle: 'short'}) + ' まで';
  show('waiting');
  if (d.onAir === 'true' && (d.video === 'h264' || d.video === 'spark')) {
    // On air as the page was made: play at once, the polls follow.
    start({audio: d.audio === 'true'});
    setTimeout(poll, 1000);
  } else {
    poll();
  }
})();
