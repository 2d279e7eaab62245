// All the core knows of the desktop shell: sending events to the pages. Window work (labels,
// scripts, cookies, dialogs, exit control) joins this interface with the desktop backend.
#pragma once

#include <string_view>

namespace lumivex {

class Shell {
public:
    virtual ~Shell() = default;

    // Delivers an event with its JSON payload to every open page and native listener. Returns
    // false when it could not be sent; callers ignore that and go on. Never blocks on a page.
    virtual bool emit(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace lumivex
