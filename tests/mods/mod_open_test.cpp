#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mod_registry.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"
#include "support/texture_pack_files.h"

namespace mod_open_test {

namespace fs = std::filesystem;
using fh_test::ModFile;
using fh_test::mod_manifest_text;
using kalvo::mods::ModOpenStatus;
using kalvo::mods::ModRegistry;

class ModOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry.add_game_registration("fh");
        registry.set_mod_config_folder(root / "mod_config");
        fs::create_directories(root / "mods");
        fs::create_directories(root / "mod_config");
    }

    ModOpenStatus open(const fs::path& path, std::vector<uint64_t> kinds = {}, bool manifest_required = true) {
        return kalvo::mods::open_mod(registry, path, detail, kinds, manifest_required);
    }
    ModOpenStatus open_image(const std::vector<uint8_t>& image) {
        return kalvo::mods::open_mod_in_memory(registry, image.data(), image.size(), detail, {}, true);
    }
    fs::path mods() const { return root / "mods"; }

    fh_test::TempFolder temp;
    fs::path root{temp.path()};
    ModRegistry registry;
    std::string detail;
};

TEST_F(ModOpenTest, PathsThatHoldNoModAndArchivesThatAreNone) {
    EXPECT_EQ(open(mods() / "missing.kvd"), ModOpenStatus::mod_does_not_exist);
    ASSERT_EQ(::mkfifo((mods() / "pipe.kvd").c_str(), 0600), 0);
    EXPECT_EQ(open(mods() / "pipe.kvd"), ModOpenStatus::not_file_or_folder);
    fh_test::write_loose_mod(mods(), {{"text.kvd", "this is not a zip archive"}, {"empty.kvd", ""}});
    EXPECT_EQ(open(mods() / "text.kvd"), ModOpenStatus::invalid_zip);
    EXPECT_EQ(open(mods() / "empty.kvd"), ModOpenStatus::invalid_zip);
    EXPECT_EQ(open_image({}), ModOpenStatus::invalid_zip);
    const std::vector<uint8_t> junk(64, 0x50);
    EXPECT_EQ(open_image(junk), ModOpenStatus::invalid_zip);
    EXPECT_EQ(registry.mod_count(), 0u);
}

