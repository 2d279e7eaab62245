#include "lib/desktop_run.hpp"

#include <cstdio>

#include "douyin/site.hpp"
#include "lib/app.hpp"
#include "lib/identity.hpp"
#include "lib/program_hooks.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/webview2/webview2_shell.hpp"
#include "state/paths.hpp"

namespace lumivex {

void run() {
    set_time_scale_from_env();
    AppContext context{std::string(kProductName), kBundleId, &embedded::page_files, &embedded::icon_files,
                       live_site().root};
    // Without the runtime the user has been told where to get it; nothing else has happened.
    auto shell = WebView2Shell::create(std::move(context));
    if (!shell) {
        std::fprintf(stderr, "lumivex: %s\n", shell.error().c_str());
        end_process(1);
    }
    // Both live until the process ends (end_process).
    auto* runtime = new Runtime;
    auto* app = new App(*shell, *runtime);
    end_process((*shell)->run(program_hooks(*app)));
}

}  // namespace lumivex
