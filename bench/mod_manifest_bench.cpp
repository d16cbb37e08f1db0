// Reading a mod manifest of many options and entries, as the mods folder's scan
// does at start: an Enum of N entries (BM_ManifestEnum), and N Bool options whose
// conditions name a flag and a 1,000-entry Enum, with the stored values then put
// through the rules (BM_ManifestConditions). Each beside its baseline, the JSON
// library parsing the same text alone, which no reader can avoid: the reader's
// cost should grow with N as the parse's does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalvo/mods/config.h"
#include "kalvo/mods/mod_files.h"

namespace {

std::string manifest_with(const std::string& options) {
    return R"({"game_id": "fh", "id": "m", "display_name": "M", "version": "1.0.0", "authors": [],)"
           R"( "minimum_kalvo_version": "0.1.0", "config_schema": {"options": [)" +
           options + "]}}";
}

std::string enum_of(const std::string& id, int64_t entries) {
    std::string text = R"({"id": ")" + id + R"(", "name": "E", "type": "Enum", "default": "V0", "options": [)";
    for (int64_t i = 0; i < entries; ++i) text += (i ? ", \"v" : "\"v") + std::to_string(i) + "\"";
    return text + "]}";
}

std::string enum_manifest(int64_t entries) { return manifest_with(enum_of("big", entries)); }

std::string conditions_manifest(int64_t options) {
    std::string text = enum_of("e", 1000) + R"(, {"id": "flag", "name": "F", "type": "Bool"})";
    for (int64_t d = 0; d < options; ++d) {
        const std::string id = "d" + std::to_string(d);
        text += R"(, {"id": ")" + id + R"(", "name": "D", "type": "Bool", )" +
                R"("disabled_from": {"id": "flag", "matches": false}, )" +
                R"("hidden_from": {"id": "e", "matches": ["V)" + std::to_string(d % 1000) + R"(", "v999"]}})";
    }
    return manifest_with(text);
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "fh-mod-manifest-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

void read_manifest(benchmark::State& state, const std::string& text, bool with_storage) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        kalvo::mods::ModDescriptor descriptor;
        kalvo::config::Config config;
        config.set_id("m");
        config.set_folder(folder());
        std::string detail;
        if (kalvo::mods::parse_mod_manifest(descriptor, bytes, detail, config) != kalvo::mods::ModOpenStatus::good)
            state.SkipWithError(("the manifest is refused: " + detail).c_str());
        if (with_storage) kalvo::mods::parse_mod_config_storage("m", config);
        benchmark::DoNotOptimize(config.option_count());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void parse_only(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document.size());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ManifestEnum(benchmark::State& state) { read_manifest(state, enum_manifest(state.range(0)), false); }
void BM_ManifestEnumParseOnly(benchmark::State& state) { parse_only(state, enum_manifest(state.range(0))); }
void BM_ManifestConditions(benchmark::State& state) {
    read_manifest(state, conditions_manifest(state.range(0)), true);
}
void BM_ManifestConditionsParseOnly(benchmark::State& state) {
    parse_only(state, conditions_manifest(state.range(0)));
}

BENCHMARK(BM_ManifestEnum)->Arg(5000)->Arg(20000)->Arg(40000)->Arg(174000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestEnumParseOnly)->Arg(5000)->Arg(20000)->Arg(40000)->Arg(174000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestConditions)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestConditionsParseOnly)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
