// The product-scan window's channel to the program, run in a script world of its own in the top
// frame only: the pages and frames of the window cannot reach the channel, only ask this relay
// through the top document's events. A frame of another site has another document, so nothing it
// sends reaches the program.
(function () {
    'use strict';
    var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
    if (!channel) return;
    var post = channel.postMessage.bind(channel);
    document.addEventListener('lumivex-call', function (e) {
        var call;
        try {
            call = JSON.parse(e.detail);
        } catch (err) {
            return;
        }
        if (!call || typeof call.n !== 'number' || typeof call.body !== 'string') return;
        function answer(ok, text) {
            document.dispatchEvent(new CustomEvent('lumivex-answer', {
                detail: JSON.stringify({ n: call.n, ok: ok, text: text }),
            }));
        }
        post(call.body).then(function (reply) { answer(true, String(reply)); }, function (err) {
            answer(false, err && typeof err.message === 'string' ? err.message : String(err));
        });
    });
})();
