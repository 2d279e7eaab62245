// A state fixture whose live site is a FakeLiveSite on the loopback.
#pragma once

#include "support/fake_live_site.hpp"
#include "support/state_fixture.hpp"

namespace lumivex::test {

class FakeSiteFixture : public StateFixture {
protected:
    // Sets the account cookie in memory, as a saved setting would.
    void set_cookie(const std::string& cookie) {
        std::lock_guard lock(state().config_mu);
        state().config.cookie = cookie;
    }

    FakeLiveSite site_;
    ScopedEnv root_{"LUMIVEX_SITE_ROOT", site_.root()};
};

}  // namespace lumivex::test
