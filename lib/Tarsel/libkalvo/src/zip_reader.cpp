#include "kalvo/zip_reader.h"

#include <zlib.h>
// For ZSTD_getFrameHeader, which names the window a frame asks for.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <limits>

namespace kalvo::zip {
namespace {

constexpr uint32_t end_signature = 0x06054B50;
constexpr uint32_t zip64_locator_signature = 0x07064B50;
constexpr uint32_t zip64_end_signature = 0x06064B50;
constexpr uint32_t central_signature = 0x02014B50;
constexpr uint32_t local_signature = 0x04034B50;
constexpr uint64_t end_bytes = 22;
constexpr uint64_t zip64_locator_bytes = 20;
constexpr uint64_t zip64_end_bytes = 56;
constexpr uint64_t central_bytes = 46;  // without its name, extra fields and comment
constexpr uint64_t local_bytes = 30;    // without its name and extra fields
constexpr uint16_t zip64_field = 0x0001;
constexpr uint32_t marker32 = 0xFFFFFFFF;  // "in the zip64 field"
constexpr uint16_t marker16 = 0xFFFF;
// End records are looked for in the archive's last bytes: the longest comment,
// the record, and a zip64 locator before it.
constexpr uint64_t end_search_bytes = 0xFFFF + end_bytes + zip64_locator_bytes;
// How much a growing output takes at a time, and the most handed to zlib in one
// call (its counts are 32-bit).
constexpr uint64_t read_slice = uint64_t{1} << 20;
constexpr uint64_t zlib_chunk = uint64_t{1} << 30;

uint16_t read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t read32(const uint8_t* bytes) { return uint32_t{read16(bytes)} | uint32_t{read16(bytes + 2)} << 16; }
uint64_t read64(const uint8_t* bytes) { return uint64_t{read32(bytes)} | uint64_t{read32(bytes + 4)} << 32; }

// Whether `bytes` bytes at `at` lie inside `size` bytes.
bool inside(uint64_t at, uint64_t bytes, uint64_t size) { return at <= size && bytes <= size - at; }

uint64_t saturating_sum(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string text(uint64_t value) { return std::to_string(value); }

// Why an end record is none of an archive this reader reads, when it states `on_disk` entries on
// its disk and `in_all` in all, or names a disk other than the first.
std::string in_parts(const char* record, uint64_t on_disk, uint64_t in_all) {
    const std::string what = on_disk != in_all
                                 ? " states " + text(on_disk) + " entries on its disk and " + text(in_all) + " in all"
                                 : " names a disk other than the first";
    return std::string("its ") + record + what + ": archives in parts are not read";
}

// The zip64 extra field among the `bytes` bytes of extra fields at `fields`:
// its data and length, or null when there is none or a field runs past the
// end. Each field header looked at counts one step in `work`.
const uint8_t* find_zip64_field(const uint8_t* fields, uint64_t bytes, uint64_t& length, uint64_t& work) {
    while (bytes >= 4) {
        ++work;
        const uint16_t id = read16(fields);
        const uint64_t field_bytes = read16(fields + 2);
        if (field_bytes > bytes - 4) return nullptr;
        if (id == zip64_field) {
            length = field_bytes;
            return fields + 4;
        }
        fields += 4 + field_bytes;
        bytes -= 4 + field_bytes;
    }
    return nullptr;
}

// One end record found in the archive's tail and what it states.
struct EndRecord {
    uint64_t directory_end = 0;  // where the directory must end by: at its (zip64) end record
    uint64_t entries = 0;
    uint64_t directory_bytes = 0;
    uint64_t directory_at = 0;
    bool zip64 = false;
    std::string fault;  // why its directory is not read, found from the end records alone
};

// A plain end record's field against the zip64 end record's: the plain one is
// the zip64 marker, or the same value (entries may be stated modulo 65,536).
// Else why not, `before` and `after` around each value ("a central directory
// of ", " bytes").
std::string zip64_disagrees(uint64_t plain, uint64_t marker, uint64_t zip64, uint64_t modulo, const char* before,
                            const char* after) {
    if (plain == marker || plain == (modulo != 0 ? zip64 % modulo : zip64)) return "";
    return "its zip64 end record states " + (before + text(zip64) + after) + ", its end record " + before +
           text(plain) + after;
}

// --- Local headers -------------------------------------------------------------------------

// Why the local header of `entry` among the `size` bytes at `data` does not agree with the
// entry's record, in one clause; "" when it is where the record places it, names the entry and
// states its method as the record does.
std::string local_fault(const uint8_t* data, uint64_t size, const Entry& entry) {
    if (!inside(entry.local_at, local_bytes, size) || read32(data + entry.local_at) != local_signature)
        return "no local header is where its record places it";
    const uint8_t* local = data + entry.local_at;
    if (read16(local + 8) != entry.method)
        return "its local header states compression method " + text(read16(local + 8)) + ", its record " +
               text(entry.method);
    if (read16(local + 26) != entry.name_bytes)
        return "its local header states a name of " + text(read16(local + 26)) + " bytes, its record " +
               text(entry.name_bytes);
    if (!inside(entry.local_at + local_bytes, entry.name_bytes, size))
        return "its local header runs past the archive's end";
    const char* local_name = reinterpret_cast<const char*>(local + local_bytes);
    if (!std::equal(entry.name_at, entry.name_at + entry.name_bytes, local_name))
        return "its local header names another file than its record";
    return "";
}

// Where the data after the local header at `local_at` begins: past its name and extra fields, as
// long as the header states them. The header's fixed part must lie inside the archive.
uint64_t data_start(const uint8_t* data, uint64_t local_at) {
    const uint8_t* local = data + local_at;
    return local_at + local_bytes + read16(local + 26) + read16(local + 28);
}

// Marks each of `entries` placed or not (a step each in `work`), and says why the archive is
// refused when two entries' local headers and data share a byte: the spans sorted by where they
// start, each must start at or after the end of the one before. An entry whose local header or
// data does not lie where its record places it takes no part: it never reads.
std::string place_entries(const uint8_t* data, uint64_t size, std::vector<Entry>& entries, uint64_t& work) {
    struct Span {
        uint64_t from = 0;
        uint64_t to = 0;
        uint32_t record = 0;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        ++work;
        if (!inside(entry.local_at, local_bytes, size) || read32(data + entry.local_at) != local_signature) continue;
        const uint64_t data_at = data_start(data, entry.local_at);
        if (!inside(data_at, entry.compressed, size)) continue;
        spans.push_back({entry.local_at, data_at + entry.compressed, static_cast<uint32_t>(i)});
        entry.placed = local_fault(data, size, entry).empty();
    }
    // Spans that start together in the directory's order, so that the records named are the first.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.from != b.from ? a.from < b.from : a.record < b.record; });
    // Spans that do not overlap, sorted by their starts, end in the same order: the one before
    // reaches furthest.
    const Span* before = nullptr;
    for (const Span& span : spans) {
        if (before != nullptr && span.from < before->to) {
            const auto [first, second] = std::minmax(before->record, span.record);
            return "its central directory's records " + text(uint64_t{first} + 1) + " and " +
                   text(uint64_t{second} + 1) + " share data: their local headers and data overlap from byte " +
                   text(span.from);
        }
        before = &span;
    }
    return "";
}

// --- Entry reading -------------------------------------------------------------------------

// Where decoded bytes go: all of a buffer the caller sized, in one window.
class BufferOutput {
public:
    static constexpr bool whole = true;
    BufferOutput(uint8_t* out, uint64_t size) : m_out(out), m_size(size) {}
    // The next window to decode into, of `room` bytes; null when the stated size is reached.
    uint8_t* window(uint64_t& room) {
        if (m_given || m_size == 0) return nullptr;
        m_given = true;
        room = m_size;
        return m_out;
    }
    void finish(uint64_t) {}
    uint8_t* all() { return m_out; }
    bool cut() const { return false; }

private:
    uint8_t* m_out;
    uint64_t m_size;
    bool m_given = false;
};

// Or a vector, grown a slice at a time as the data comes, up to `most` bytes: a read cut
// there, short of the stated size, ends unchecked once it has them.
class VectorOutput {
public:
    static constexpr bool whole = false;
    VectorOutput(std::vector<uint8_t>& out, uint64_t size, uint64_t most)
        : m_out(out), m_size(size), m_most(std::min(size, most)) {
        m_out.clear();
    }
    uint8_t* window(uint64_t& room) {
        const uint64_t have = m_out.size();
        if (have >= m_most) return nullptr;
        room = std::min(read_slice, m_most - have);
        m_out.resize(have + room);
        return m_out.data() + have;
    }
    void finish(uint64_t produced) { m_out.resize(produced); }
    uint8_t* all() { return m_out.data(); }
    bool cut() const { return m_most < m_size && m_out.size() >= m_most; }

private:
    std::vector<uint8_t>& m_out;
    uint64_t m_size;
    uint64_t m_most;
};

enum class Flow { more, ended, broken };

// One step of a decoder into a window: the bytes written, whether it moved at
// all, and whether its stream goes on.
struct Step {
    uint64_t written = 0;
    bool moved = false;
    Flow flow = Flow::more;
};

// The stored bytes, copied.
class StoredDecoder {
public:
    StoredDecoder(const uint8_t* data, uint64_t bytes) : m_data(data), m_left(bytes) {}
    Step step(uint8_t* out, uint64_t room) {
        const uint64_t n = std::min(room, m_left);
        std::copy(m_data, m_data + n, out);
        m_data += n;
        m_left -= n;
        return {n, n != 0, m_left == 0 ? Flow::ended : Flow::more};
    }

private:
    const uint8_t* m_data;
    uint64_t m_left;
};

class DeflateDecoder {
public:
    DeflateDecoder(const uint8_t* data, uint64_t bytes) : m_data(data), m_left(bytes) {
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~DeflateDecoder() {
        if (m_ready) inflateEnd(&m_stream);
    }
    DeflateDecoder(const DeflateDecoder&) = delete;
    DeflateDecoder& operator=(const DeflateDecoder&) = delete;
    bool ready() const { return m_ready; }

    Step step(uint8_t* out, uint64_t room) {
        if (m_stream.avail_in == 0 && m_left != 0) {
            const uint64_t n = std::min(m_left, zlib_chunk);
            m_stream.next_in = const_cast<Bytef*>(m_data);
            m_stream.avail_in = static_cast<uInt>(n);
            m_data += n;
            m_left -= n;
        }
        const uInt asked = static_cast<uInt>(std::min(room, zlib_chunk));
        const uInt before = m_stream.avail_in;
        m_stream.next_out = out;
        m_stream.avail_out = asked;
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        Step step;
        step.written = asked - m_stream.avail_out;
        step.moved = step.written != 0 || m_stream.avail_in != before;
        step.flow = result == Z_STREAM_END ? Flow::ended
                    : result == Z_OK || result == Z_BUF_ERROR ? Flow::more
                                                              : Flow::broken;
        return step;
    }

private:
    z_stream m_stream{};
    const uint8_t* m_data;
    uint64_t m_left;
    bool m_ready = false;
};

// Why the zstd frames of the `bytes` bytes at `data` are not decoded: one asks for a window
// larger than max_zstd_window. "" when every frame's window is within it, and when the frames
// are broken (decoding them says so). Checked before any decoding, so that a frame's verdict
// does not depend on how its output is given: zstd's streaming decoder checks the window only
// where it does not decode a whole frame at once, and its one-shot decoder never.
std::string zstd_window_fault(const uint8_t* data, uint64_t bytes) {
    while (bytes != 0) {
        ZSTD_frameHeader header{};
        const size_t result = ZSTD_getFrameHeader(&header, data, static_cast<size_t>(bytes));
        uint64_t window = header.frameType == ZSTD_frame ? header.windowSize : 0;
        if (ZSTD_isError(result) && ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
            // Past what zstd decodes at all (2^31 bytes), from the window descriptor after the
            // frame's magic number and descriptor: an exponent over 10 and eighths more.
            const uint64_t base = uint64_t{1} << (10 + (data[5] >> 3));
            window = base + (base >> 3) * (data[5] & 7);
        } else if (result != 0) {
            return "";
        }
        if (window > max_zstd_window)
            return "its zstd frame asks for a window of " + text(window) + " bytes, more than the " +
                   text(max_zstd_window) + " given";
        const size_t frame = ZSTD_findFrameCompressedSize(data, static_cast<size_t>(bytes));
        if (ZSTD_isError(frame) || frame == 0) return "";
        data += frame;
        bytes -= frame;
    }
    return "";
}

class ZstdDecoder {
public:
    ZstdDecoder(const uint8_t* data, uint64_t bytes) : m_context(ZSTD_createDCtx()), m_in{data, bytes, 0} {
        // Past zstd's default (128 MiB): the windows zstd_window_fault lets through.
        if (m_context != nullptr) ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, max_zstd_window_log);
    }
    ~ZstdDecoder() { ZSTD_freeDCtx(m_context); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    bool ready() const { return m_context != nullptr; }

    Step step(uint8_t* out, uint64_t room) {
        ZSTD_outBuffer output{out, room, 0};
        const size_t before = m_in.pos;
        const size_t result = ZSTD_decompressStream(m_context, &output, &m_in);
        Step step;
        step.written = output.pos;
        step.moved = output.pos != 0 || m_in.pos != before;
        // A frame that ends with input left is followed by another.
        step.flow = ZSTD_isError(result) ? Flow::broken
                    : result == 0 && m_in.pos == m_in.size ? Flow::ended
                                                          : Flow::more;
        return step;
    }

private:
    ZSTD_DCtx* m_context;
    ZSTD_inBuffer m_in;
};

// Decodes through `decoder` into `output` until the stream ends, checking that
// it makes exactly `size` bytes with the CRC-32 `crc`. Past the stated size a
// byte of scratch takes what the stream would still make, so that a stream too
// long is found without a byte written past the output.
template <class Decoder, class Output>
std::string decode(Decoder& decoder, Output& output, uint64_t size, uint32_t crc) {
    uint8_t scratch = 0;
    uint8_t* window = nullptr;
    uint64_t room = 0;
    uint64_t produced = 0;
    uLong sum = crc32_z(0, nullptr, 0);
    bool beyond = false;
    for (;;) {
        if (room == 0) {
            window = output.window(room);
            if (window == nullptr && output.cut()) return "";
            if (window == nullptr) {
                window = &scratch;
                room = 1;
                beyond = true;
            }
        }
        const Step step = decoder.step(window, room);
        if (beyond && step.written != 0) return "it decodes to more than the " + text(size) + " bytes it states";
        if (!beyond) {
            sum = crc32_z(sum, window, static_cast<size_t>(step.written));
            window += step.written;
            room -= step.written;
            produced += step.written;
        }
        if (step.flow == Flow::ended) break;
        if (step.flow == Flow::broken) return "its compressed data is broken";
        if (!step.moved) return "its compressed data ends before its stream does";
    }
    if (produced != size) return "it decodes to " + text(produced) + " bytes, not the " + text(size) + " it states";
    output.finish(produced);
    if (static_cast<uint32_t>(sum) != crc) return "its CRC-32 does not match";
    return "";
}

}  // namespace

bool sizes_possible(const Entry& entry, uint64_t archive_bytes) {
    if (entry.compressed > archive_bytes) return false;
    switch (entry.method) {
    case method_stored: return entry.size == entry.compressed;
    case method_deflate: return entry.size <= entry.compressed * 1032 + 1024;
    case method_zstd: return entry.size <= (entry.compressed / 4 + 1) * (128 << 10);
    default: return true;
    }
}

std::unique_ptr<Archive> Archive::open(const uint8_t* data, uint64_t size, const Limits& limits, std::string& why) {
    why.clear();
    std::unique_ptr<Archive> archive(new Archive(data, size));
    uint64_t& work = archive->m_work;

    // The end records, in the archive's order, and what all of them state:
    // which of them names the directory is not known until one is read, so the
    // bounds hold for all of them together, before any directory is read.
    const uint64_t window = std::min(size, end_search_bytes);
    const uint64_t window_start = size - window;
    work += window;
    std::vector<EndRecord> ends;
    std::string passed;  // why the last end record signature found is no end record
    uint64_t stated = 0;
    uint64_t stated_bytes = 0;
    auto stating = [&](const std::string& one, const std::string& many) {
        return ends.size() == 1 ? one : "its " + text(ends.size()) + " end records state " + many;
    };
    // A full window leaves its first bytes for a zip64 locator.
    for (uint64_t at = window == end_search_bytes ? zip64_locator_bytes : 0; at + end_bytes <= window; ++at) {
        const uint8_t* end = data + window_start + at;
        if (read32(end) != end_signature) continue;
        ++work;
        const uint64_t end_at = window_start + at;
        EndRecord record;
        if (at >= zip64_locator_bytes && read32(end - zip64_locator_bytes) == zip64_locator_signature) {
            const uint64_t locator_at = end_at - zip64_locator_bytes;
            const uint64_t record_at = read64(end - zip64_locator_bytes + 8);
            if (record_at > locator_at || locator_at - record_at < zip64_end_bytes) {
                passed = "its zip64 locator names no zip64 end record before it";
                continue;
            }
            const uint8_t* zip64 = data + record_at;
            if (read32(zip64) != zip64_end_signature) {
                passed = "its zip64 locator names no zip64 end record before it";
                continue;
            }
            if (read64(zip64 + 24) != read64(zip64 + 32)) {
                passed = in_parts("zip64 end record", read64(zip64 + 24), read64(zip64 + 32));
                continue;
            }
            record.zip64 = true;
            record.directory_end = record_at;
            record.entries = read64(zip64 + 32);
            record.directory_bytes = read64(zip64 + 40);
            record.directory_at = read64(zip64 + 48);
            if (read32(zip64 + 16) != 0 || read32(zip64 + 20) != 0) record.fault = in_parts("zip64 end record", 0, 0);
            for (const std::string& disagreement :
                 {zip64_disagrees(read16(end + 10), marker16, record.entries, 0x10000, "", " entries"),
                  zip64_disagrees(read32(end + 12), marker32, record.directory_bytes, 0, "a central directory of ",
                                  " bytes"),
                  zip64_disagrees(read32(end + 16), marker32, record.directory_at, 0, "a central directory at byte ",
                                  "")}) {
                if (record.fault.empty()) record.fault = disagreement;
            }
        } else {
            if (read32(end + 4) != 0 || read16(end + 8) != read16(end + 10)) {
                passed = in_parts("end record", read16(end + 8), read16(end + 10));
                continue;
            }
            record.directory_end = end_at;
            record.entries = read16(end + 10);
            record.directory_bytes = read32(end + 12);
            record.directory_at = read32(end + 16);
        }
        if (read16(end + 20) > window - at - end_bytes && record.fault.empty()) {
            record.fault = "its end record's comment runs past the archive's end";
        }
        ends.push_back(std::move(record));
        stated = saturating_sum(stated, ends.back().entries);
        stated_bytes = saturating_sum(stated_bytes, ends.back().directory_bytes);
        if (stated > limits.entries) {
            why = stating("it states " + text(stated) + " entries", text(stated) + " entries in all") +
                  ", more than " + text(limits.entries);
            return nullptr;
        }
        if (stated_bytes > limits.directory_bytes) {
            why = stating("it states a central directory of " + text(stated_bytes) + " bytes",
                          "central directories of " + text(stated_bytes) + " bytes in all") +
                  ", more than " + text(limits.directory_bytes);
            return nullptr;
        }
    }
    if (ends.empty()) {
        why = !passed.empty() ? passed
              : size < end_bytes ? "it is too short to be a zip archive"
                                 : "it has no end record: it is not a zip archive";
        return nullptr;
    }

    // The first end record whose central directory reads is the archive's.
    // Walking a directory stops at the bound of entries; all of them together
    // take no more bytes than the bound of the directory.
    std::vector<Entry>& entries = archive->m_entries;
    std::string fault;
    for (const EndRecord& end : ends) {
        fault = end.fault;
        if (!fault.empty()) continue;
        if (!inside(end.directory_at, end.directory_bytes, end.directory_end)) {
            fault = "its central directory (" + text(end.directory_bytes) + " bytes at byte " + text(end.directory_at) +
                    ") does not lie before its end record";
            continue;
        }
        entries.clear();
        entries.reserve(end.entries);
        const uint8_t* record = data + end.directory_at;
        uint64_t left = end.directory_bytes;
        uint64_t expected = end.entries;
        while (left > 0) {
            // Some writers state the count of an archive past 65,535 entries
            // modulo 65,536 in a plain end record: while the directory holds
            // further records, the count is read as 65,536 more.
            if (entries.size() == expected) {
                if (end.zip64 || left < central_bytes) break;
                expected += 0x10000;
            }
            if (entries.size() == limits.entries) {
                why = ends.size() == 1 ? "its central directory holds more than " + text(limits.entries) + " entries"
                                       : stating("", text(stated) + " entries in all, and the central directory of "
                                                                    "one holds more than " +
                                                         text(limits.entries));
                entries.clear();
                return nullptr;
            }
            ++work;
            const uint64_t number = entries.size() + 1;
            if (left < central_bytes || read32(record) != central_signature) {
                fault = "its central directory's record " + text(number) + " (at byte " +
                        text(static_cast<uint64_t>(record - data)) + ") is no record";
                break;
            }
            const uint64_t name_bytes = read16(record + 28), extra_bytes = read16(record + 30);
            const uint64_t record_bytes = central_bytes + name_bytes + extra_bytes + read16(record + 32);
            if (record_bytes > left) {
                fault = "its central directory's record " + text(number) + " runs past the directory's end";
                break;
            }
            Entry entry;
            entry.flags = read16(record + 8);
            entry.method = read16(record + 10);
            entry.crc = read32(record + 16);
            entry.compressed = read32(record + 20);
            entry.size = read32(record + 24);
            entry.name_bytes = static_cast<uint16_t>(name_bytes);
            entry.local_at = read32(record + 42);
            entry.name_at = reinterpret_cast<const char*>(record + central_bytes);
            // The values marked for the zip64 field stand there in this order,
            // 8 bytes each.
            uint64_t* const marked[] = {&entry.size, &entry.compressed, &entry.local_at};
            const uint32_t needed =
                (entry.size == marker32) + (entry.compressed == marker32) + (entry.local_at == marker32);
            if (needed != 0) {
                uint64_t field_bytes = 0;
                const uint8_t* field =
                    find_zip64_field(record + central_bytes + name_bytes, extra_bytes, field_bytes, work);
                if (field == nullptr || field_bytes < 8 * needed) {
                    fault = "its central directory's record " + text(number) + " marks " + text(needed) +
                            " values for its zip64 field, which " +
                            (field == nullptr ? std::string("it does not have")
                                              : "holds " + text(field_bytes) + " bytes");
                    break;
                }
                for (uint64_t* value : marked) {
                    if (*value != marker32) continue;
                    *value = read64(field);
                    field += 8;
                }
            }
            entries.push_back(entry);
            record += record_bytes;
            left -= record_bytes;
        }
        if (!fault.empty()) continue;
        if (entries.size() != expected || left != 0) {
            fault = "its end record states " + text(end.entries) + " entries in " + text(end.directory_bytes) +
                    " bytes, but its central directory holds " + text(entries.size()) + " records in " +
                    text(end.directory_bytes - left) + " bytes";
            continue;
        }
        why = place_entries(data, size, entries, work);
        if (!why.empty()) return nullptr;
        return archive;
    }
    why = ends.size() == 1 ? fault
                           : "none of its " + text(ends.size()) + " end records names a central directory that "
                             "reads; the last: " + fault;
    return nullptr;
}

template <class Output>
std::string Archive::read_into(const Entry& entry, Output& output) const {
    if (entry.encrypted()) return "it is encrypted";
    if (entry.method != method_stored && entry.method != method_deflate && entry.method != method_zstd)
        return "compression method " + text(entry.method) + " is not read";
    const std::string local_why = local_fault(m_data, m_size, entry);
    if (!local_why.empty()) return local_why;
    const uint8_t* local = m_data + entry.local_at;
    const uint64_t extra_at = entry.local_at + local_bytes + entry.name_bytes, extra_bytes = read16(local + 28);
    const uint64_t data_at = extra_at + extra_bytes;
    // Sizes are stated in the local header unless a data descriptor after the data holds them.
    if ((read16(local + 6) & 8) == 0) {
        uint64_t compressed = read32(local + 18), size = read32(local + 22);
        if (compressed == marker32 || size == marker32) {
            // A local zip64 field holds both sizes, the decoded one first.
            uint64_t field_bytes = 0, steps = 0;
            const uint8_t* field = inside(extra_at, extra_bytes, m_size)
                                       ? find_zip64_field(m_data + extra_at, extra_bytes, field_bytes, steps)
                                       : nullptr;
            if (field == nullptr || field_bytes < 16)
                return "its local header marks its sizes for a zip64 field it does not hold";
            size = read64(field);
            compressed = read64(field + 8);
        }
        if (compressed != entry.compressed || size != entry.size)
            return "its local header states " + text(size) + " bytes (" + text(compressed) + " stored), its record " +
                   text(entry.size) + " (" + text(entry.compressed) + ")";
    }
    if (!inside(data_at, entry.compressed, m_size)) return "its data runs past the archive's end";
    const uint8_t* data = m_data + data_at;
    switch (entry.method) {
    case method_stored: {
        if (entry.compressed != entry.size)
            return "it is stored, but states " + text(entry.size) + " bytes for " + text(entry.compressed) + " of data";
        StoredDecoder decoder(data, entry.compressed);
        return decode(decoder, output, entry.size, entry.crc);
    }
    case method_deflate: {
        DeflateDecoder decoder(data, entry.compressed);
        if (!decoder.ready()) return "no memory to inflate it";
        return decode(decoder, output, entry.size, entry.crc);
    }
    default: {
        const std::string window_why = zstd_window_fault(data, entry.compressed);
        if (!window_why.empty()) return window_why;
        if constexpr (Output::whole) {
            // The whole output at once: the frame decodes into it without a window of its own.
            uint8_t none = 0;
            uint64_t room = 0;
            uint8_t* out = output.window(room);
            const size_t decoded =
                ZSTD_decompress(out != nullptr ? out : &none, room, data, static_cast<size_t>(entry.compressed));
            if (ZSTD_isError(decoded))
                return ZSTD_getErrorCode(decoded) == ZSTD_error_dstSize_tooSmall
                           ? "it decodes to more than the " + text(entry.size) + " bytes it states"
                           : "its compressed data is broken";
            if (decoded != entry.size)
                return "it decodes to " + text(decoded) + " bytes, not the " + text(entry.size) + " it states";
            if (static_cast<uint32_t>(crc32_z(0, out != nullptr ? out : &none, decoded)) != entry.crc)
                return "its CRC-32 does not match";
            return "";
        } else {
            ZstdDecoder decoder(data, entry.compressed);
            if (!decoder.ready()) return "no memory to decode it";
            return decode(decoder, output, entry.size, entry.crc);
        }
    }
    }
}

std::string Archive::place_fault(const Entry& entry) const {
    std::string why = local_fault(m_data, m_size, entry);
    if (why.empty() && !inside(data_start(m_data, entry.local_at), entry.compressed, m_size))
        why = "its data runs past the archive's end";
    return why;
}

std::string Archive::read(const Entry& entry, uint8_t* out) const {
    BufferOutput output(out, entry.size);
    return read_into(entry, output);
}

std::string Archive::read(const Entry& entry, std::vector<uint8_t>& out, uint64_t most) const {
    VectorOutput output(out, entry.size, most);
    return read_into(entry, output);
}

}  // namespace kalvo::zip
