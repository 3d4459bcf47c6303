// The page's side of the web host (hosts/web/web_host.cpp): waiting, keys and the canvas. The page
// script (quelmo-page.js) provides Module.quelmoPage before the program starts.
mergeInto(LibraryManager.library, {
  quelmo_web_wait__deps: ['$Asyncify'],
  quelmo_web_wait: function(ms, wakeOnKey) {
    return Asyncify.handleSleep(function(wakeUp) {
      var page = Module['quelmoPage'];
      var timer = 0;
      var waiter = {
        wakeOnKey: wakeOnKey !== 0,
        finish: function() {
          if (page.waiter !== waiter) return;
          page.waiter = null;
          clearTimeout(timer);
          wakeUp();
        },
      };
      page.waiter = waiter;
      page.waited(waiter.wakeOnKey);
      // Whole milliseconds, rounded up: the browser truncates a fraction, and a timer that
      // wakes just before the deadline costs a second one of at least 1 ms (often 4).
      timer = setTimeout(waiter.finish, Math.ceil(ms));
    });
  },
  // A message to the page's own channel: a task that runs as soon as the browser has handled
  // what waits (a timer of 0 ms waits at least 4 ms once timers nest).
  quelmo_web_yield__deps: ['$Asyncify'],
  quelmo_web_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['quelmoPage'].yielded();
      var channel = new MessageChannel();
      channel.port1.onmessage = function() {
        channel.port1.close();
        wakeUp();
      };
      channel.port2.postMessage(null);
    });
  },
  quelmo_web_next_key: function() {
    var keys = Module['quelmoPage'].keys;
    return keys.length > 0 ? keys.shift() : -1;
  },
  quelmo_web_stop_requested: function() {
    return Module['quelmoPage'].stopRequested ? 1 : 0;
  },
  quelmo_web_present: function(rgba, width, height, left, top, right, bottom, picture, delayMs,
                               late) {
    Module['quelmoPage'].present(HEAPU8.buffer, rgba, width, height, left, top, right, bottom,
                                 picture, delayMs, late !== 0);
  },
  quelmo_web_present_layer: function(rgba, width, height, x, y, scale, left, top, right, bottom) {
    Module['quelmoPage'].presentLayer(HEAPU8.buffer, rgba, width, height, x, y, scale, left, top,
                                      right, bottom);
  },
  quelmo_web_resize: function(width, height, tallPixels) {
    Module['quelmoPage'].resize(width, height, tallPixels !== 0);
  },
  quelmo_web_graphics_shown: function(shown) {
    Module['quelmoPage'].graphicsShown(shown !== 0);
  },
});
