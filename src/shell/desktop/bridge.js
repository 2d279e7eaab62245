// The page's side of the bridge, run before the page's own scripts: window.__LUMIVEX__ (invoke,
// transformCallback, unregisterCallback), the delivery of native events, and alert/confirm through
// the program's message dialog. It speaks over WebKit's script message channel or WebView2's web
// messages, whichever the page has; in a product-scan page on WebKit it talks to the window's
// relay instead.
(function () {
    'use strict';
    if (window.__LUMIVEX__) return;
    // The live site's root address, given by the shell ahead of this script.
    var siteRoot = typeof window.__lumivexSiteRoot === 'string' ? window.__lumivexSiteRoot : undefined;
    delete window.__lumivexSiteRoot;
    var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
    var webview = !channel && window.chrome && window.chrome.webview;
    var dispatch = EventTarget.prototype.dispatchEvent;
    // Taken now, before any page script could replace them.
    var post = channel ? channel.postMessage.bind(channel) : webview ? messaged(webview) : relayed();

    // WebView2: each call {n, cmd, args} as a text, answered by a message {n, ok|err}; events come
    // as messages {event, listeners, payload}.
    function messaged(wv) {
        var send = wv.postMessage.bind(wv);
        var waiting = new Map();
        var next = 1;
        wv.addEventListener('message', function (e) {
            var m = e.data;
            if (!m || typeof m !== 'object') return;
            if (typeof m.event === 'string') {
                if (Array.isArray(m.listeners)) deliver(m.event, m.listeners, m.payload);
                return;
            }
            var w = waiting.get(m.n);
            if (!w) return;
            waiting.delete(m.n);
            w(JSON.stringify(m));
        });
        return function (body) {
            return new Promise(function (resolve) {
                var n = next++;
                waiting.set(n, resolve);
                send('{"n":' + n + ',' + body.slice(1));
            });
        };
    }

    // Without the channel (a product-scan page) calls go through the relay of the window's top
    // frame, by events on the document.
    function relayed() {
        var waiting = new Map();
        var next = 1;
        document.addEventListener('lumivex-answer', function (e) {
            var a;
            try {
                a = JSON.parse(e.detail);
            } catch (err) {
                return;
            }
            var w = a && waiting.get(a.n);
            if (!w) return;
            waiting.delete(a.n);
            if (a.ok) w.resolve(a.text); else w.reject(a.text);
        });
        return function (body) {
            return new Promise(function (resolve, reject) {
                var n = next++;
                waiting.set(n, { resolve: resolve, reject: reject });
                dispatch.call(document, new CustomEvent('lumivex-call', { detail: JSON.stringify({ n: n, body: body }) }));
            });
        };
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
        return post(body).then(unpack, function (e) {
            return unpack(errorText(e));
        });
    }

    // The program's answer, {"ok": value} or {"err": text}, comes as a text (WebKit's reply's error
    // text, or WebView2's answer message written out); any other text is the channel's own failure
    // and stands as the error.
    function unpack(text) {
        var answer;
        try {
            answer = JSON.parse(text);
        } catch (e) {
            throw errorText(text);
        }
        var has = function (key) {
            return answer !== null && typeof answer === 'object' && Object.prototype.hasOwnProperty.call(answer, key);
        };
        if (has('ok')) return answer.ok;
        if (has('err')) throw answer.err;
        throw errorText(text);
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

    // Called by the native side: one event to the listeners [[callback id, event id], ...].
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
            __deliver: deliver,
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
