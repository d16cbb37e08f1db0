// What a large mods folder and a hostile code mod cost at start, one scenario per run (each
// reports the process's peak memory above what it held before the scenario, so run one at a
// time with --benchmark_filter):
// - BM_ThumbnailMods/N: the scan of N packed mods, each with a thumbnail of 16 MiB of zeros that
//   takes a few KiB on disk, then every thumbnail asked for once, as a mod list shows them.
// - BM_ManyPackedMods/N: the scan of N packed mods under the usual limit of 1,024 open files;
//   reports the mods refused, the files the process holds open afterwards and how many of 8
//   further open() calls succeed.
// - BM_SymbolFile/kind: reading a 64 MiB symbol file with its image, as a code mod's load does:
//   kind 0 is 8 Mi function records of one word each (over a 32 MiB image), kind 1 a file of the
//   same size shaped like a mod's (functions of 128 bytes with 24 relocations each).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "N64Kalvo/symbol_file.h"
#include "process_memory.h"
#include "kalvo/mods/mod_registry.h"

namespace {

namespace fs = std::filesystem;

// Standard output to /dev/null while it lives: the scan prints a line per mod, the reader a line
// per refusal, and the benchmark's own report goes there too.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_kept = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(m_kept, 1);
        ::close(m_kept);
    }

private:
    int m_kept = -1;
};

size_t open_files() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::string manifest(const std::string& id) {
    return R"({"game_id": "fh", "id": ")" + id + R"(", "display_name": ")" + id +
           R"(", "version": "1.0.0", "authors": ["a"], "minimum_kalvo_version": "0.0.0"})";
}

// A ".kvd" written by the zip library, its entries deflated.
void write_kvd(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return;
    for (const auto& [name, content] : files) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(archive);
}

// A mods folder of `count` packed mods, made once per count and kept for the run.
fs::path mods_folder(const std::string& kind, int64_t count, bool thumbnails) {
    const fs::path folder = fs::temp_directory_path() / ("fh-mod-bounds-" + kind + "-" + std::to_string(count));
    if (fs::exists(folder / "done")) return folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string thumbnail(size_t{16} << 20, '\0');
    for (int64_t i = 0; i < count; ++i) {
        const std::string id = "mod" + std::to_string(i);
        std::vector<std::pair<std::string, std::string>> files = {{"mod.json", manifest(id)}};
        if (thumbnails) files.emplace_back("thumb.png", thumbnail);
        write_kvd(folder / (id + ".kvd"), files);
    }
    std::ofstream(folder / "done") << "";
    return folder;
}

void BM_ThumbnailMods(benchmark::State& state) {
    const fs::path folder = mods_folder("thumbnails", state.range(0), true);
    for (auto _ : state) {
        kalvo::mods::ModRegistry registry;
        registry.add_game_registration("fh");
        const uint64_t start = reset_peak();
        std::vector<kalvo::mods::ModOpenFailure> failures;
        uint64_t shown = 0;
        {
            QuietStdout quiet;
            failures = registry.scan_mod_folder(folder);
            for (size_t i = 0; i < registry.mod_count(); ++i)
                shown += registry.thumbnail_of(registry.mod_id_at(i)).size();
        }
        const uint64_t peak = status_kib("VmHWM:");
        state.counters["mods"] = static_cast<double>(registry.mod_count());
        state.counters["refused"] = static_cast<double>(failures.size());
        state.counters["thumbnail_bytes"] = static_cast<double>(shown);
        state.counters["start_kib"] = static_cast<double>(start);
        state.counters["peak_above_start_kib"] = static_cast<double>(peak - start);
    }
}
BENCHMARK(BM_ThumbnailMods)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ManyPackedMods(benchmark::State& state) {
    const fs::path folder = mods_folder("plain", state.range(0), false);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit kept = limit;
    limit.rlim_cur = 1024;
    setrlimit(RLIMIT_NOFILE, &limit);
    for (auto _ : state) {
        kalvo::mods::ModRegistry registry;
        registry.add_game_registration("fh");
        const size_t before = open_files();
        std::vector<kalvo::mods::ModOpenFailure> failures;
        {
            QuietStdout quiet;
            failures = registry.scan_mod_folder(folder);
        }
        const size_t after = open_files();
        int opened = 0;
        std::vector<int> descriptors;
        for (int i = 0; i < 8; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ++opened;
                descriptors.push_back(fd);
            }
        }
        for (int fd : descriptors) ::close(fd);
        state.counters["mods"] = static_cast<double>(registry.mod_count());
        state.counters["refused"] = static_cast<double>(failures.size());
        state.counters["open_files_before"] = static_cast<double>(before);
        state.counters["open_files_after"] = static_cast<double>(after);
        state.counters["opens_of_8"] = opened;
    }
    setrlimit(RLIMIT_NOFILE, &kept);
}
BENCHMARK(BM_ManyPackedMods)->Arg(1100)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A symbol file of one section (no names, no other lists) of exactly `bytes` bytes where it can.
void symbol_file(int kind, std::vector<uint8_t>& file, std::vector<uint8_t>& image) {
    constexpr size_t kBytes = size_t{64} << 20;
    const uint32_t function_size = kind == 0 ? 4 : 128;
    const uint32_t relocs_per_function = kind == 0 ? 0 : 24;
    const size_t per_function = 8 + 16 * relocs_per_function;
    const uint32_t functions = static_cast<uint32_t>((kBytes - 12 - 40 - 28) / per_function);
    file.clear();
    file.reserve(kBytes);
    file.insert(file.end(), {'N', '6', '4', 'K', 'S', 'Y', 'M', 'S'});
    put32(file, 1);
    put32(file, 1);  // one section
    for (int i = 0; i < 9; ++i) put32(file, 0);
    const uint32_t size = functions * function_size;
    for (uint32_t value : {0u, 0u, 0x80800000u, size, 0u, functions, functions * relocs_per_function})
        put32(file, value);
    for (uint32_t f = 0; f < functions; ++f) {
        put32(file, f * function_size);
        put32(file, function_size);
    }
    for (uint32_t f = 0; f < functions; ++f) {
        for (uint32_t r = 0; r < relocs_per_function; ++r) {
            put32(file, f * function_size + 4 * r);
            put32(file, r % 2 ? 5 : 6);
            put32(file, 0);
            put32(file, 0x80000000u);
        }
    }
    image.assign(size, 0);
}

void BM_SymbolFile(benchmark::State& state) {
    std::vector<uint8_t> file;
    std::vector<uint8_t> image;
    symbol_file(static_cast<int>(state.range(0)), file, image);
    for (auto _ : state) {
        const uint64_t start = reset_peak();
        N64Kalvo::TranslationContext context;
        uint8_t result = 0;
        {
            QuietStdout quiet;
            result = N64Kalvo::loadSymbolFile(file, image, {}, context);
        }
        const uint64_t peak = status_kib("VmHWM:");
        state.counters["result"] = result;
        state.counters["functions"] = static_cast<double>(context.functions.size());
        state.counters["file_kib"] = static_cast<double>(file.size() >> 10);
        state.counters["image_kib"] = static_cast<double>(image.size() >> 10);
        state.counters["peak_above_start_kib"] = static_cast<double>(peak - start);
    }
}
BENCHMARK(BM_SymbolFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