TEST_F(ModOpenTest, TheManifestIsLookedUpByItsExactNameAtTheRoot) {
    const std::string manifest = mod_manifest_text("m");
    struct Row {
        const char* what;
        std::vector<ModFile> files;
    };
    const Row rows[] = {
        {"inside a top-level folder", {{"m/mod.json", manifest}}},
        {"capitalised", {{"Mod.json", manifest}}},
        {"above the root", {{"../mod.json", manifest}}},
        {"absolute", {{"/mod.json", manifest}}},
        {"with a drive", {{"C:\\mod.json", manifest}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(open_image(fh_test::kvd_image(row.files)), ModOpenStatus::no_manifest);
    }
    // Nothing of a hostile archive lands anywhere.
    EXPECT_FALSE(fs::exists(root / "mod.json"));
    EXPECT_FALSE(fs::exists("/mod.json"));
    // The library-written archive with the same layout.
    fh_test::write_kvd(mods() / "nested.kvd", {{"m/mod.json", manifest}});
    EXPECT_EQ(open(mods() / "nested.kvd"), ModOpenStatus::no_manifest);
    // A loose "mod.json" that is a folder.
    fs::create_directories(mods() / "loose" / "mod.json");
    EXPECT_EQ(open(mods() / "loose"), ModOpenStatus::no_manifest);
}

TEST_F(ModOpenTest, OversizedAndShortEntriesAreUnreadable) {
    // A manifest over its cap is unreadable (3), not read into memory.
    std::string big = mod_manifest_text("m");
    big.append(kalvo::mods::kManifestCap, ' ');
    fh_test::write_kvd(mods() / "big.kvd", {{"mod.json", big}});
    EXPECT_EQ(open(mods() / "big.kvd"), ModOpenStatus::file_error);
    fh_test::write_loose_mod(mods() / "big", {{"mod.json", big}});
    EXPECT_EQ(open(mods() / "big"), ModOpenStatus::file_error);

    // An archive whose header states more bytes than it holds, and one whose
    // data fails its checksum.
    std::vector<Vesmer::ZipEntrySpec> lying = {
        {"mod.json", Vesmer::Bytes{'{', '}'}, 0, std::nullopt, std::nullopt, std::nullopt, uint64_t{400}}};
    EXPECT_EQ(open_image(Vesmer::buildZip(lying)), ModOpenStatus::file_error);
    std::vector<Vesmer::ZipEntrySpec> bad_crc = {{"mod.json", Vesmer::Bytes{'{', '}'}, 0, std::nullopt, 0x1234u}};
    EXPECT_EQ(open_image(Vesmer::buildZip(bad_crc)), ModOpenStatus::file_error);
}

TEST_F(ModOpenTest, LooseModsReadNothingOutsideTheirFolder) {
    fh_test::write_loose_mod(root / "outside", {{"thumb.png", "secret"}, {"mod.json", mod_manifest_text("o")}});
    fh_test::write_loose_mod(mods() / "linked", {{"mod.json", mod_manifest_text("linked")}});
    fs::create_symlink(root / "outside" / "thumb.png", mods() / "linked" / "thumb.png");
    ASSERT_EQ(open(mods() / "linked"), ModOpenStatus::good);
    EXPECT_TRUE(registry.thumbnail_of("linked").empty());

    fh_test::write_loose_mod(mods() / "manifest-link", {});
    fs::create_symlink(root / "outside" / "mod.json", mods() / "manifest-link" / "mod.json");
    EXPECT_EQ(open(mods() / "manifest-link"), ModOpenStatus::no_manifest);
}

TEST_F(ModOpenTest, ThumbnailsPreferTheDdsFile) {
    fh_test::write_loose_mod(mods() / "both", {{"mod.json", mod_manifest_text("both")},
                                               {"thumb.dds", "dds bytes"},
                                               {"thumb.png", "png bytes"}});
    fh_test::write_loose_mod(mods() / "png", {{"mod.json", mod_manifest_text("png")}, {"thumb.png", "png bytes"}});
    fs::create_directories(mods() / "png" / "thumb.dds");
    fh_test::write_kvd(mods() / "zipped.kvd", {{"mod.json", mod_manifest_text("zipped")}, {"thumb.dds", "zip dds"}});
    for (const char* name : {"both", "png", "zipped.kvd"}) ASSERT_EQ(open(mods() / name), ModOpenStatus::good) << name;
    auto text = [&](const std::string& id) {
        const auto& bytes = registry.thumbnail_of(id);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text("both"), "dds bytes");
    EXPECT_EQ(text("png"), "png bytes");
    EXPECT_EQ(text("zipped"), "zip dds");
}

TEST_F(ModOpenTest, AnIdOpensOnceAndARefusedModStillHoldsIt) {
    fh_test::write_kvd(mods() / "a.kvd", {{"mod.json", mod_manifest_text("same")}});
    fh_test::write_loose_mod(mods() / "b", {{"mod.json", mod_manifest_text("same", {{"display_name", "second"}})}});
    ASSERT_EQ(open(mods() / "a.kvd"), ModOpenStatus::good);
    EXPECT_EQ(open(mods() / "b"), ModOpenStatus::duplicate_mod);
    EXPECT_EQ(detail, "same");
    EXPECT_EQ(registry.mod_count(), 1u);
    EXPECT_EQ(registry.display_name_at(0), "same name");

    fh_test::write_kvd(mods() / "other.kvd", {{"mod.json", mod_manifest_text("elsewhere", {{"game_id", "zz"}})}});
    fh_test::write_kvd(mods() / "again.kvd", {{"mod.json", mod_manifest_text("elsewhere")}});
    EXPECT_EQ(open(mods() / "other.kvd"), ModOpenStatus::wrong_game);
    EXPECT_EQ(detail, "zz");
    EXPECT_EQ(open(mods() / "again.kvd"), ModOpenStatus::duplicate_mod);
    EXPECT_EQ(detail, "elsewhere");
}

TEST_F(ModOpenTest, WithoutARequiredManifestTheFileNameGivesTheMod) {
    registry.add_game_registration("second-game");
    fh_test::write_kvd(mods() / "extra.kvd", {{"readme.txt", "hello"}});
    ASSERT_EQ(open(mods() / "extra.kvd", {}, false), ModOpenStatus::good);
    const auto summary = registry.game_mode_info("extra");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->display_name, "extra");
    EXPECT_EQ(summary->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(kalvo::mods::format_project_version(summary->version), "0.0.0");
    EXPECT_TRUE(summary->enabled_by_default);
    EXPECT_EQ(registry.mod_details_for_game("fh").size(), 1u);
    EXPECT_EQ(registry.mod_details_for_game("second-game").size(), 1u);
    EXPECT_EQ(registry.file_path_for_id("extra"), mods() / "extra.kvd");
}

TEST_F(ModOpenTest, ContentKindsDecideWhetherAModMaySwitchWhileAGameRuns) {
    fh_test::write_kvd(mods() / "code.kvd", {{"mod.json", mod_manifest_text("code")}, {"mod_syms.bin", "s"}});
    fh_test::write_kvd(mods() / "plain.kvd", {{"mod.json", mod_manifest_text("plain")}});
    const uint64_t toggled = registry.add_content_kind({"extra.bin", true, {}, {}, {}});
    fh_test::write_kvd(mods() / "extra.kvd", {{"mod.json", mod_manifest_text("extra")}, {"extra.bin", "x"}});
    // Only the listed kinds are looked for.
    fh_test::write_kvd(mods() / "limited.kvd", {{"mod.json", mod_manifest_text("limited")}, {"mod_syms.bin", "s"}});
    for (const char* name : {"code.kvd", "plain.kvd", "extra.kvd"}) ASSERT_EQ(open(mods() / name), ModOpenStatus::good);
    ASSERT_EQ(open(mods() / "limited.kvd", {toggled}), ModOpenStatus::good);
    EXPECT_FALSE(registry.game_mode_info("code")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("plain")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("extra")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("limited")->allows_runtime_toggle);
}

TEST_F(ModOpenTest, StoredOptionValuesAreReadForTheModsId) {
    const std::string manifest = mod_manifest_text(
        "opts", {{"config_schema", {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}}}}}}});
    fh_test::write_loose_mod(root / "mod_config",
                             {{"opts.json", R"({"mod_id": "opts", "storage": {"speed": 7.5}})"}});
    fh_test::write_kvd(mods() / "opts.kvd", {{"mod.json", manifest}});
    ASSERT_EQ(open(mods() / "opts.kvd"), ModOpenStatus::good);
    EXPECT_EQ(std::get<double>(registry.config_value("opts", "speed")), 7.5);
    EXPECT_EQ(registry.config_of("opts")->mod_version(), "1.0.0");
}

