// Judging a cookie text: does it look like a logged-in account?
#pragma once

#include <string>
#include <string_view>

#include "json/json_doc.hpp"

namespace lumivex {

struct LoginJudgement {
    bool logged = false;
    std::string message;
};

// Logged in when any account marker appears anywhere (case ignored); else imported but not
// logged in when the text is not blank; else the guest state.
LoginJudgement login_state_text(std::string_view cookie);

// The LoginState answer {length, logged, message, savedAt} (sorted keys) for a cookie text.
std::string login_state_json(std::string_view cookie, std::string_view saved_at);
// The same as an object, for answers that add keys to it.
Json login_state_object(std::string_view cookie, std::string_view saved_at);

}  // namespace lumivex
