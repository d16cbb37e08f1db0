/*
 * Makes the inputs of texture pack tests in memory or on disk: compressed streams, ZIP archives,
 * PNG and DDS images, low mip records and very deep folder trees. The binary builders append to a
 * `Bytes` through the little-endian put helpers, while PNG chunks use a big-endian one. Several
 * specs let a header field be overridden apart from the data it describes, so a file can
 * contradict itself on purpose. The encoders throw on failure; the folder functions return false
 * or -1 and work through open folder descriptors, so that path length does not limit the depth.
 */
#include "support/texture_pack_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "textures/file_system.h"
#pragma GCC diagnostic pop

namespace Vesmer {

namespace {

// Low byte first whatever the host's order, as ZIP and DDS fields require; 0x0800 is stored as 00
// 08.
void put16(Bytes &out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(Bytes &out, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void put64(Bytes &out, uint64_t v) {
    for (int i = 0; i < 8; i++) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void putBytes(Bytes &out, const void *data, size_t size) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

Bytes deflateRaw(const Bytes &data) {
    z_stream stream{};
    // Negative window bits select raw deflate without the zlib header and checksum, which is the
    // form ZIP method 8 stores.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // `deflateBound` gives enough room for one call with Z_FINISH to complete the stream, so any
    // result but Z_STREAM_END below is an error.
    Bytes out(deflateBound(&stream, uLong(data.size())));
    stream.next_in = const_cast<Bytes::value_type *>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

// Yields the raw deflate stream of `head` followed by `zeros` zero bytes, and their CRC, without
// ever holding that many zeros. One compressed piece of 1 MiB is repeated as bytes: 3 MiB + 5
// zeros become three copies of the piece and a rest of 5.
Bytes deflateHeadThenZeros(const Bytes &head, uint64_t zeros, uint32_t &crc) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    constexpr uint64_t Piece = uint64_t(1) << 20;
    const Bytes pieceOfZeros(Piece, 0);
    // Each part ends with a full flush, so what follows refers to nothing before it: the part
    // of one piece of zeros may stand any number of times in a row.
    auto part = [&](const uint8_t *data, uint64_t size, int flush) {
        // The extra 64 bytes leave room for the marker that a full flush adds.
        Bytes out(deflateBound(&stream, uLong(size)) + 64);
        stream.next_in = const_cast<Bytef *>(data);
        stream.avail_in = uInt(size);
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        const int result = deflate(&stream, flush);
        // Only the finishing call may report the stream's end. Input left over would mean that the
        // part is incomplete, and repeating it would then give wrong data.
        if ((flush == Z_FINISH && result != Z_STREAM_END) || (flush != Z_FINISH && result != Z_OK) ||
            stream.avail_in != 0) {
            throw std::runtime_error("deflate");
        }
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    Bytes deflated = part(head.data(), head.size(), Z_FULL_FLUSH);
    crc = uint32_t(crc32(0, head.data(), uInt(head.size())));
    const uint64_t pieces = zeros / Piece;
    const uint64_t rest = zeros % Piece;
    if (pieces > 0) {
        const Bytes zeroPart = part(pieceOfZeros.data(), Piece, Z_FULL_FLUSH);
        const uLong pieceCrc = crc32(0, pieceOfZeros.data(), uInt(Piece));
        for (uint64_t i = 0; i < pieces; i++) {
            deflated.insert(deflated.end(), zeroPart.begin(), zeroPart.end());
            // `crc32_combine` extends the checksum by the piece's length from the two CRCs alone,
            // so the cost does not depend on the zeros themselves.
            crc = uint32_t(crc32_combine(crc, pieceCrc, z_off_t(Piece)));
        }
    }
    // This runs even when the rest is 0, since the stream still needs its final block.
    const Bytes last = part(pieceOfZeros.data(), rest, Z_FINISH);
    deflated.insert(deflated.end(), last.begin(), last.end());
    crc = uint32_t(crc32_combine(crc, crc32(0, pieceOfZeros.data(), uInt(rest)), z_off_t(rest)));
    deflateEnd(&stream);
    return deflated;
}

Bytes zstdCompress(const Bytes &data) {
    Bytes out(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size)) {
        throw std::runtime_error("ZSTD_compress");
    }
    out.resize(size);
    return out;
}

// Compresses `data` and then replaces the frame header with one that states a chosen window,
// whatever window the blocks really need. `windowLog` must be at least 10 and at most 41 to fit
// the descriptor's five exponent bits.
Bytes zstdFrameWithWindow(const Bytes &data, uint32_t windowLog, uint32_t mantissa, bool statesSize) {
    ZSTD_CCtx *context = ZSTD_createCCtx();
    // Without content size and checksum the header is exactly six bytes: magic, descriptor,
    // window. The check on frame[4] below confirms this before the header is cut off.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    Bytes frame(ZSTD_compressBound(data.size()));
    const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    // Magic number, a descriptor stating no content size, no single segment, no dictionary and no
    // checksum, then a window descriptor: the blocks follow.
    if (ZSTD_isError(size) || size < 6 || frame[4] != 0) {
        throw std::runtime_error("ZSTD_compress2");
    }
    Bytes out(frame.begin(), frame.begin() + 4);
    out.push_back(statesSize ? 0x80 : 0x00); // a content size of 4 bytes, or none
    // The exponent takes the upper five bits and the mantissa, in eighths, the lower three. A
    // `windowLog` of 20 with mantissa 4 gives 10 * 8 + 4 = 84, a window of 1.5 MiB.
    out.push_back(uint8_t((windowLog - 10) << 3 | (mantissa & 7)));
    if (statesSize) {
        for (int i = 0; i < 4; i++) {
            out.push_back(uint8_t(data.size() >> (8 * i)));
        }
    }
    // The blocks are copied as they are, including the mark on the last one.
    out.insert(out.end(), frame.begin() + 6, frame.begin() + ptrdiff_t(size));
    return out;
}

uint32_t crc32Of(const Bytes &data) {
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

// Pseudo-random bytes that compress badly; the same size and seed give the same bytes on every
// run.
Bytes noiseBytes(size_t size, uint32_t seed) {
    Bytes out(size);
    // The generator can never leave a state of zero, so the 1 is added to keep seed 0 from
    // starting there.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t &byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state);
    }
    return out;
}

// Each field is only an id and a length of zero, 4 bytes in all. A count of 3 from 0x7000 gives 12
// bytes with ids 0x7000 to 0x7002; ids wrap after 0xFFFF.
Bytes extraFields(uint32_t count, uint16_t firstId) {
    Bytes fields;
    for (uint32_t i = 0; i < count; i++) {
        put16(fields, uint16_t(firstId + i));
        put16(fields, 0);
    }
    return fields;
}

// Writes local headers and data straight into the archive while collecting the central directory
// on the side, since the directory has to follow the last entry. Optional fields of an entry
// replace only what the headers state, not the bytes written.
Bytes buildZip(const std::vector<ZipEntrySpec> &entries) {
    Bytes archive;
    Bytes central;
    bool anyZip64 = false;
    for (const ZipEntrySpec &entry : entries) {
        Bytes data;
        // Ready-made data goes in as it stands, whatever the method says; `content` then only
        // supplies the default CRC and uncompressed size.
        if (entry.data) {
            data = *entry.data;
        } else if (entry.method == 8) {
            data = deflateRaw(entry.content);
        } else if (entry.method == 93) {
            data = zstdCompress(entry.content);
        } else {
            data = entry.content;
        }
        const uint32_t crc = entry.crc.value_or(crc32Of(entry.content));
        const uint64_t compressed = entry.compressedSize.value_or(data.size());
        const uint64_t uncompressed = entry.uncompressedSize.value_or(entry.content.size());
        // The default offset is the archive's size at this moment, so it has to be taken before
        // this entry's header is appended.
        const uint64_t offset = entry.localHeaderOffset.value_or(archive.size());
        const uint16_t version = entry.zip64 ? 45 : 20;
        anyZip64 = anyZip64 || entry.zip64;

        Bytes localExtra;
        Bytes centralExtra;
        // A ZIP64 entry sets its 32-bit fields to all ones and keeps the real values in extra
        // field 1. The local one has 16 bytes for the two sizes, the central one 24 with the
        // offset. The uncompressed size comes first here, the reverse of the order in the headers.
        if (entry.zip64) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, uncompressed);
            put64(localExtra, compressed);
            put16(centralExtra, 0x0001);
            put16(centralExtra, 24);
            put64(centralExtra, uncompressed);
            put64(centralExtra, compressed);
            put64(centralExtra, offset);
        }
        localExtra.insert(localExtra.end(), entry.localExtra.begin(), entry.localExtra.end());
        centralExtra.insert(centralExtra.end(), entry.centralExtra.begin(), entry.centralExtra.end());
        const uint32_t compressed32 = entry.zip64 ? 0xFFFFFFFF : uint32_t(compressed);
        const uint32_t uncompressed32 = entry.zip64 ? 0xFFFFFFFF : uint32_t(uncompressed);
        const uint32_t offset32 = entry.zip64 ? 0xFFFFFFFF : uint32_t(offset);

        put32(archive, 0x04034B50);
        put16(archive, version);
        put16(archive, 0x0800); // UTF-8 names
        put16(archive, entry.method);
        put16(archive, 0);      // time
        put16(archive, 0x21);   // date: 1980-01-01
        put32(archive, crc);
        put32(archive, compressed32);
        put32(archive, uncompressed32);
        // Name and extra lengths are cut to 16 bits here, while the bytes themselves are written
        // in full. Both must stay below 65536 for the header to match; `extraFields` reaches that
        // with 16384 fields.
        put16(archive, uint16_t(entry.name.size()));
        put16(archive, uint16_t(localExtra.size()));
        putBytes(archive, entry.name.data(), entry.name.size());
        putBytes(archive, localExtra.data(), localExtra.size());
        putBytes(archive, data.data(), data.size());

        put32(central, 0x02014B50);
        put16(central, 0x031E); // made by: Unix, 3.0
        put16(central, version);
        put16(central, 0x0800);
        put16(central, entry.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, compressed32);
        put32(central, uncompressed32);
        put16(central, uint16_t(entry.name.size()));
        put16(central, uint16_t(centralExtra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The upper 16 bits hold the Unix mode, 0100644 in octal. They are read that way because
        // the made-by field names Unix as the system.
        put32(central, 0x81A40000); // regular file, rw-r--r--
        put32(central, offset32);
        putBytes(central, entry.name.data(), entry.name.size());
        putBytes(central, centralExtra.data(), centralExtra.size());
    }
    // Taken before the directory is appended, because the end records must point at its first
    // byte.
    const uint64_t centralOffset = archive.size();
    putBytes(archive, central.data(), central.size());
    // One ZIP64 entry is enough to give the whole archive the ZIP64 end record and its locator.
    if (anyZip64) {
        const uint64_t endOffset = archive.size();
        put32(archive, 0x06064B50);
        // The size excludes the signature and this field itself: two 2-byte, two 4-byte and four
        // 8-byte values make 44.
        put64(archive, 44);
        put16(archive, 45);
        put16(archive, 45);
        put32(archive, 0);
        put32(archive, 0);
        put64(archive, entries.size());
        put64(archive, entries.size());
        put64(archive, central.size());
        put64(archive, centralOffset);
        put32(archive, 0x07064B50);
        put32(archive, 0);
        // The locator gives the position of the ZIP64 end record, which a reader finds by looking
        // just before the ordinary end record.
        put64(archive, endOffset);
        put32(archive, 1);
    }
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    // All ones in the counts, size and offset send the reader to the ZIP64 record for the real
    // values.
    put16(archive, anyZip64 ? 0xFFFF : uint16_t(entries.size()));
    put16(archive, anyZip64 ? 0xFFFF : uint16_t(entries.size()));
    put32(archive, anyZip64 ? 0xFFFFFFFF : uint32_t(central.size()));
    put32(archive, anyZip64 ? 0xFFFFFFFF : uint32_t(centralOffset));
    put16(archive, 0);
    return archive;
}

// Uses only the name, content and method of each entry; the overrides that `buildZip` honours have
// no effect here. Method 8 is deflated and any other method is stored.
void writeZipWithLibrary(const std::filesystem::path &path, const std::vector<ZipEntrySpec> &entries) {
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open " + path.string());
    }
    for (const ZipEntrySpec &entry : entries) {
        // The buffer is not copied, and the library reads it only in `zip_close`, so `entries`
        // must stay unchanged until then.
        zip_source_t *source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index =
            source != nullptr ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns the source only once the file has been added; after a failure it
            // still has to be freed here.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add " + entry.name);
        }
        zip_set_file_compression(archive, zip_uint64_t(index), entry.method == 8 ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The file is written at this point, so most write errors show up here. A failed close leaves
    // the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close " + path.string());
    }
}

// `file` is resolved against the open folder, so it works at depths where a full path would be too
// long. An existing file is overwritten.
bool writeFileBelow(int folder, const std::string &file, const Bytes &content) {
    const int fd = ::openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        // A write may take only part of the data, so the loop continues from where it stopped.
        // Zero counts as failure too, or the loop might not end.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += size_t(n);
    }
    return ::close(fd) == 0;
}

namespace {

// With O_NOFOLLOW, opening a symbolic link fails instead of leading the walk out of the tree.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The name of the first folder in `folder`, after removing every entry that is not one; "" when
// none is left. False when an entry cannot be removed.
bool clearToFirstFolder(int folder, std::string &inner) {
    inner.clear();
    // `fdopendir` takes over the descriptor it gets and `closedir` closes it, so a duplicate keeps
    // the caller's own open.
    const int listing = ::dup(folder);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return false;
    }
    ::rewinddir(dir); // the duplicate shares the position of earlier listings
    bool removed = true;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info;
        // The entry itself is examined, not a link's target, so a link to a folder is unlinked
        // like a file.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            inner = name;
            // Entries after the first folder stay for a later call, once that folder is gone.
            break;
        }
        removed = removed && ::unlinkat(folder, name.c_str(), 0) == 0;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

// Nests `depth` folders of the same name below `base`, keeping only the current one open. The file
// goes into each level divisible by `every` and into the deepest: depth 10 with `every` 4 gives
// levels 4, 8 and 10, and `every` 0 gives only level 10.
bool makeFolderChain(const std::filesystem::path &base, uint32_t depth, const std::string &name,
    const std::string &file, const Bytes &content, uint32_t every) {
    int folder = ::open(base.c_str(), FolderFlags);
    bool made = folder >= 0;
    for (uint32_t level = 1; made && level <= depth; level++) {
        // An existing folder is accepted, so a chain can be laid over an earlier one.
        if (::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) {
            made = false;
            break;
        }
        const int inner = ::openat(folder, name.c_str(), FolderFlags);
        ::close(folder);
        folder = inner;
        made = folder >= 0;
        if (made && ((every != 0 && level % every == 0) || level == depth)) {
            made = writeFileBelow(folder, file, content);
        }
    }
    if (folder >= 0) {
        ::close(folder);
    }
    return made;
}

// Returns an open descriptor of the innermost folder, which the caller must close, or -1. With no
// names it is a duplicate of `base`, which itself stays open.
int makeFoldersBelow(int base, const std::vector<std::string> &names) {
    int folder = ::dup(base);
    for (const std::string &name : names) {
        if (folder < 0) {
            return -1;
        }
        ::mkdirat(folder, name.c_str(), 0755);
        // The result of `mkdirat` is not needed: if the folder neither existed nor could be made,
        // this open fails.
        const int inner = ::openat(folder, name.c_str(), FolderFlags);
        ::close(folder);
        folder = inner;
    }
    return folder;
}

uint32_t openDescriptorCount() {
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Without /proc the soft limit stands in for the count, an upper estimate rather than a
        // measured number.
        return uint32_t(limit.rlim_cur);
    }
    uint32_t count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    return count - 1; // the listing's own
}

// Removes a folder tree of any depth without recursion and with one folder descriptor held between
// steps. A path that does not exist counts as success, and a file or link is simply unlinked.
bool removeDeepFolder(const std::filesystem::path &folder) {
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(folder.c_str()) == 0;
    }
    int current = ::open(folder.c_str(), FolderFlags);
    std::vector<std::string> names; // the folders descended into, outermost first
    // Each pass either descends into the first folder found or, when none is left, goes up and
    // removes the one just emptied. For a top folder with x holding y, it enters x, then y,
    // removes y from x, lists x again, removes x from the top, and then removes the top.
    while (current >= 0) {
        std::string inner;
        if (!clearToFirstFolder(current, inner)) {
            break;
        }
        if (!inner.empty()) {
            const int next = ::openat(current, inner.c_str(), FolderFlags);
            ::close(current);
            current = next;
            names.push_back(inner);
            continue;
        }
        // No names left means that the walk is back at the top folder, which is the only one
        // removed by its path.
        if (names.empty()) {
            ::close(current);
            return ::rmdir(folder.c_str()) == 0;
        }
        // Back up through "..": the folder's own path may be too long to name.
        const int parent = ::openat(current, "..", FolderFlags);
        ::close(current);
        current = parent;
        // The folder is empty by now, as `rmdir` semantics require. The next pass lists the parent
        // again and so finds its remaining folders.
        if (current < 0 || ::unlinkat(current, names.back().c_str(), AT_REMOVEDIR) != 0) {
            break;
        }
        names.pop_back();
    }
    if (current >= 0) {
        ::close(current);
    }
    return false;
}

// `rgba` must hold width * height * 4 bytes, rows from the top without padding.
Bytes encodePNG(uint32_t width, uint32_t height, const Bytes &rgba) {
    Bytes out;
    // The library hands over the image through this callback, and `context` is the output buffer
    // passed below.
    auto append = [](void *context, void *data, int size) {
        putBytes(*static_cast<Bytes *>(context), data, size_t(size));
    };
    if (stbi_write_png_to_func(append, &out, int(width), int(height), 4, rgba.data(), int(width * 4)) == 0) {
        throw std::runtime_error("stbi_write_png_to_func");
    }
    return out;
}

namespace {

void putBigEndian32(Bytes &out, uint32_t v) {
    for (int i = 3; i >= 0; i--) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void pngChunk(Bytes &png, const char *type, const Bytes &data) {
    putBigEndian32(png, uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length is written.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

} // namespace

// The image data inflates to exactly `zeros` zero bytes, whether or not the stated size, colour
// type and depth call for that many. Large amounts stay cheap, since the input is fed from one
// zeroed buffer.
Bytes zeroDataPNG(uint32_t width, uint32_t height, uint64_t zeros, uint8_t colorType, uint8_t depth,
    uint8_t interlace) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBigEndian32(header, width);
    putBigEndian32(header, height);
    header.insert(header.end(), {depth, colorType, 0, 0, interlace});
    pngChunk(png, "IHDR", header);
    z_stream stream{};
    // PNG data needs the zlib header and checksum, so this is the plain init and not the raw form
    // used for ZIP.
    if (deflateInit(&stream, 9) != Z_OK) {
        throw std::runtime_error("deflateInit");
    }
    const Bytes input(size_t(1) << 20, 0);
    Bytes output(size_t(1) << 16);
    Bytes data;
    uint64_t left = zeros;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // With 2.5 MiB the rounds take 1, 1 and 0.5 MiB; `left` then is 0 and the last round
        // finishes the stream. With no zeros at all the first round finishes at once.
        const uint64_t now = std::min<uint64_t>(left, input.size());
        stream.next_in = const_cast<Bytef *>(input.data());
        stream.avail_in = uInt(now);
        left -= now;
        do {
            stream.next_out = output.data();
            stream.avail_out = uInt(output.size());
            result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            // A completely filled output buffer may mean that more is waiting, so the inner loop
            // calls again with the same flush until some room is left.
            data.insert(data.end(), output.data(), output.data() + (output.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    pngChunk(png, "IDAT", data);
    pngChunk(png, "IEND", {});
    return png;
}

Bytes buildDDS(const DDSSpec &spec) {
    Bytes out;
    put32(out, ddsFourCC("DDS "));
    // The header size leaves out the magic word: 28 bytes up to the mip count, 44 reserved, 32 of
    // pixel format and 20 of capabilities make 124.
    put32(out, 124);
    put32(out, spec.flags);
    put32(out, spec.height);
    put32(out, spec.width);
    put32(out, 0); // pitch or linear size
    put32(out, spec.depth);
    put32(out, spec.mipCount);
    out.resize(out.size() + 44, 0); // reserved
    put32(out, 32);
    // The DX10 form is announced by its FourCC, so the flag and the code are forced here and
    // `spec.fourCC` is ignored. The 20 bytes of the additional header then stand between the main
    // header and the data.
    put32(out, spec.dx10 ? (spec.pixelFlags | 0x4) : spec.pixelFlags);
    put32(out, spec.dx10 ? ddsFourCC("DX10") : spec.fourCC);
    put32(out, spec.bitCount);
    for (uint32_t mask : spec.masks) {
        put32(out, mask);
    }
    put32(out, 0x1000); // texture
    put32(out, spec.caps2);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    if (spec.dx10) {
        put32(out, spec.dxgiFormat);
        put32(out, spec.resourceDimension);
        put32(out, spec.miscFlags);
        put32(out, spec.arraySize);
        put32(out, 0);
    }
    putBytes(out, spec.data.data(), spec.data.size());
    return out;
}

// BC1 stores 8 bytes per block of 4 x 4 pixels, so an 8 x 8 level needs 32 bytes. `data` is taken
// as given, with the levels one after another.
DDSSpec bc1DDS(uint32_t width, uint32_t height, uint32_t levels, Bytes data) {
    DDSSpec spec;
    spec.width = width;
    spec.height = height;
    spec.mipCount = levels;
    spec.pixelFlags = 0x4;
    spec.fourCC = ddsFourCC("DXT1");
    spec.data = std::move(data);
    return spec;
}

// Appends one record to whatever `file` already holds and returns where each level's data starts,
// counted from the start of the file. An overridden level count changes only the stated number;
// the tables still follow `levels`.
std::vector<uint64_t> appendLowMipRecord(Bytes &file, const LowMipRecordSpec &record) {
    put32(file, record.magic);
    put32(file, record.version);
    put32(file, record.width);
    put32(file, record.height);
    put32(file, record.dxgiFormat);
    put32(file, record.levelCount.value_or(uint32_t(record.levels.size())));
    put32(file, uint32_t(record.path.size()));
    for (const LowMipLevelSpec &level : record.levels) {
        // All sizes come first and all pitches after them, as two tables rather than pairs.
        put32(file, level.size);
    }
    for (const LowMipLevelSpec &level : record.levels) {
        put32(file, level.pitch);
    }
    putBytes(file, record.path.data(), record.path.size());
    std::vector<uint64_t> offsets;
    for (const LowMipLevelSpec &level : record.levels) {
        // Rounds up to a multiple of 512 in the whole file, not within the record: 700 becomes
        // 1024, and 1024 stays.
        file.resize((file.size() + 511) / 512 * 512, 0);
        offsets.push_back(file.size());
        putBytes(file, level.data.data(), level.data.size());
        // Short level data is filled with zeros up to the stated size; longer data is written
        // whole.
        if (level.data.size() < level.size) {
            file.resize(file.size() + (level.size - level.data.size()), 0);
        }
    }
    return offsets;
}

std::vector<std::string> listed(const FileSystem &fileSystem) {
    std::vector<std::string> paths;
    const FileSystemIterator end = fileSystem.end();
    for (FileSystemIterator it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        paths.push_back(it->current());
    }
    // Sorting makes the result comparable with a fixed list, whatever order the iterator delivers.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// An empty optional means that loading failed; a file that loads with size 0 gives an empty
// `Bytes` instead.
std::optional<Bytes> loaded(const FileSystem &fileSystem, const std::string &path) {
    Bytes bytes(fileSystem.getSize(path));
    if (!fileSystem.load(path, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace Vesmer
