#include "douyin/cookie.hpp"

#include "util/text.hpp"

namespace lumivex {

std::string normalize_cookie(std::string_view cookie, std::string_view ttwid) {
    std::string_view t = trim(cookie);
    if (t.starts_with("Cookie:")) t = trim(t.substr(7));
    if (t.starts_with("cookie:")) t = trim(t.substr(7));
    std::string s = replace_all(t, "\r", " ");
    s = replace_all(s, "\n", "; ");
    s = replace_all(s, ";;", ";");
    while (s.find("  ") != std::string::npos) s = replace_all(s, "  ", " ");
    std::string_view v = trim(s);
    while (v.ends_with(';')) v.remove_suffix(1);
    std::string out(trim(v));
    if (!ttwid.empty() && out.find("ttwid=") == std::string::npos) {
        out = out.empty() ? "ttwid=" + std::string(ttwid) : out + "; ttwid=" + std::string(ttwid);
    }
    return out;
}

}  // namespace lumivex
