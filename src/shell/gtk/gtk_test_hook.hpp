// The test hook's requests on the GTK shell's windows (the protocol: shell/desktop/test_hook.hpp).
#pragma once

#include <memory>

#include "shell/desktop/test_hook.hpp"

namespace lumivex {

struct GtkShellCore;

class GtkTestHook : public CoreTestHook<GtkShellCore> {
public:
    // The hook when LUMIVEX_TEST_HOOK is "1", else null. Starts reading standard input.
    static std::unique_ptr<GtkTestHook> from_env(GtkShellCore& core);
    explicit GtkTestHook(GtkShellCore& core) : CoreTestHook(core) {}

    // A snapshot's answer comes from WebKit's callback.
    using TestHook::answer;

protected:
    bool handle_request(const Json& req, const Json& id) override;
};

}  // namespace lumivex
