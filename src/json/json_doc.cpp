#include "json/json_doc.hpp"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace lumivex {

// Containers are nodes, the root being node 0; a node exists only on the way to a duplicated key.
// Components are kept in their pointer form ("/key", "/0").
struct DuplicateKeys::Tree {
    std::map<std::pair<std::size_t, std::string>, std::size_t> children;
    std::set<std::pair<std::size_t, std::string>> keys;
    std::size_t nodes = 1;
};

// Notes duplicated keys while a text is parsed.
class DuplicateKeys::Recorder {
public:
    std::size_t child(std::size_t parent, const std::string& component) {
        Tree& t = tree();
        const auto [it, added] = t.children.try_emplace({parent, component}, t.nodes);
        if (added) ++t.nodes;
        return it->second;
    }
    void key(std::size_t node, std::string component) { tree().keys.emplace(node, std::move(component)); }

    DuplicateKeys take() {
        DuplicateKeys out;
        out.tree_ = std::move(tree_);
        return out;
    }

private:
    Tree& tree() {
        if (!tree_) tree_ = std::make_shared<Tree>();
        return *tree_;
    }
    std::shared_ptr<Tree> tree_;
};

bool DuplicateKeys::contains(std::string_view pointer) const {
    if (!tree_ || !pointer.starts_with('/')) return false;
    std::size_t node = root_;
    while (true) {
        const std::size_t next = pointer.find('/', 1);
        const std::string component(pointer.substr(0, next));
        if (next == std::string_view::npos) return tree_->keys.contains({node, component});
        const auto it = tree_->children.find({node, component});
        if (it == tree_->children.end()) return false;
        node = it->second;
        pointer.remove_prefix(next);
    }
}

DuplicateKeys DuplicateKeys::below(std::string_view component) const {
    DuplicateKeys out;
    if (!tree_) return out;
    const auto it = tree_->children.find({root_, std::string(component)});
    if (it == tree_->children.end()) return out;
    out.tree_ = tree_;
    out.root_ = it->second;
    return out;
}

std::optional<JsonDoc> JsonDoc::take_member(std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find(std::string(key));
    if (it == value.end()) return std::nullopt;
    return JsonDoc{std::move(*it), duplicates.below(pointer_component(key))};
}

namespace {

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// Builds the value like the library's own DOM builder, and notes duplicated keys on the way.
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
        if (obj->contains(k)) duplicates_.key(node_here(), pointer_component(k));
        pending_key_ = k;
        slot_ = &(*obj)[k];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = json_error_text(ex);
        return false;
    }

    const std::string& error() const { return error_; }
    DuplicateKeys take_duplicates() { return duplicates_.take(); }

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
        nodes_.push_back(stack_.size() == 1 ? 0 : kNoNode);
        return true;
    }

    bool close() {
        stack_.pop_back();
        components_.pop_back();
        nodes_.pop_back();
        return true;
    }

    // The node of the open container, made (with those of its parents that have none yet) only
    // when a duplicate needs it. An open level keeps its node, so each level is made at most once
    // and what the duplicates cost grows with the text, not with its depth.
    std::size_t node_here() {
        std::size_t level = nodes_.size() - 1;
        while (nodes_[level] == kNoNode) --level;
        for (++level; level < nodes_.size(); ++level) {
            nodes_[level] = duplicates_.child(nodes_[level - 1], components_[level]);
        }
        return nodes_.back();
    }

    JsonDoc& doc_;
    std::vector<Json*> stack_;
    std::vector<std::string> components_;
    std::vector<std::size_t> nodes_;
    DuplicateKeys::Recorder duplicates_;
    std::string pending_key_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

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
    // The library's reader takes a NUL byte for the end of the text and would let whatever
    // follows it pass unread; no JSON text holds one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return err(fmt::format("invalid character NUL at byte {}", nul + 1));
    }
    JsonDoc doc;
    DocBuilder builder(doc);
    const bool ok = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    if (!ok) return err(builder.error().empty() ? "invalid JSON" : builder.error());
    doc.duplicates = builder.take_duplicates();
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
