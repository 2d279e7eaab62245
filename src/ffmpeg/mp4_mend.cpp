#include "ffmpeg/mp4_mend.hpp"

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg/mp4_boxes.hpp"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

// Fields of a track-fragment header (tfhd) and of a track run (trun), by their flags.
constexpr std::uint32_t kBaseDataOffset = 0x000001;
constexpr std::uint32_t kSampleDescription = 0x000002;
constexpr std::uint32_t kDefaultDuration = 0x000008;
constexpr std::uint32_t kDefaultSize = 0x000010;
constexpr std::uint32_t kDefaultFlags = 0x000020;
constexpr std::uint32_t kBaseIsMoof = 0x020000;
constexpr std::uint32_t kRunDataOffset = 0x000001;
constexpr std::uint32_t kRunFirstFlags = 0x000004;
constexpr std::uint32_t kRunDuration = 0x000100;
constexpr std::uint32_t kRunSize = 0x000200;
constexpr std::uint32_t kRunFlags = 0x000400;
constexpr std::uint32_t kRunCompositionOffset = 0x000800;

std::string read_bytes(std::istream& in, std::uint64_t at, std::uint64_t n) {
    std::string bytes(static_cast<std::size_t>(n), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::uint32_t full_box_flags(std::string_view box, const Mp4Box& b) {
    return static_cast<std::uint32_t>(read_be(box, b.offset + b.header + 1, 3));
}

// The default sample size of each track that has one, from the index's track extends (trex).
std::map<std::uint32_t, std::uint32_t> default_sizes(std::string_view moov) {
    std::map<std::uint32_t, std::uint32_t> sizes;
    const auto mvex = find_box(read_boxes(moov, 8, moov.size()), "mvex");
    if (!mvex) return sizes;
    for (const Mp4Box& b : read_boxes(moov, mvex->offset + mvex->header, mvex->end())) {
        // version and flags, track_ID, description index, duration, size, flags
        if (b.whole && b.type == "trex" && b.size >= b.header + 24)
            sizes[static_cast<std::uint32_t>(read_be(moov, b.offset + b.header + 4, 4))] =
                static_cast<std::uint32_t>(read_be(moov, b.offset + b.header + 16, 4));
    }
    return sizes;
}

// A fragment's header (moof, held whole from its first byte, at `moof_at` in the file) rewritten to
// list only the samples that lie whole within its media present in the file, [`data_begin`,
// `data_end`), with every data offset moved for the header's new length; `kept_end` becomes where
// the last sample kept ends in the file as it is. None when the header holds boxes it cannot
// rewrite, or lists no whole sample.
std::optional<std::string> trimmed_moof(const std::string& moof, std::uint64_t moof_at,
                                        std::uint64_t data_begin, std::uint64_t data_end,
                                        const std::map<std::uint32_t, std::uint32_t>& trex_sizes,
                                        std::uint64_t& kept_end) {
    struct RunEdit {
        std::size_t at = 0;  // where the trun starts in `moof`
        std::size_t size = 0;
        std::uint32_t kept = 0;
        std::size_t entry = 0;  // bytes per sample entry
        std::size_t fixed = 0;  // bytes before the first entry
        bool offset = false;
    };
    struct TrafEdit {
        Mp4Box box;
        std::optional<std::size_t> base_field;  // where an absolute base data offset lies
        std::vector<Mp4Box> children;
        std::vector<RunEdit> runs;  // by the trun's offset
    };
    std::vector<TrafEdit> trafs;
    std::uint64_t kept_samples = 0;
    kept_end = 0;
    for (const Mp4Box& traf : read_boxes(moof, 8, moof.size())) {
        // Every box here has a 32-bit size, as muxers write them; nothing else is rewritten.
        if (!traf.whole || traf.header != 8) return std::nullopt;
        if (traf.type == "mfhd") continue;
        if (traf.type != "traf") return std::nullopt;
        TrafEdit edit{traf, std::nullopt, read_boxes(moof, traf.offset + traf.header, traf.end()), {}};
        const auto tfhd = find_box(edit.children, "tfhd");
        if (!tfhd || tfhd->size < tfhd->header + 8) return std::nullopt;
        const std::uint32_t flags = full_box_flags(moof, *tfhd);
        std::size_t field = tfhd->offset + tfhd->header + 8;
        const auto track = static_cast<std::uint32_t>(read_be(moof, tfhd->offset + tfhd->header + 4, 4));
        std::uint64_t base = moof_at;
        if (flags & kBaseDataOffset) {
            base = read_be(moof, field, 8);
            edit.base_field = field;
            field += 8;
        } else if (!(flags & kBaseIsMoof) && !trafs.empty()) {
            // Then the track's data follows the previous track's: not what a muxer writes here.
            return std::nullopt;
        }
        if (flags & kSampleDescription) field += 4;
        if (flags & kDefaultDuration) field += 4;
        std::optional<std::uint32_t> default_size;
        if (flags & kDefaultSize) {
            default_size = static_cast<std::uint32_t>(read_be(moof, field, 4));
        } else if (const auto it = trex_sizes.find(track); it != trex_sizes.end()) {
            default_size = it->second;
        }
        std::uint64_t next = base;
        for (const Mp4Box& b : edit.children) {
            if (!b.whole || b.header != 8) return std::nullopt;
            if (b.type == "tfhd" || b.type == "tfdt") continue;
            // Anything else may count samples (encryption, sample groups): not rewritten here.
            if (b.type != "trun") return std::nullopt;
            const std::uint32_t run_flags = full_box_flags(moof, b);
            RunEdit run{b.offset, b.size, 0, 0, b.header + 8, (run_flags & kRunDataOffset) != 0};
            const auto count = read_be(moof, b.offset + b.header + 4, 4);
            if (run.offset) {
                next = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                  static_cast<std::int32_t>(read_be(moof, run.fixed + b.offset, 4))));
                run.fixed += 4;
            }
            if (run_flags & kRunFirstFlags) run.fixed += 4;
            for (const std::uint32_t f : {kRunDuration, kRunSize, kRunFlags, kRunCompositionOffset}) {
                if (run_flags & f) run.entry += 4;
            }
            if (!(run_flags & kRunSize) && !default_size) return std::nullopt;
            if (run.fixed + count * run.entry > b.size || next < data_begin) return std::nullopt;
            std::size_t size_field = 0;
            if (run_flags & kRunSize) size_field = (run_flags & kRunDuration) ? 4 : 0;
            // The samples lie one after another; those before the first that the cut reached are kept.
            bool whole = true;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t size =
                    (run_flags & kRunSize)
                        ? read_be(moof, b.offset + run.fixed + i * run.entry + size_field, 4)
                        : *default_size;
                whole = whole && next + size <= data_end;
                next += size;
                if (!whole) continue;
                ++run.kept;
                if (next > kept_end) kept_end = next;
            }
            kept_samples += run.kept;
            edit.runs.push_back(run);
        }
        trafs.push_back(std::move(edit));
    }
    if (kept_samples == 0) return std::nullopt;

    // The new header: each run cut to its kept samples (a run with none left out), each box's size
    // and the header's own set again.
    std::string out = moof.substr(0, 8);
    std::vector<std::size_t> offset_fields;  // where in `out` data offsets lie, to move them
    std::vector<std::size_t> base_fields;
    for (const TrafEdit& t : trafs) {
        std::string traf = moof.substr(t.box.offset, t.box.header);
        std::size_t run_index = 0;
        for (const Mp4Box& b : t.children) {
            if (b.type != "trun") {
                if (b.type == "tfhd" && t.base_field)
                    base_fields.push_back(out.size() + traf.size() + (*t.base_field - b.offset));
                traf += moof.substr(b.offset, b.size);
                continue;
            }
            const RunEdit& r = t.runs[run_index++];
            if (r.kept == 0) continue;
            std::string run = moof.substr(r.at, r.fixed + r.kept * r.entry);
            write_be(run, 0, 4, run.size());
            write_be(run, 12, 4, r.kept);
            // After the run's header, version and flags, and sample count.
            if (r.offset && !t.base_field) offset_fields.push_back(out.size() + traf.size() + 16);
            traf += run;
        }
        write_be(traf, 0, 4, traf.size());
        out += traf;
    }
    write_be(out, 0, 4, out.size());
    // The data comes that much earlier: offsets from the header's start shrink by it, and so
    // does an absolute base.
    const std::uint64_t shrunk = moof.size() - out.size();
    for (const std::size_t at : offset_fields)
        write_be(out, at, 4,
                 static_cast<std::uint32_t>(static_cast<std::int32_t>(read_be(out, at, 4)) -
                                            static_cast<std::int32_t>(shrunk)));
    for (const std::size_t at : base_fields) write_be(out, at, 8, read_be(out, at, 8) - shrunk);
    return out;
}

}  // namespace

