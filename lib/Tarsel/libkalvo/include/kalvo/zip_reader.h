// Zip archives from outside: texture packs (".vsz") and packed mods (".kvd").
// The end records and the central directory are read here, over bytes the
// caller holds (a mapped file or an image in memory), into one record per
// entry; the reader keeps no table of names and no extra field. An entry is
// read on request: its local header checked against its record, its data
// inflated (deflate, zstd) or copied (stored), then its size and CRC-32 checked.
//
// What opening costs is bounded by what the archive's end records state, read
// before any directory is: Limits::entries records and Limits::directory_bytes
// bytes, whatever the names, extra fields or number of end records. Extra
// fields are skipped by their length; only a record that marks a size or its
// offset for a zip64 field has its extra fields walked, to find that field.
// Opening also looks at each record's local header, so that no two entries'
// local headers and data share a byte: records naming one stream, or a stream
// that runs into another entry, would let a few bytes of archive be decoded
// once for each record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo::zip {

// The most entries an archive's end records may state, and the most bytes of
// central directory. This game's textures number in the thousands and the
// largest packs hold tens of thousands of files; a directory of 200,000
// entries with ordinary names takes about 15 MiB.
constexpr uint64_t max_entries = 200000;
constexpr uint64_t max_directory_bytes = uint64_t{64} << 20;

struct Limits {
    uint64_t entries = max_entries;
    uint64_t directory_bytes = max_directory_bytes;

    bool operator==(const Limits&) const = default;
};

// The compression methods read; an entry of another method is listed but never read.
constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflate = 8;
constexpr uint16_t method_zstd = 93;

// The largest window a zstd frame may ask for, whether the entry is decoded
// into a buffer of its size or a slice at a time: a frame past it is refused
// with its window named. No entry read from an archive is larger than 512 MiB
// (a packed mod's entry; a texture pack's files are at most 256 MiB), and a
// frame never needs a window larger than what it decodes to.
constexpr unsigned max_zstd_window_log = 29;
constexpr uint64_t max_zstd_window = uint64_t{1} << max_zstd_window_log;

// One central-directory record, its zip64 values in place of the 32-bit ones
// they stand for. Nothing here has been checked against the entry's data.
struct Entry {
    const char* name_at = nullptr;  // the stored name's bytes, inside the archive
    uint64_t local_at = 0;          // the local header's offset
    uint64_t compressed = 0;        // bytes of data as stored
    uint64_t size = 0;              // bytes once decoded
    uint32_t crc = 0;
    uint16_t name_bytes = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    // Whether a local header that names the entry and states its method as the
    // record does is where the record places it, its data inside the archive:
    // else the entry never reads, whatever its data (Archive::place_fault says why).
    bool placed = false;

    std::string_view name() const { return {name_at, name_bytes}; }
    bool encrypted() const { return (flags & 1) != 0; }
};

// Whether an entry's stated sizes could be true of its data: a stored entry
// holds its size, compressed data lies inside the archive, and the decoded size
// is within what the method can make of the compressed bytes (deflate at most
// 1032 bytes per byte; zstd at most one 128 KiB block per 4-byte block).
// Callers size their buffers by the stated size, so an entry whose size cannot
// be true is best given no size at all: it would cost memory it never fills.
bool sizes_possible(const Entry& entry, uint64_t archive_bytes);

class Archive {
public:
    // Reads the end records and the central directory of the `size` bytes at
    // `data`, which must stay readable and unchanged while the archive and its
    // entries are used. Null when the archive is refused, with `why` saying why
    // in one clause ("it states 5 entries, more than 4"). Every end record in
    // the archive's last 64 KiB counts against `limits`, all of them together,
    // before any directory is read; the first whose directory reads is the
    // archive's. An archive in which two entries' local headers and data
    // overlap is refused (the entries whose local header or data does not lie
    // where their record places them take no part: they never read).
    static std::unique_ptr<Archive> open(const uint8_t* data, uint64_t size, const Limits& limits,
                                         std::string& why);

    // The entries in the directory's order.
    const std::vector<Entry>& entries() const { return m_entries; }
    uint64_t bytes() const { return m_size; }
    // The steps opening took: each byte of the archive's tail searched for end
    // records, each end record, central-directory record, extra-field header
    // and local header looked at. Tests compare it with what the archive holds.
    uint64_t work() const { return m_work; }

    // Why the entry never reads, found from its local header alone: none is
    // where its record places it, it names another file or states another
    // method, or the entry's data runs past the archive's end; "" when the
    // entry is placed. Reading an entry makes these checks too.
    std::string place_fault(const Entry& entry) const;

    // Reads the whole entry into `out`, which holds entry.size bytes; "" when
    // it is read, else why not, in one clause. Writes nothing past entry.size
    // bytes; on a failure `out` may hold part of the data. Safe to call from
    // many threads at once.
    std::string read(const Entry& entry, uint8_t* out) const;
    // The same into `out`, grown as the data is decoded, a slice at a time, so
    // that a size the entry overstates costs no more memory than its data. With
    // `most` below the stated size only the first `most` decoded bytes are read,
    // and decoding stops there: "" once `out` holds them, with neither the size
    // nor the CRC-32 checked (nothing past them is decoded); a stream that ends
    // or breaks sooner fails as above.
    std::string read(const Entry& entry, std::vector<uint8_t>& out,
                     uint64_t most = UINT64_MAX) const;

private:
    Archive(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    template <class Output>
    std::string read_into(const Entry& entry, Output& output) const;

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_work = 0;
    std::vector<Entry> m_entries;
};

}  // namespace kalvo::zip
