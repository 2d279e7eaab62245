// The test hook's requests on the Windows shell's windows (the protocol: shell/desktop/test_hook.hpp):
// "build" and "info" besides the protocol's own. Scripts in pages ("eval") need the runtime, which
// the tests' stand-in does not run: they are answered with an error.
#pragma once

#include <memory>

#include "shell/desktop/test_hook.hpp"

namespace lumivex {

struct WebView2Core;

class WebView2TestHook : public CoreTestHook<WebView2Core> {
public:
    // The hook when LUMIVEX_TEST_HOOK is "1", else null. Starts reading standard input.
    static std::unique_ptr<WebView2TestHook> from_env(WebView2Core& core);
    explicit WebView2TestHook(WebView2Core& core) : CoreTestHook(core) {}

protected:
    bool handle_request(const Json& req, const Json& id) override;
};

}  // namespace lumivex
