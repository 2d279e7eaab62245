// Watches a live room page for the product being presented and reports it through the page
// bridge (when the page has one) and through the address fragment "#dy=". Runs at document start;
// nothing here may ever disturb the page, so every hook swallows its own errors.
(function() {
'use strict';
if (window.__dyAgent) return;
window.__dyAgent = true;

// The program puts the room id in place of the double-quoted placeholder as a JSON string literal.
// clang-format off
var RID = "__RID__";
// clang-format on
var MAX_RAW = 40000;
var BUY_TEXTS = ['去购买', '立即购买', '马上抢', '抢购', '去抢购', '讲解中', '正在讲解', '查看商品'];

var current = null;  // {id, title, raw}; only ever replaced by a newer find
var lastSent = '__init__';

function noop() {}

function isObject(v) { return v !== null && typeof v === 'object'; }

function text(v) { return v === undefined || v === null ? '' : String(v); }

function firstText(values) {
    for (var i = 0; i < values.length; i++) {
        var t = text(values[i]);
        if (t !== '') return t;
    }
    return '';
}

function pickId(o) { return firstText([o.product_id, o.promotion_id, o.productId, o.id]); }

function pickTitle(o) {
    var p = isObject(o.product) ? o.product : {};
    return firstText([o.title, o.name, o.product_name, o.productName, o.title_str, p.title, p.name]);
}

// The first MAX_RAW code units, without leaving half of a surrogate pair at the end: a lone
// surrogate cannot be percent-encoded and is refused by a strict JSON reader.
function capRaw(s) {
    if (s.length <= MAX_RAW) return s;
    var end = MAX_RAW;
    var last = s.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
    return s.slice(0, end);
}

function norm(o) {
    if (!isObject(o)) return null;
    var id = pickId(o);
    var title = pickTitle(o);
    if (id === '' && title === '') return null;
    if (id !== '' && id.length < 6) return null;
    var raw = '';
    try {
        var s = JSON.stringify(o);
        if (typeof s === 'string') raw = s;
    } catch (e) {
    }
    return {id: id, title: title, raw: capRaw(raw)};
}

function walk(o, depth, found) {
    if (!o || depth > 8) return;
    if (Array.isArray(o)) {
        for (var i = 0; i < o.length; i++) walk(o[i], depth + 1, found);
        return;
    }
    if (!isObject(o)) return;
    var p = norm(o);
    if (p && p.id && p.title) found.push(p);
    var keys = Object.keys(o);
    for (var k = 0; k < keys.length; k++) {
        var v = o[keys[k]];
        if (isObject(v)) walk(v, depth + 1, found);
    }
}

function pickJson(j) {
    try {
        var d = isObject(j) && isObject(j.data) ? j.data : {};
        var dd = isObject(d.data) ? d.data : {};
        var candidate = null;
        var candidates = [
            j.top_promotion, j.topPromotion, d.top_promotion, d.topPromotion, dd.top_promotion,
            dd.topPromotion
        ];
        for (var i = 0; i < candidates.length && !candidate; i++) candidate = candidates[i] || null;
        var top = norm(candidate);
        if (top && (top.id || top.title)) {
            current = top;
            return;
        }
        var found = [];
        walk(j, 0, found);
        if (!found.length) return;
        var best = found[0];
        for (var n = 1; n < found.length; n++) {
            if (found[n].raw.length > best.raw.length) best = found[n];
        }
        current = best;
    } catch (e) {
    }
}

function tryText(t) {
    try {
        if (typeof t !== 'string' || (t.charAt(0) !== '{' && t.charAt(0) !== '[')) return;
        pickJson(JSON.parse(t));
    } catch (e) {
    }
}

function interesting(url) {
    try {
        return /promotion|product|cart|auction|explain|ecom/i.test(text(url));
    } catch (e) {
        return false;
    }
}

// fetch: the page gets the very promise the browser gave; a clone of interesting answers is
// read on the side.
try {
    var pageFetch = window.fetch;
    if (typeof pageFetch === 'function') {
        window.fetch = function(input) {
            var pending = pageFetch.apply(this, arguments);
            try {
                var url = typeof input === 'string' ? input : input && input.url;
                if (interesting(url) && pending && typeof pending.then === 'function') {
                    pending.then(function(response) {
                        try {
                            response.clone().text().then(tryText, noop);
                        } catch (e) {
                        }
                    }, noop);
                }
            } catch (e) {
            }
            return pending;
        };
    }
} catch (e) {
}

// XMLHttpRequest: open remembers the address, send listens for the load once per request
// object (a reused object reads its latest address).
try {
    var proto = window.XMLHttpRequest && window.XMLHttpRequest.prototype;
    if (proto) {
        var pageOpen = proto.open;
        var pageSend = proto.send;
        var listening = typeof WeakSet === 'function' ? new WeakSet() : null;
        var onLoad = function() {
            try {
                if (!interesting(this.__dyUrl)) return;
                var type = this.responseType;
                if (type === 'arraybuffer' || type === 'blob') return;
                tryText(this.responseText);
            } catch (e) {
            }
        };
        proto.open = function(method, url) {
            try {
                this.__dyUrl = url;
            } catch (e) {
            }
            return pageOpen.apply(this, arguments);
        };
        proto.send = function() {
            try {
                if (!listening || !listening.has(this)) {
                    if (listening) listening.add(this);
                    this.addEventListener('load', onLoad);
                }
            } catch (e) {
            }
            return pageSend.apply(this, arguments);
        };
    }
} catch (e) {
}

function visibleText(el) { return text(el.innerText).replace(/\s+/g, ' ').trim(); }

function domId(el) {
    var link = el.querySelector('a[href*="id="]');
    if (link) {
        var m = /id=(\d{8,})/.exec(text(link.getAttribute('href')));
        if (m) return m[1];
    }
    var tagged = el.querySelector('[data-id],[data-product-id]');
    if (tagged) return text(tagged.getAttribute('data-id') || tagged.getAttribute('data-product-id'));
    return '';
}

// The fallback: a product card found from its buy or "presenting" label.
function scanDom() {
    var els = document.querySelectorAll('div,span,a,button');
    for (var i = 0; i < els.length; i++) {
        if (BUY_TEXTS.indexOf(text(els[i].textContent).trim()) < 0) continue;
        var node = els[i];
        for (var level = 0; level < 7 && node; level++, node = node.parentElement) {
            var t = visibleText(node);
            if (t.length > 3 && t.length < 160) {
                var title = t.slice(0, 80);
                var id = domId(node);
                current = {id: id, title: title, raw: JSON.stringify({id: id, title: title, from: 'dom'})};
                return;
            }
        }
    }
}

function emit() {
    var p = current || {id: '', title: '', raw: ''};
    var payload = JSON.stringify({rid: RID, id: p.id, title: p.title, raw: p.raw});
    if (payload === lastSent) return;
    lastSent = payload;
    try {
        var bridge = window.__LUMIVEX__;
        if (bridge && typeof bridge.invoke === 'function') {
            var answer = bridge.invoke('report_product', {payload: payload});
            if (answer && typeof answer.then === 'function') answer.then(noop, noop);
        }
    } catch (e) {
    }
    try {
        var fragment = JSON.stringify({id: p.id, title: p.title, raw: p.raw});
        location.hash = 'dy=' + encodeURIComponent(fragment);
    } catch (e) {
    }
}

window.__dyScan = function() {
    try {
        if (!current) scanDom();
    } catch (e) {
    }
    try {
        emit();
    } catch (e) {
    }
};
})();
