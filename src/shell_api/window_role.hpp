// What a window is to the program, and who a call from its page comes from. A shell decides from
// the role what goes into a window's page; the command table decides from the caller what that
// page may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumivex {

struct WindowRole {
    enum class Kind {
        Login,        // a page on the web (the account login): no bridge, no command
        MainPage,     // the program's own page: every command
        ProductScan,  // a room's page on the live site, hidden: report_product alone, for its room
    };
    Kind kind = Kind::Login;
    std::string room;  // a product scan's room (web id)

    static WindowRole main_page() { return {Kind::MainPage, {}}; }
    static WindowRole login() { return {Kind::Login, {}}; }
    static WindowRole product_scan(std::string room) { return {Kind::ProductScan, std::move(room)}; }

    bool operator==(const WindowRole&) const = default;
};

// Who a call comes from, as the shell names it from the window that sent it and the page that
// window really shows, never from anything the page sends: the window's role while its page is the
// one the role stands for (the program's own page in the main window, the live site itself in a
// product-scan window), else nobody.
struct Caller {
    std::optional<WindowRole> role;  // none: the page speaks for nobody
    std::string window;              // the label of its window; empty for the headless input

    static Caller nobody(std::string window = {}) { return {std::nullopt, std::move(window)}; }
    static Caller main_page(std::string window = {}) { return {WindowRole::main_page(), std::move(window)}; }
    static Caller product_scan(std::string room, std::string window) {
        return {WindowRole::product_scan(std::move(room)), std::move(window)};
    }

    bool is_main_page() const { return role && role->kind == WindowRole::Kind::MainPage; }
    // The room a product-scan page speaks for; none for every other caller.
    std::optional<std::string_view> scan_room() const {
        if (!role || role->kind != WindowRole::Kind::ProductScan) return std::nullopt;
        return std::string_view(role->room);
    }

    bool operator==(const Caller&) const = default;
};

}  // namespace lumivex
