// The monitor list and monitors.json behind one lock: entries newest first, changed by id. The
// checks change entries in memory and write the file once when they are done, flushing it to disk
// before they take the writers' turn for the move into place; the commands that add, remove or
// switch a room write the list with their change first, in their turn, and change it in memory
// only once the file holds it, so a failed write leaves both as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/monitor.hpp"
#include "state/stored_file.hpp"
#include "util/result.hpp"

namespace lumivex {

class MonitorList {
public:
    // Reads monitors.json once at start: an empty list when it is missing or rejected (a rejected
    // file is kept beside the first write).
    void load();

    std::vector<Monitor> snapshot() const;
    std::optional<Monitor> find(std::string_view id) const;
    // Whether an entry watches the room.
    bool has_room(std::string_view web_rid) const;

    // Changes the first entry with the id in memory only; the entry afterwards, or none when no
    // entry has the id. The change goes to disk with the next save_changes().
    std::optional<Monitor> update(std::string_view id, const std::function<void(Monitor&)>& edit);

    // Writes the list when it changed since the file last took it. The error is the system's text;
    // the changes then stay due for the next save.
    Status save_changes();
    // Writes the list whether it changed or not.
    Status save();

    // The commands' changes, each written before it is made in memory. A failed write answers
    // "保存监控列表失败: {}" with the system's text and changes nothing.
    //
    // Puts the entry first unless an entry of the same room is listed (then false).
    Result<bool> insert_if_absent(const Monitor& entry);
    // Drops every entry with the id; the list afterwards.
    Result<std::vector<Monitor>> remove(std::string_view id);
    // Switches the first entry with the id on or off (off also sets "offline"); that entry
    // afterwards (none when no entry has the id) and the list afterwards.
    Result<std::pair<std::optional<Monitor>, std::vector<Monitor>>> set_enabled(std::string_view id,
                                                                                bool enabled);

    // Replaces the list in memory, as a list read at start would be (tests, benchmarks).
    void assign(std::vector<Monitor> list);

    StoredFile& file() { return file_; }

private:
    // Changes a list; false when there is nothing to write.
    using Edit = std::function<bool(std::vector<Monitor>&)>;
    // Writes the list as `edit` leaves it, then makes the same edit in memory; the list afterwards.
    Result<std::vector<Monitor>> change_and_save(const Edit& edit);
    Status write(bool only_changed);

    mutable std::mutex mu_;  // the entries and the counts; never held while the file is written
    std::vector<Monitor> list_;
    std::uint64_t changes_ = 0;  // counts every change in memory
    std::uint64_t on_disk_ = 0;  // the file holds every change up to this count
    std::uint64_t floor_ = 0;    // the count after the last command's change: older copies lack it
    StoredFile file_{"monitors.json", file_modes::kReadableByAll};
};

}  // namespace lumivex