TEST_F(ModOpenTest, UnsafeIdsAndLibraryNamesAreRefused) {
    const char* ids[] = {"", ".", "..", "a/b", "a\\b", "c:d", "tab\tid", "del\x7f"};
    int n = 0;
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        const std::string name = "bad" + std::to_string(n++) + ".kvd";
        fh_test::write_kvd(mods() / name, {{"mod.json", mod_manifest_text(id)}});
        EXPECT_EQ(open(mods() / name), ModOpenStatus::incorrect_manifest_field_type);
        EXPECT_EQ(detail, "id");
    }
    const char* libraries[] = {"../evil", "/abs", "..", "x\\y"};
    for (const char* library : libraries) {
        SCOPED_TRACE(library);
        const std::string name = "lib" + std::to_string(n++) + ".kvd";
        fh_test::write_kvd(mods() / name,
                           {{"mod.json", mod_manifest_text(name, {{"native_libraries", {{library, {"f"}}}}})}});
        EXPECT_EQ(open(mods() / name), ModOpenStatus::incorrect_manifest_field_type);
        EXPECT_EQ(detail, "native_libraries");
    }
    // A default id from a file name is checked as well.
    fh_test::write_kvd(mods() / "..kvd", {{"x", "y"}});
    EXPECT_EQ(open(mods() / "..kvd", {}, false), ModOpenStatus::incorrect_manifest_field_type);
    EXPECT_EQ(registry.mod_count(), 0u);
}

}  // namespace
