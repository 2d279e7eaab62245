/*
 * Keeps one ProductState per room id in the state's products map, guarded by products_mu.
 * set_product_state writes or erases an entry stamped with the steady-clock time of the write.
 * Both readers return an entry only while it is at most kProductFreshSeconds old; stale entries
 * stay in the map, hidden, until they are overwritten or erased.
 */
#include "product/product_state.hpp"

#include "state/app_state.hpp"
#include "util/text.hpp"

namespace lumivex {

void set_product_state(AppState& state, std::string_view rid, std::string_view id, std::string_view title,
                       std::string_view raw) {
    if (rid.empty()) return;
    const std::string key(rid);
    const std::string_view tid = trim(id);
    const std::string_view ttitle = trim(title);
    std::lock_guard lock(state.products_mu);
    if (tid.empty() && ttitle.empty()) {
        state.products.erase(key);
        return;
    }
    const std::string_view traw = trim(raw);
    ProductState next{std::string(tid), std::string(ttitle), std::string(traw), steady_now()};
    const auto it = state.products.find(key);
    // For the same id, a stored raw text at least as long is kept while the title and time update.
    // For example, 300 stored bytes survive a pass that brings 0 bytes.
    if (it != state.products.end() && it->second.id == tid && it->second.raw.size() >= traw.size()) {
        next.raw = std::move(it->second.raw);
    }
    state.products[key] = std::move(next);
}

namespace {

// The room's entry when it is fresh; the caller holds the map's lock.
const ProductState* fresh_entry_locked(AppState& state, std::string_view rid) {
    const auto it = state.products.find(std::string(rid));
    if (it == state.products.end()) return nullptr;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(steady_now() - it->second.at);
    // Whole seconds truncate: an entry 19.9 s old has age 19 and counts, while one 20 s old does
    // not.
    return age.count() > kProductFreshSeconds ? nullptr : &it->second;
}

}  // namespace

std::optional<CurrentProduct> current_product(AppState& state, std::string_view rid) {
    std::lock_guard lock(state.products_mu);
    const ProductState* p = fresh_entry_locked(state, rid);
    if (p == nullptr) return std::nullopt;
    return CurrentProduct{p->id, p->title};
}

std::optional<std::string> current_product_raw(AppState& state, std::string_view rid) {
    std::lock_guard lock(state.products_mu);
    const ProductState* p = fresh_entry_locked(state, rid);
    if (p == nullptr) return std::nullopt;
    return p->raw;
}

}  // namespace lumivex
