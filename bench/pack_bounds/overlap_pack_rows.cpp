// Zip packs whose central-directory records share one local record, pinned to one core by the
// caller:
// - BM_OverlapPack/N/T: a zip pack of N central records "textures/tNNNNNN.png" that all name one
//   local record: a 1 x 1 PNG header (signature and header chunk) followed by zeros to 256 MiB,
//   deflated (about 260 KB), and a database that preloads every texture and names each record's
//   file. Loaded through loadReplacementPacks on the CPU driver with T stream threads, the wait
//   for its preloaded files included, and reported as timedLoad does. "archive_kib" is the
//   archive's size. Were the records read, each would inflate its 256 MiB.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack_bounds/kit.h"
#include "support/texture_pack_files.h"
#include "textures/replacement_database.h"
#include "textures/texture_cache.h"

namespace {

using namespace Vesmer;
using pack_bounds::device;
namespace fs = std::filesystem;

void put(Bytes &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

// `head` followed by zeros to `total` bytes, raw-deflated a slice at a time, with the CRC-32 of
// the whole.
Bytes deflatedZeros(const Bytes &head, uint64_t total, uint32_t &crc) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    Bytes chunk(1 << 16);
    uLong sum = crc32(0, head.data(), uInt(head.size()));
    uint64_t fed = 0;
    auto feed = [&](const uint8_t *data, uInt bytes, int flush) {
        stream.next_in = const_cast<Bytef *>(data);
        stream.avail_in = bytes;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0 || stream.avail_in != 0);
    };
    feed(head.data(), uInt(head.size()), Z_NO_FLUSH);
    fed = head.size();
    while (fed < total) {
        const uInt bytes = uInt(std::min<uint64_t>(zeros.size(), total - fed));
        sum = crc32(sum, zeros.data(), bytes);
        fed += bytes;
        feed(zeros.data(), bytes, fed == total ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    crc = uint32_t(sum);
    return out;
}

// A local header and its data at `out`'s end; returns the header's offset.
uint64_t putLocal(Bytes &out, const std::string &name, const Bytes &data, uint32_t crc, uint64_t size) {
    const uint64_t at = out.size();
    put(out, 0x04034B50, 4);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, 8, 2); // deflate
    put(out, 0, 4); // time, date
    put(out, crc, 4);
    put(out, data.size(), 4);
    put(out, size, 4);
    put(out, name.size(), 2);
    put(out, 0, 2);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    return at;
}

void putCentral(Bytes &out, const std::string &name, uint64_t compressed, uint32_t crc, uint64_t size, uint64_t at) {
    put(out, 0x02014B50, 4);
    put(out, 0x031E, 2);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, 8, 2);
    put(out, 0, 4);
    put(out, crc, 4);
    put(out, compressed, 4);
    put(out, size, 4);
    put(out, name.size(), 2);
    put(out, 0, 6); // extra fields, comment, disk
    put(out, 0, 2);
    put(out, 0x81A40000, 4);
    put(out, at, 4);
    out.insert(out.end(), name.begin(), name.end());
}

std::string texturePath(uint32_t i) {
    return "textures/t" + pack_bounds::number(i);
}

// The pack of BM_OverlapPack with `records` records naming the one local record.
Bytes overlapPack(uint32_t records) {
    const Bytes png = encodePNG(1, 1, Bytes(4, 0));
    const Bytes head(png.begin(), png.begin() + 8 + 25); // the signature and the header chunk
    constexpr uint64_t size = uint64_t(256) << 20;
    uint32_t crc = 0;
    const Bytes data = deflatedZeros(head, size, crc);

    std::string text = R"({"configuration": {"defaultOperation": "preload"}, "textures": [)";
    for (uint32_t i = 0; i < records; i++) {
        text += std::string(i ? "," : "") + R"({"path": ")" + texturePath(i) + R"(", "hashes": {"vesmer": ")" +
            hashToText(0x4000000000000000ull + i) + R"("}})";
    }
    text += "]}";
    const Bytes textBytes(text.begin(), text.end());
    const Bytes database = deflateRaw(textBytes);

    Bytes archive;
    const uint64_t shared = putLocal(archive, texturePath(0) + ".png", data, crc, size);
    const uint64_t databaseAt = putLocal(archive, "vesmer.json", database, crc32Of(textBytes), textBytes.size());
    const uint64_t directoryAt = archive.size();
    for (uint32_t i = 0; i < records; i++) {
        putCentral(archive, texturePath(i) + ".png", data.size(), crc, size, shared);
    }
    putCentral(archive, "vesmer.json", database.size(), crc32Of(textBytes), textBytes.size(), databaseAt);
    const uint64_t directoryBytes = archive.size() - directoryAt;
    const uint64_t entries = uint64_t(records) + 1;
    // A zip64 end record and its locator, for counts past 65,535.
    const uint64_t zip64At = archive.size();
    put(archive, 0x06064B50, 4);
    put(archive, 44, 8);
    put(archive, 45, 2);
    put(archive, 45, 2);
    put(archive, 0, 8); // this disk, the directory's disk
    put(archive, entries, 8);
    put(archive, entries, 8);
    put(archive, directoryBytes, 8);
    put(archive, directoryAt, 8);
    put(archive, 0x07064B50, 4);
    put(archive, 0, 4);
    put(archive, zip64At, 8);
    put(archive, 1, 4);
    put(archive, 0x06054B50, 4);
    put(archive, 0, 4);
    put(archive, 0xFFFF, 2);
    put(archive, 0xFFFF, 2);
    put(archive, 0xFFFFFFFF, 4);
    put(archive, 0xFFFFFFFF, 4);
    put(archive, 0, 2);
    return archive;
}

void BM_OverlapPack(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const fs::path folder = pack_bounds::scratch("overlap");
    const fs::path pack = folder / "overlap.vsz";
    {
        const Bytes archive = overlapPack(uint32_t(state.range(0)));
        std::ofstream(pack, std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));
        state.counters["archive_kib"] = double(archive.size() >> 10);
    }
    for (auto _ : state) {
        TextureCache cache(d.direct.get(), d.copy.get(), uint32_t(state.range(1)), d.library.get());
        pack_bounds::timedLoad(state, cache, pack);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_OverlapPack)->Args({40, 1})->Args({40, 2})->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
