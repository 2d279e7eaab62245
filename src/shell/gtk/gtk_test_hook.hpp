// The test hook's requests on the GTK shell's windows (the protocol: shell/desktop/test_hook.hpp).
#pragma once

#include <memory>

#include "shell/desktop/test_hook.hpp"

namespace lumivex {

struct GtkShellCore;

class GtkTestHook : public TestHook {
public:
    // The hook when LUMIVEX_TEST_HOOK is "1", else null. Starts reading standard input.
    static std::unique_ptr<GtkTestHook> from_env(GtkShellCore& core);
    explicit GtkTestHook(GtkShellCore& core) : core_(core) {}

    // A snapshot's answer comes from WebKit's callback.
    using TestHook::answer;

protected:
    bool handle_request(const Json& req, const Json& id) override;
    std::vector<std::string> labels() override;
    bool user_close(const std::string& label) override;
    Status build_from_task(const WindowSpec& spec) override;
    Status eval_from_task(std::string_view label, std::string_view script) override;

private:
    GtkShellCore& core_;
};

}  // namespace lumivex
