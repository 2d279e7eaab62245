// The page's side of the bridge, run before the page's own scripts: window.__LUMIVEX__ (invoke,
// transformCallback, unregisterCallback), the delivery of native events, and alert/confirm through
// the program's message dialog. Each call goes out as a text {n, cmd, args} and is settled by the
// answer {n, ok|err} of its own number; events come as {event, listeners, payload}. On WebView2
// both travel as its web messages; on WebKit the calls go by the script message channel (from a
// product-scan page, through the relay of the window's top frame, by events on the document), and
// the program hands its messages to the page as "lumivex-message" events on the document.
(function () {
    'use strict';
    if (window.__LUMIVEX__) return;
    // The live site's root address, given by the shell ahead of this script.
    var siteRoot = typeof window.__lumivexSiteRoot === 'string' ? window.__lumivexSiteRoot : undefined;
    delete window.__lumivexSiteRoot;
    var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
    var webview = !channel && window.chrome && window.chrome.webview;
    var dispatch = EventTarget.prototype.dispatchEvent;
    var has = Object.prototype.hasOwnProperty;
    var waiting = new Map();
    var next = 1;

    // Taken now, before any page script could replace them.
    var send;
    if (webview) {
        send = webview.postMessage.bind(webview);
        webview.addEventListener('message', function (e) { received(e.data); });
    } else {
        send = channel ? channel.postMessage.bind(channel) : function (text) {
            dispatch.call(document, new CustomEvent('lumivex-call', { detail: text }));
        };
        EventTarget.prototype.addEventListener.call(document, 'lumivex-message', function (e) {
            if (typeof e.detail !== 'string') return;
            var m;
            try {
                m = JSON.parse(e.detail);
            } catch (err) {
                return;
            }
            received(m);
        });
    }

    function received(m) {
        if (!m || typeof m !== 'object') return;
        if (typeof m.event === 'string') {
            if (Array.isArray(m.listeners)) deliver(m.event, m.listeners, m.payload);
            return;
        }
        var settle = waiting.get(m.n);
        if (!settle) return;
        waiting.delete(m.n);
        settle(m);
    }

    function errorText(e) {
        if (typeof e === 'string') return e;
        if (e && typeof e.message === 'string') return e.message;
        return String(e);
    }

    function invoke(cmd, args) {
        var body;
        try {
            body = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
        } catch (e) {
            return Promise.reject(errorText(e));
        }
        return new Promise(function (resolve, reject) {
            var n = next++;
            // The program's answer: {"ok": value} or {"err": text}; anything else stands as the error.
            waiting.set(n, function (m) {
                if (has.call(m, 'ok')) resolve(m.ok);
                else if (has.call(m, 'err')) reject(m.err);
                else reject(JSON.stringify(m));
            });
            try {
                send('{"n":' + n + ',' + body.slice(1));
            } catch (e) {
                waiting.delete(n);
                reject(errorText(e));
            }
        });
    }

    var callbacks = new Map();
    var nextCallback = 1;

    function transformCallback(fn, once) {
        var id = nextCallback++;
        callbacks.set(id, { fn: fn, once: !!once });
        return id;
    }

    function unregisterCallback(id) {
        callbacks.delete(id);
    }

    // One event to the listeners [[callback id, event id], ...].
    function deliver(event, listeners, payload) {
        for (var i = 0; i < listeners.length; i++) {
            var entry = callbacks.get(listeners[i][0]);
            if (!entry) continue;
            if (entry.once) callbacks.delete(listeners[i][0]);
            try {
                entry.fn({ event: event, id: listeners[i][1], payload: payload });
            } catch (e) {
                setTimeout(function () { throw e; });
            }
        }
    }

    Object.defineProperty(window, '__LUMIVEX__', {
        value: Object.freeze({
            invoke: invoke,
            transformCallback: transformCallback,
            unregisterCallback: unregisterCallback,
            siteRoot: siteRoot,
        }),
        writable: false,
        configurable: false,
        enumerable: false,
    });

    function text(value) {
        return value === undefined ? '' : String(value);
    }

    window.alert = function (message) {
        invoke('plugin:dialog|message', { message: text(message) }).catch(function () {});
    };
    window.confirm = function (message) {
        return invoke('plugin:dialog|message', { message: text(message), buttons: 'OkCancel' }).then(
            function (answer) { return answer === 'Ok'; },
            function () { return false; });
    };
})();
