// Folder packs whose walk reads as many entries as a folder pack's bound lets it, nearly all of
// them folders (each costs the system a look-up, an open and a listing), loaded through
// loadReplacementPacks on the CPU driver, the wait for preloaded files included; run one at a time
// (--benchmark_filter) and pinned to one core (taskset -c N). Each row reports the load's time
// ("seconds"), the loading thread's processor time ("cpu_seconds"), the peak above what the
// process held before ("peak_above_start_kib") and the entries that resolved.
// - BM_FolderWalks/shape/cold: shape 0 399,930 empty folders below 60 nested ones ("d/d/.../d",
//   399,991 entries with the database); 1 399,990 empty folders side by side in the pack's own
//   folder; 2 360,000 empty folders below 60 nested ones beside a database of 33,000 operation and
//   33,000 shift filters "*K*" (K 16 random letters) and 600 files, each 63 folders deep in paths of
//   4,040 letters made of the filters' keys' starts (so that matching them walks the filters'
//   automaton deep for every byte), found by the automatic convention (398,461 entries). The
//   database is otherwise empty (the automatic convention walks the whole pack). With cold 0 the
//   caches are warm (the set-up has just made the folders, and a first load read them); with 1
//   the system's caches are dropped before the load (echo 3 > /proc/sys/vm/drop_caches, which
//   needs privileges: the row gives up without them).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack_bounds/kit.h"
#include "support/texture_pack_files.h"
#include "support/wildcard_patterns.h"
#include "textures/replacement_database.h"

namespace {

using namespace Vesmer;
using namespace pack_bounds;
namespace fs = std::filesystem;

constexpr uint32_t NestedFolders = 60;
constexpr uint32_t KeyFilters = 33000;
constexpr uint32_t KeyFiles = 600;
const Bytes NotAPNG = {'n', 'o', 't', 'p', 'n', 'g'};

// Makes `count` empty folders in the open folder `folder`; false when one cannot be made.
bool makeEmptyFolders(int folder, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        if (::mkdirat(folder, ("e" + number(i)).c_str(), 0755) != 0) {
            return false;
        }
    }
    return true;
}

// Writes the pack of BM_FolderWalks' `shape` at `pack`.
bool writeWalkShape(int64_t shape, const fs::path &pack) {
    fs::create_directories(pack);
    const int base = ::open(pack.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        return false;
    }
    std::string text = "{}";
    bool made = true;
    if (shape == 1) {
        made = makeEmptyFolders(base, 399990);
    } else {
        const int deepest = makeFoldersBelow(base, std::vector<std::string>(NestedFolders, "d"));
        made = deepest >= 0 && makeEmptyFolders(deepest, shape == 0 ? 399930 : 360000);
        if (deepest >= 0) {
            ::close(deepest);
        }
    }
    if (shape == 2 && made) {
        text = R"({"textures": [)";
        for (uint32_t i = 0; i < KeyFiles && made; i++) {
            const std::string hash = hashToText(0x7300000000000000ull + i);
            text += std::string(i ? "," : "") + R"({"hashes": {"vesmer": ")" + hash + R"("}})";
            const std::string name = hash + ".png";
            const std::string path = fh_test::keyStarts(KeyFilters, i, 4040 - name.size() - 1, true);
            std::vector<std::string> folders;
            for (size_t start = 0; start < path.size();) {
                const size_t end = std::min(path.find('/', start), path.size());
                folders.push_back(path.substr(start, end - start));
                start = end + 1;
            }
            const int folder = makeFoldersBelow(base, folders);
            made = folder >= 0 && writeFileBelow(folder, name, NotAPNG);
            if (folder >= 0) {
                ::close(folder);
            }
        }
        for (const char *list : {"operationFilters", "shiftFilters"}) {
            text += std::string(R"(], ")") + list + R"(": [)";
            for (uint32_t i = 0; i < KeyFilters; i++) {
                text += std::string(i ? "," : "") + R"({"wildcard": "*)" + fh_test::randomKey(i) + "*\", \"" +
                    (list[0] == 'o' ? R"(operation": "stall"})" : R"(shift": "none"})");
            }
        }
        text += "]}";
    }
    made = made && writeFileBelow(base, "vesmer.json", Bytes(text.begin(), text.end()));
    ::close(base);
    return made;
}

// Removes the scratch folder of a pack of writeWalkShape: the wide folders by one pass, then the
// files whose paths pass the system's path limit by relative steps (removeDeepFolder, which lists
// a folder again for each folder it removes).
void removeWalkShape(const fs::path &folder) {
    std::error_code error;
    fs::remove_all(folder / "pack" / "d", error);
    if (fs::exists(folder / "pack" / "e000000", error)) {
        fs::remove_all(folder, error);
    }
    removeDeepFolder(folder);
}

// Drops the system's page, folder and inode caches; false when it may not.
bool dropCaches() {
    ::sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3\n";
    control.flush();
    return control.good();
}

void BM_FolderWalks(benchmark::State &state) {
    TextureDevice &d = device();
    if (!d.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t shape = state.range(0);
    const bool cold = state.range(1) != 0;
    const fs::path folder = scratch("folder-walks");
    const fs::path pack = folder / "pack";
    if (!writeWalkShape(shape, pack)) {
        state.SkipWithError("cannot make the pack");
        removeWalkShape(folder);
        return;
    }
    {
        // A first load reads every folder once: the warm row's caches hold what the load reads.
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        cache.loadReplacementPacks(ReplacementPackSource{pack, ""});
    }
    for (auto _ : state) {
        if (cold && !dropCaches()) {
            state.SkipWithError("cannot drop the system's caches (echo 3 > /proc/sys/vm/drop_caches)");
            break;
        }
        TextureCache cache(d.direct.get(), d.copy.get(), 1, d.library.get());
        timedLoad(state, cache, pack);
        state.counters["resolved"] = resolvedCount(cache);
        // Said at once: removing the folders afterwards takes the system minutes.
        std::fprintf(stderr, "BM_FolderWalks/%d/%d: %.2f s, %.2f s of its thread, peak %.0f KiB above the start\n",
            int(shape), int(cold), state.counters["seconds"].value, state.counters["cpu_seconds"].value,
            state.counters["peak_above_start_kib"].value);
    }
    removeWalkShape(folder);
}
BENCHMARK(BM_FolderWalks)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