Mp4Mend mend_cut_mp4(const fs::path& file) {
    std::error_code ec;
    const std::uint64_t length = fs::file_size(file, ec);
    if (ec) return Mp4Mend::unplayable;
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!io) return Mp4Mend::unplayable;
    const std::vector<Mp4Box> boxes = read_boxes(io, 0, length);
    if (boxes.empty()) return Mp4Mend::unplayable;
    const auto moov = find_box(boxes, "moov");
    if (!moov) return Mp4Mend::unplayable;
    const std::string moov_bytes = read_bytes(io, moov->offset, moov->size);
    const bool fragmented = find_box(read_boxes(moov_bytes, 8, moov_bytes.size()), "mvex").has_value();
    const bool cut = !boxes.back().whole;
    std::size_t last = boxes.size();  // boxes[0, last) are kept whole
    if (cut) --last;
    // A fragment header whose media never came is dropped with it.
    const auto fragment_at_end = [&] { return last > 0 && boxes[last - 1].type == "moof"; };
    const auto has_fragment = [&] {
        for (std::size_t i = 0; i < last; ++i) {
            if (boxes[i].type == "moof") return true;
        }
        return false;
    };
    if (!cut && !fragment_at_end())
        return !fragmented || has_fragment() ? Mp4Mend::whole : Mp4Mend::unplayable;
    if (!fragmented) return Mp4Mend::unplayable;

    std::uint64_t new_length = last < boxes.size() ? boxes[last].offset : length;
    std::optional<std::string> rewrite;  // the last fragment, written anew at its header's place
    if (cut && boxes.back().type == "mdat" && boxes.back().header != 0 && fragment_at_end() &&
        boxes[last - 1].header == 8) {
        const Mp4Box& moof = boxes[last - 1];
        const Mp4Box& mdat = boxes.back();
        const std::string header = read_bytes(io, moof.offset, moof.size);
        const std::uint64_t data_at = mdat.offset + mdat.header;
        std::uint64_t kept_end = 0;
        if (auto trimmed =
                trimmed_moof(header, moof.offset, data_at, length, default_sizes(moov_bytes), kept_end)) {
            const std::uint64_t data = kept_end - data_at;
            std::string fragment = std::move(*trimmed);
            std::string mdat_head = read_bytes(io, mdat.offset, mdat.header);
            write_be(mdat_head, mdat.header == 16 ? 8 : 0, mdat.header == 16 ? 8 : 4, mdat.header + data);
            fragment += mdat_head;
            fragment += read_bytes(io, data_at, data);
            new_length = moof.offset + fragment.size();
            rewrite = std::move(fragment);
            last += 1;  // the fragment stays
        }
    }
    if (!rewrite) {
        while (fragment_at_end()) --last;
        new_length = last < boxes.size() ? boxes[last].offset : length;
    }
    if (!has_fragment()) return Mp4Mend::unplayable;
    if (rewrite) {
        io.clear();
        io.seekp(static_cast<std::streamoff>(boxes[last - 2].offset));
        io.write(rewrite->data(), static_cast<std::streamsize>(rewrite->size()));
        io.flush();
        if (!io) return Mp4Mend::unplayable;
    }
    io.close();
    fs::resize_file(file, new_length, ec);
    if (ec) return Mp4Mend::unplayable;
    return Mp4Mend::mended;
}

}  // namespace lumivex
