#include "json/json_doc.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace lumivex {

namespace {

// Builds the value like the library's own DOM builder, and notes duplicated keys with their
// pointers on the way.
class DocBuilder : public nlohmann::json_sax<Json> {
public:
    explicit DocBuilder(JsonDoc& doc) : doc_(doc) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::value_t::object); }
    bool start_array(std::size_t) override { return open(Json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Json* obj = stack_.back();
        if (obj->contains(k)) doc_.duplicates.push_back(pointer_here() + pointer_component(k));
        pending_key_ = k;
        slot_ = &(*obj)[k];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = json_error_text(ex);
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Places a value where the parser stands; `component` receives its place in its parent.
    template <class V>
    Json* place(V&& v, std::string* component) {
        if (stack_.empty()) {
            doc_.value = Json(std::forward<V>(v));
            if (component) component->clear();
            return &doc_.value;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            parent->emplace_back(std::forward<V>(v));
            if (component) *component = "/" + std::to_string(parent->size() - 1);
            return &parent->back();
        }
        *slot_ = Json(std::forward<V>(v));
        if (component) *component = pointer_component(pending_key_);
        return slot_;
    }

    template <class V>
    bool put(V&& v) {
        place(std::forward<V>(v), nullptr);
        return true;
    }

    bool open(Json::value_t kind) {
        std::string component;
        Json* container = place(kind, &component);
        stack_.push_back(container);
        components_.push_back(std::move(component));
        return true;
    }

    bool close() {
        stack_.pop_back();
        components_.pop_back();
        return true;
    }

    // The pointer of the open container, joined only when a duplicate needs it: each level keeps
    // just its own component, so deep nesting costs memory in proportion to its depth.
    std::string pointer_here() const {
        std::string out;
        for (const std::string& c : components_) out += c;
        return out;
    }

    JsonDoc& doc_;
    std::vector<Json*> stack_;
    std::vector<std::string> components_;
    std::string pending_key_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

bool JsonDoc::is_duplicate(std::string_view pointer) const {
    return std::find(duplicates.begin(), duplicates.end(), pointer) != duplicates.end();
}

std::string pointer_component(std::string_view key) {
    std::string out = "/";
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string json_error_text(const std::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
        const std::size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

Result<JsonDoc> parse_json_doc(std::string_view text) {
    // The library would skip a byte-order mark silently; the program's files must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1");
    JsonDoc doc;
    DocBuilder builder(doc);
    const bool ok = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) return err(builder.error().empty() ? "invalid JSON" : builder.error());
    return doc;
}

JsonRef JsonRef::child(std::string_view key) const {
    return JsonRef{value.at(std::string(key)), doc, pointer + pointer_component(key)};
}

JsonRef JsonRef::element(std::size_t index) const {
    return JsonRef{value.at(index), doc, pointer + "/" + std::to_string(index)};
}

bool JsonRef::key_is_duplicate(std::string_view key) const {
    return doc != nullptr && doc->is_duplicate(pointer + pointer_component(key));
}

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", v.dump());
        case Json::value_t::string:
            return fmt::format("string {}", v.dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace lumivex

namespace lumivex {

std::string dump_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace lumivex
