#include "state/monitor_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "state/state_texts.hpp"
#include "util/text.hpp"

namespace lumivex {

namespace {

auto find_entry(std::vector<Monitor>& list, std::string_view id) {
    return std::find_if(list.begin(), list.end(), [&](const Monitor& m) { return m.id == id; });
}

}  // namespace

void MonitorList::load() {
    file_.remove_stale_temporaries();
    const auto text = file_.load();
    if (!text) return;
    auto read =
        is_valid_utf8(*text) ? parse_monitors_text(*text) : Result<std::vector<Monitor>>(err("not UTF-8"));
    if (!read) {
        file_.mark_rejected();
        return;
    }
    std::lock_guard lock(mu_);
    list_ = std::move(*read);
    on_disk_ = changes_;
}

std::vector<Monitor> MonitorList::snapshot() const {
    std::lock_guard lock(mu_);
    return list_;
}

std::optional<Monitor> MonitorList::find(std::string_view id) const {
    std::lock_guard lock(mu_);
    const auto it = std::find_if(list_.begin(), list_.end(), [&](const Monitor& m) { return m.id == id; });
    if (it == list_.end()) return std::nullopt;
    return *it;
}

bool MonitorList::has_room(std::string_view web_rid) const {
    std::lock_guard lock(mu_);
    return std::any_of(list_.begin(), list_.end(), [&](const Monitor& m) { return m.webRid == web_rid; });
}

std::optional<Monitor> MonitorList::update(std::string_view id, const std::function<void(Monitor&)>& edit) {
    std::lock_guard lock(mu_);
    const auto it = find_entry(list_, id);
    if (it == list_.end()) return std::nullopt;
    edit(*it);
    ++changes_;
    return *it;
}

void MonitorList::assign(std::vector<Monitor> list) {
    std::lock_guard lock(mu_);
    list_ = std::move(list);
    ++changes_;
}

Status MonitorList::write(bool only_changed) {
    // The text is written and flushed to disk before the writers' turn, which only the move into
    // place takes, so a command never waits for a check's write. A copy taken before a command's
    // change lacks it and is taken again; a copy older than the file is dropped.
    for (int attempt = 0;; ++attempt) {
        // After a few changes that came between, the turn is held throughout, so this one ends.
        std::unique_lock<std::mutex> turn;
        if (attempt >= 3) turn = file_.turn();
        std::vector<Monitor> copy;
        std::uint64_t version = 0;
        {
            std::lock_guard lock(mu_);
            if (only_changed && changes_ == on_disk_) return {};
            copy = list_;
            version = changes_;
        }
        auto prepared = file_.prepare(monitors_to_pretty_json(copy));
        if (!prepared) return err(prepared.error());
        if (!turn.owns_lock()) turn = file_.turn();
        {
            std::lock_guard lock(mu_);
            if (version < floor_) continue;
            if (version < on_disk_ || (only_changed && version == on_disk_)) return {};
        }
        Status moved = file_.commit(*prepared);
        if (moved) {
            std::lock_guard lock(mu_);
            on_disk_ = version;
        }
        return moved;
    }
}

Status MonitorList::save_changes() { return write(true); }

Status MonitorList::save() { return write(false); }

Result<std::vector<Monitor>> MonitorList::change_and_save(const Edit& edit) {
    const auto turn = file_.turn();
    std::vector<Monitor> next;
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mu_);
        next = list_;
        seen = changes_;
    }
    if (!edit(next)) return next;
    if (Status written = file_.replace(monitors_to_pretty_json(next)); !written) {
        return err(fmt::format(fmt::runtime(texts::kMonitorListNotSaved), written.error()));
    }
    std::lock_guard lock(mu_);
    // A check may have changed entries meanwhile: the edit goes onto the list as it is now (only
    // the commands add or drop entries, in turn, so it does the same there). The file holds the
    // edit and every change up to the copy; the checks' later changes go with their own write.
    (void)edit(list_);
    ++changes_;
    floor_ = changes_;
    on_disk_ = seen + 1 == changes_ ? changes_ : seen;
    return list_;
}

Result<bool> MonitorList::insert_if_absent(const Monitor& entry) {
    bool added = false;
    const auto done = change_and_save([&](std::vector<Monitor>& list) {
        added = std::none_of(list.begin(), list.end(),
                             [&](const Monitor& m) { return m.webRid == entry.webRid; });
        if (added) list.insert(list.begin(), entry);
        return added;
    });
    if (!done) return err(done.error());
    return added;
}

Result<std::vector<Monitor>> MonitorList::remove(std::string_view id) {
    return change_and_save([&](std::vector<Monitor>& list) {
        std::erase_if(list, [&](const Monitor& m) { return m.id == id; });
        return true;  // the list is written also when nothing matched
    });
}

Result<std::pair<std::optional<Monitor>, std::vector<Monitor>>> MonitorList::set_enabled(std::string_view id,
                                                                                         bool enabled) {
    std::optional<Monitor> changed;
    auto done = change_and_save([&](std::vector<Monitor>& list) {
        const auto it = find_entry(list, id);
        changed.reset();
        if (it != list.end()) {
            it->enabled = enabled;
            if (!enabled) it->status = "offline";
            changed = *it;
        }
        return true;  // the list is written also when nothing matched
    });
    if (!done) return err(done.error());
    return std::pair{std::move(changed), std::move(*done)};
}

}  // namespace lumivex
