// The product-scan window's channel to the program, run in a script world of its own in the top
// frame only: the pages and frames of the window cannot reach the channel, only ask this relay
// through the top document's events. A frame of another site has another document, so nothing it
// sends reaches the program. The answers come to the page itself, as on every page of the program.
(function () {
    'use strict';
    var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivex;
    if (!channel) return;
    var post = channel.postMessage.bind(channel);
    document.addEventListener('lumivex-call', function (e) {
        if (typeof e.detail === 'string') post(e.detail);
    });
})();
