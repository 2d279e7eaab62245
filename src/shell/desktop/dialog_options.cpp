#include "shell/desktop/dialog_options.hpp"

#include <fmt/format.h>

#include "json/record_reader.hpp"

namespace lumivex {

namespace {

// A missing or null optional member keeps the default.
template <class T>
Status read_optional(const Json& object, const char* key, T& out, Status (*reader)(const Json&, T&)) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (Status s = reader(*it, out); !s) return err(fmt::format("{}: {}", key, s.error()));
    return {};
}

Result<std::vector<FileFilter>> read_filters(const Json& object) {
    std::vector<FileFilter> filters;
    const auto it = object.find("filters");
    if (it == object.end() || it->is_null()) return filters;
    if (!it->is_array()) return err(fmt::format("filters: {}, expected a sequence", describe_json(*it)));
    for (const Json& f : *it) {
        if (!f.is_object())
            return err(fmt::format("filters: {}, expected struct DialogFilter", describe_json(f)));
        FileFilter filter;
        if (Status s = read_optional(f, "name", filter.name, read_json_text); !s) return err(s.error());
        const auto ext = f.find("extensions");
        if (ext != f.end() && !ext->is_null()) {
            if (!ext->is_array())
                return err(fmt::format("extensions: {}, expected a sequence", describe_json(*ext)));
            for (const Json& e : *ext) {
                std::string text;
                if (Status s = read_json_text(e, text); !s) return err("extensions: " + s.error());
                filter.extensions.push_back(std::move(text));
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

Result<FileDialogOptions> read_file_record(const JsonRef& ref) {
    FileDialogOptions o;
    const Json& v = ref.value;
    if (!v.is_object())
        return err(fmt::format("invalid type: {}, expected struct DialogOptions", describe_json(v)));
    Status s = read_optional(v, "title", o.title, read_json_text);
    if (s) s = read_optional(v, "directory", o.directory, read_json_bool);
    if (s) s = read_optional(v, "multiple", o.multiple, read_json_bool);
    if (s) s = read_optional(v, "defaultPath", o.default_path, read_json_text);
    if (!s) return err(s.error());
    auto filters = read_filters(v);
    if (!filters) return err(filters.error());
    o.filters = std::move(*filters);
    return o;
}

const char* kind_name(MessageDialogOptions::Kind k) {
    switch (k) {
        case MessageDialogOptions::Kind::Warning:
            return "warning";
        case MessageDialogOptions::Kind::Error:
            return "error";
        case MessageDialogOptions::Kind::Info:
            break;
    }
    return "info";
}

}  // namespace

MessageDialogOptions read_message_options(const Args& args) {
    MessageDialogOptions o;
    o.message = args.text("message");
    o.title = args.optional_text("title").value_or("");
    const std::string kind = args.optional_text("kind").value_or("info");
    if (kind == "warning") o.kind = MessageDialogOptions::Kind::Warning;
    if (kind == "error") o.kind = MessageDialogOptions::Kind::Error;
    o.ok_cancel = args.optional_text("buttons").value_or("Ok") == "OkCancel";
    return o;
}

FileDialogOptions read_file_options(const Args& args) {
    return args.record<FileDialogOptions>("options", read_file_record);
}

Json describe(const MessageDialogOptions& o) {
    return Json{{"message", o.message},
                {"title", o.title},
                {"kind", kind_name(o.kind)},
                {"buttons", o.ok_cancel ? "OkCancel" : "Ok"}};
}

Json describe(const FileDialogOptions& o) {
    Json filters = Json::array();
    for (const FileFilter& f : o.filters)
        filters.push_back(Json{{"name", f.name}, {"extensions", f.extensions}});
    return Json{{"title", o.title},
                {"directory", o.directory},
                {"multiple", o.multiple},
                {"filters", filters},
                {"defaultPath", o.default_path}};
}

}  // namespace lumivex
