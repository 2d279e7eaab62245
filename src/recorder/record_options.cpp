/*
 * Maps each key of the start_record argument record to its RecordOptions member and reads it with
 * the shared strict record reader, starting from a default RecordOptions so that absent keys keep
 * those defaults.
 */
#include "recorder/record_options.hpp"

#include <array>

#include "json/record_reader.hpp"

namespace lumivex {

namespace {

// An entry's place in this array is its index in the array form, so new fields go at the end and
// existing entries must not be reordered.
const std::array<FieldRule<RecordOptions>, 11> kRecordFields = {{
    {"input", &RecordOptions::input},
    {"streamUrl", &RecordOptions::streamUrl},
    {"quality", &RecordOptions::quality},
    {"segmentMinutes", &RecordOptions::segmentMinutes},
    {"container", &RecordOptions::container},
    {"outDir", &RecordOptions::outDir},
    {"rotate", &RecordOptions::rotate},
    {"reconnect", &RecordOptions::reconnect},
    {"splitByProduct", &RecordOptions::splitByProduct},
    {"productOnly", &RecordOptions::productOnly},
    // Last, so that the array form of older callers keeps its places.
    {"kind", &RecordOptions::kind},
}};

}  // namespace

Result<RecordOptions> read_record_options(const JsonRef& ref) {
    return read_record<RecordOptions>(ref, kRecordFields, "RecordOptions", RecordOptions{});
}

}  // namespace lumivex
