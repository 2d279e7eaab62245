// The product side file: "<stem>.json" beside a product-named segment, recording which product
// the segment shows (id, title, when, and the room's raw product data while it is fresh).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace lumivex {

// The file's text: sorted keys, two-space indent, UTF-8. Raw data that is not empty after
// trimming goes in as "raw": parsed when it is JSON (and not nested absurdly deep), else as
// {"rawText": the text}.
std::string product_info_text(std::string_view id, std::string_view title, std::string_view captured_at,
                              const std::optional<std::string>& raw);

// Writes the side file for the segment `stem` in `out_dir`, with the room's raw product data as
// it was when the segment started; its path text, or the error text.
Result<std::string> write_product_info(const std::filesystem::path& out_dir, std::string_view stem,
                                       std::string_view id, std::string_view title,
                                       const std::optional<std::string>& raw);

}  // namespace lumivex
