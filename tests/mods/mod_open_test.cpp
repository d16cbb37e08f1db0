/*
 * Checks how mods are opened, as loose folders, as packed archives on disk and as archive images
 * in memory, and what the registry holds afterwards. The tests run on one fixture, which gives
 * each test a new temporary folder and a new registry. A typical test writes a mod into the "mods"
 * folder, opens it through the fixture's helpers, and compares the returned status, the detail
 * text and the registry's answers. Opens within a test build on one another, because an id stays
 * taken in the registry, so their order matters. Some tests also capture stderr or lower the
 * process's limit on open files, and these must undo that before they end.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalvo/mods/mod_files.h"
#include "kalvo/mods/mod_registry.h"
#include "kalvo/zip_reader.h"
#include "support/cartridge.h"
#include "support/mod_kit.h"
#include "support/texture_pack_files.h"
#include "textures/file_system.h"

namespace mod_open_test {

namespace fs = std::filesystem;

// Counts the entries under /proc/self/fd, where Linux lists one for each open descriptor. The
// iterator holds a descriptor on that folder while it runs, so the result includes it; a
// comparison of two calls is unaffected, since both include it. A call also needs one free
// descriptor of its own.
size_t open_file_count() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The first bytes of a PNG (signature, header chunk) or a DDS (magic, size, flags, sides)
// stating the given sides, followed by filler.
std::string png_head(uint32_t width, uint32_t height) {
    // Built from a list of characters because the header contains zero bytes, at which a plain
    // string literal would end. The four bytes before IHDR are the chunk length, 13, with the high
    // byte first.
    std::string bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores width before height, each with the high byte first: a side of 4096 (0x1000)
    // becomes 00 00 10 00.
    for (uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(side >> shift));
    // 16 bytes of start, 8 of sides and 32 of filler make 56 bytes: enough to state a size, but
    // not a picture that decodes.
    return bytes + std::string(32, '\0');
}
std::string dds_head(uint32_t width, uint32_t height) {
    // DDS numbers have the low byte first: 124 is the header size, and 7, 0x10, 0, 0 reads as the
    // flags 0x1007.
    std::string bytes = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 7, 0x10, 0, 0};
    // DDS stores height before width, the reverse of PNG, so the list is swapped here to keep the
    // same parameter order in both helpers. A side of 4096 becomes 00 10 00 00.
    for (uint32_t side : {height, width})
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(side >> shift));
    // 12 bytes of start, 8 of sides and 112 of filler make 132, which covers the 4-byte magic and
    // the whole 124-byte header.
    return bytes + std::string(112, '\0');
}
using fh_test::ModFile;
using fh_test::mod_manifest_text;
using kalvo::mods::ModOpenStatus;
using kalvo::mods::ModRegistry;

class ModOpenTest : public ::testing::Test {
protected:
    // Runs before each test body. The game "fh" has to be registered first: a manifest that names
    // an unregistered game is refused with wrong_game, as a later test shows with "zz".
    void SetUp() override {
        registry.add_game_registration("fh");
        registry.set_mod_config_folder(root / "mod_config");
        fs::create_directories(root / "mods");
        fs::create_directories(root / "mod_config");
    }

    // Opens a mod from disk and leaves the explanation in the shared detail string, so a test must
    // check detail before its next open. With an empty list of kinds, the registered content kinds
    // are looked for; a list that is not empty narrows the search to those kinds.
    ModOpenStatus open(const fs::path& path, std::vector<uint64_t> kinds = {}, bool manifest_required = true) {
        return kalvo::mods::open_mod(registry, path, detail, kinds, manifest_required);
    }
    // The same open for an archive that exists only as bytes. A manifest is required here, so an
    // archive without one gives no_manifest.
    ModOpenStatus open_image(const std::vector<uint8_t>& image) {
        return kalvo::mods::open_mod_in_memory(registry, image.data(), image.size(), detail, {}, true);
    }
    fs::path mods() const { return root / "mods"; }

    fh_test::TempFolder temp;
    // Initialised from temp, so temp must stay declared above it. Members are destroyed in reverse
    // order, which means the registry goes away before temp does.
    fs::path root{temp.path()};
    ModRegistry registry;
    std::string detail;
};

TEST_F(ModOpenTest, PathsThatHoldNoModAndArchivesThatAreNone) {
    EXPECT_EQ(open(mods() / "missing.kvd"), ModOpenStatus::mod_does_not_exist);
    // A FIFO exists but is neither a regular file nor a folder. An ordinary open for reading would
    // wait for a writer, and this test has none, so the kind of path has to be settled before any
    // read.
    ASSERT_EQ(::mkfifo((mods() / "pipe.kvd").c_str(), 0600), 0);
    EXPECT_EQ(open(mods() / "pipe.kvd"), ModOpenStatus::not_file_or_folder);
    fh_test::write_loose_mod(mods(), {{"text.kvd", "this is not a zip archive"}, {"empty.kvd", ""}});
    EXPECT_EQ(open(mods() / "text.kvd"), ModOpenStatus::invalid_zip);
    EXPECT_EQ(open(mods() / "empty.kvd"), ModOpenStatus::invalid_zip);
    EXPECT_EQ(open_image({}), ModOpenStatus::invalid_zip);
    // 0x50 is the letter P, with which zip signatures start, but 64 of them never form a full
    // signature.
    const std::vector<uint8_t> junk(64, 0x50);
    EXPECT_EQ(open_image(junk), ModOpenStatus::invalid_zip);
    // None of the refused paths and images above may leave an entry behind in the registry.
    EXPECT_EQ(registry.mod_count(), 0u);
}

TEST_F(ModOpenTest, TheManifestIsLookedUpByItsExactNameAtTheRoot) {
    const std::string manifest = mod_manifest_text("m");
    struct Row {
        const char* what;
        std::vector<ModFile> files;
    };
    // Each name holds a valid manifest, so only its place or spelling can be the reason for the
    // refusal. A lookup that ignored case, stripped folders or normalised paths would accept some
    // of these rows.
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
    // Spaces after the closing brace are still valid JSON, so the size alone makes this manifest
    // unreadable: it exceeds the cap by the length of the original text.
    big.append(kalvo::mods::kManifestCap, ' ');
    fh_test::write_kvd(mods() / "big.kvd", {{"mod.json", big}});
    EXPECT_EQ(open(mods() / "big.kvd"), ModOpenStatus::file_error);
    fh_test::write_loose_mod(mods() / "big", {{"mod.json", big}});
    EXPECT_EQ(open(mods() / "big"), ModOpenStatus::file_error);

    // An archive whose header states more bytes than it holds, and one whose
    // data fails its checksum.
    std::vector<Vesmer::ZipEntrySpec> lying = {
        {"mod.json", Vesmer::Bytes{'{', '}'}, 0, std::nullopt, std::nullopt, std::nullopt, uint64_t{400}}};
    // The entry holds the two bytes {} but states 400. The result is file_error and not
    // invalid_zip, because the archive opens and only its entry fails.
    EXPECT_EQ(open_image(Vesmer::buildZip(lying)), ModOpenStatus::file_error);
    std::vector<Vesmer::ZipEntrySpec> bad_crc = {{"mod.json", Vesmer::Bytes{'{', '}'}, 0, std::nullopt, 0x1234u}};
    EXPECT_EQ(open_image(Vesmer::buildZip(bad_crc)), ModOpenStatus::file_error);
}

// Packed mods are read through the project's zip reader, as texture packs are: a manifest
// compressed with zstd reads, an archive past the reader's bounds is refused with its reason
// (naming the file, or the image in memory), and an entry that fails its checks says why.
TEST_F(ModOpenTest, PackedModsAreReadThroughTheSharedZipReader) {
    const std::string manifest = mod_manifest_text("zstd");
    const Vesmer::Bytes manifest_bytes(manifest.begin(), manifest.end());
    // 93 is the zip method number for zstd; 0 means stored and 8 means deflate in the entries
    // below.
    EXPECT_EQ(open_image(Vesmer::buildZip({{"mod.json", manifest_bytes, 93}})), ModOpenStatus::good);

    // A zip64 end record stating one entry more than the bound.
    Vesmer::Bytes past = Vesmer::buildZip({{"mod.json", manifest_bytes, 0, {}, {}, {}, {}, {}, true}});
    // Finds the zip64 end record by counting back from the end: 22 bytes of end record without a
    // comment, 20 of zip64 locator and 56 of the zip64 record itself.
    const size_t record = past.size() - 22 - 20 - 56;
    // The record's signature is 50 4B 06 06, so a 06 at offset 3 confirms the arithmetic before
    // bytes are overwritten.
    ASSERT_EQ(past[record + 3], 0x06);
    const uint64_t stated = kalvo::zip::max_entries + 1;
    // Offsets 24 and 32 hold the number of entries on this disk and in total, eight bytes each
    // with the low byte first. Both get the same value so that they agree: 200001 is 0x30D41,
    // written as 41 0D 03 and five zeros.
    for (int i = 0; i < 8; ++i) past[record + 24 + i] = past[record + 32 + i] = static_cast<uint8_t>(stated >> (8 * i));
    const fs::path file = mods() / "past.kvd";
    fh_test::write_loose_mod(mods(), {{"past.kvd", std::string(past.begin(), past.end())}});
    const std::string why = ": it states 200001 entries, more than 200000; the archive is not read\n";
    // Both opens fall in one capture, so the expected text below has the memory message first and
    // the file message second; swapping the calls would break the comparison.
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_image(past), ModOpenStatus::invalid_zip);
    EXPECT_EQ(open(file), ModOpenStatus::invalid_zip);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[mods] a packed mod in memory" + why + "[mods] " + file.string() + why);

    testing::internal::CaptureStderr();
    EXPECT_EQ(open_image(Vesmer::buildZip({{"mod.json", manifest_bytes, 8, std::nullopt, 0x1234u}})),
              ModOpenStatus::file_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[mods] a packed mod in memory: entry \"mod.json\" is not read: its CRC-32 does not match\n");
}

// One zstd frame gets one verdict whether a texture pack reads it (into a buffer of the entry's
// size) or a packed mod does (a slice at a time): a window up to the reader's limit, the largest
// an entry can need, reads; a larger one is refused in both with the same reason, whether or not
// the frame states its content size, and past the largest window zstd decodes at all.
TEST_F(ModOpenTest, AZstdFrameGetsOneVerdictInAPackAndInAMod) {
    const std::string manifest = mod_manifest_text("window");
    const Vesmer::Bytes content(manifest.begin(), manifest.end());
    // A window log of 29 is 2^29 = 536870912 bytes, the figure in the expected message below. If
    // the limit changes, the rows and that message must change with it.
    ASSERT_EQ(kalvo::zip::max_zstd_window_log, 29u);
    // A zstd window is 2^log plus mantissa eighths of it. Log 29 with mantissa 1 gives 536870912 +
    // 67108864 = 603979776 bytes.
    struct Row {
        uint32_t log;
        uint32_t mantissa;
        uint64_t window;  // 0: it reads
    };
    // The rows close in on the limit from both sides: {28, 7} is 503316480 bytes and reads, {29,
    // 0} is exactly the limit and reads, and {29, 1} is the next step up and is refused. {41, 7}
    // is the largest window the frame format can express.
    const Row rows[] = {
        {27, 0, 0}, {27, 7, 0}, {28, 0, 0}, {28, 7, 0}, {29, 0, 0},
        {29, 1, (uint64_t{1} << 29) + (uint64_t{1} << 26)}, {30, 0, uint64_t{1} << 30},
        {31, 7, (uint64_t{1} << 31) + 7 * (uint64_t{1} << 28)}, {41, 7, (uint64_t{1} << 41) + 7 * (uint64_t{1} << 38)},
    };
    const fs::path pack = root / "pack.vsz";
    for (const Row& row : rows) {
        // A frame that states its content size could be judged by that size instead of its window,
        // so both forms run and must give the same result.
        for (const bool states_size : {false, true}) {
            SCOPED_TRACE("window log " + std::to_string(row.log) + " + " + std::to_string(row.mantissa) +
                         " eighths, content size " + (states_size ? "stated" : "not stated"));
            const Vesmer::Bytes frame = Vesmer::zstdFrameWithWindow(content, row.log, row.mantissa, states_size);
            const std::string why = row.window == 0 ? ""
                                                    : "its zstd frame asks for a window of " +
                                                          std::to_string(row.window) + " bytes, more than the " +
                                                          "536870912 given";
            // The entry is named t.png but carries manifest text. That does no harm here, as load
            // is only asked for the entry's bytes, and it lets the pack and the mod use the very
            // same frame.
            ASSERT_TRUE(fh_test::write_file(pack.string(), Vesmer::buildZip({{"t.png", content, 93, frame}})));
            testing::internal::CaptureStderr();
            const auto zip = Vesmer::FileSystemZip::create(pack, "");
            ASSERT_NE(zip, nullptr);
            Vesmer::Bytes buffer(content.size());
            // An empty reason stands for a frame that reads, so load must succeed exactly when why
            // is empty; the stderr check below then expects silence.
            EXPECT_EQ(zip->load("t.png", buffer.data(), buffer.size()), why.empty());
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      why.empty() ? "" : "[vesmer] " + pack.string() + ": entry \"t.png\" does not load: " + why + "\n");

            // Each round uses the id "window". Without this, a round after a successful open would
            // get duplicate_mod instead of a verdict on its frame.
            registry.close_all_mods();
            testing::internal::CaptureStderr();
            EXPECT_EQ(open_image(Vesmer::buildZip({{"mod.json", content, 93, frame}})),
                      why.empty() ? ModOpenStatus::good : ModOpenStatus::file_error);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      why.empty() ? "" : "[mods] a packed mod in memory: entry \"mod.json\" is not read: " + why + "\n");
        }
    }
}

TEST_F(ModOpenTest, LooseModsReadNothingOutsideTheirFolder) {
    fh_test::write_loose_mod(root / "outside", {{"thumb.png", "secret"}, {"mod.json", mod_manifest_text("o")}});
    fh_test::write_loose_mod(mods() / "linked", {{"mod.json", mod_manifest_text("linked")}});
    // The link lies inside the mod's folder but its target lies outside. The mod still opens, and
    // its thumbnail comes back empty instead of holding the target's bytes.
    fs::create_symlink(root / "outside" / "thumb.png", mods() / "linked" / "thumb.png");
    ASSERT_EQ(open(mods() / "linked"), ModOpenStatus::good);
    EXPECT_TRUE(registry.thumbnail_of("linked").empty());

    // With no files to write, this sets up the folder for the link below. A manifest that is a
    // link leading out of the folder counts as absent, although its target is a valid manifest.
    fh_test::write_loose_mod(mods() / "manifest-link", {});
    fs::create_symlink(root / "outside" / "mod.json", mods() / "manifest-link" / "mod.json");
    EXPECT_EQ(open(mods() / "manifest-link"), ModOpenStatus::no_manifest);
}

TEST_F(ModOpenTest, ThumbnailsPreferTheDdsFile) {
    fh_test::write_loose_mod(mods() / "both", {{"mod.json", mod_manifest_text("both")},
                                               {"thumb.dds", "dds bytes"},
                                               {"thumb.png", "png bytes"}});
    fh_test::write_loose_mod(mods() / "png", {{"mod.json", mod_manifest_text("png")}, {"thumb.png", "png bytes"}});
    // Here thumb.dds is a folder, so preferring DDS by name alone would yield nothing; the lookup
    // has to fall back to the PNG.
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
    // The second mod's manifest said "second", so this name shows that the refused duplicate did
    // not overwrite the first mod's data.
    EXPECT_EQ(registry.display_name_at(0), "same name");

    fh_test::write_kvd(mods() / "other.kvd", {{"mod.json", mod_manifest_text("elsewhere", {{"game_id", "zz"}})}});
    fh_test::write_kvd(mods() / "again.kvd", {{"mod.json", mod_manifest_text("elsewhere")}});
    // The archive is refused for its game, yet its id "elsewhere" is now taken. That is why
    // again.kvd, whose manifest names no foreign game, is reported as a duplicate on the next
    // open. The detail changes with the status: first the game id, then the mod id.
    EXPECT_EQ(open(mods() / "other.kvd"), ModOpenStatus::wrong_game);
    EXPECT_EQ(detail, "zz");
    EXPECT_EQ(open(mods() / "again.kvd"), ModOpenStatus::duplicate_mod);
    EXPECT_EQ(detail, "elsewhere");
}

TEST_F(ModOpenTest, WithoutARequiredManifestTheFileNameGivesTheMod) {
    // A second game is registered because a mod without a manifest names no game: it has to be
    // listed for both, as the two size checks below expect.
    registry.add_game_registration("second-game");
    fh_test::write_kvd(mods() / "extra.kvd", {{"readme.txt", "hello"}});
    // The name without its extension becomes both id and display name: extra.kvd gives "extra".
    // The other fields take the defaults checked below, such as version 0.0.0.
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
    // The true marks a kind whose mods may be switched while a game runs. The returned value
    // identifies the kind and is what the limited open below passes in its list.
    const uint64_t toggled = registry.add_content_kind({"extra.bin", true, {}, {}, {}});
    fh_test::write_kvd(mods() / "extra.kvd", {{"mod.json", mod_manifest_text("extra")}, {"extra.bin", "x"}});
    // Only the listed kinds are looked for.
    fh_test::write_kvd(mods() / "limited.kvd", {{"mod.json", mod_manifest_text("limited")}, {"mod_syms.bin", "s"}});
    for (const char* name : {"code.kvd", "plain.kvd", "extra.kvd"}) ASSERT_EQ(open(mods() / name), ModOpenStatus::good);
    // This archive holds the same mod_syms.bin that keeps "code" from being switched at runtime.
    // As only the toggled kind is looked for, that file goes unnoticed and the mod stays
    // switchable.
    ASSERT_EQ(open(mods() / "limited.kvd", {toggled}), ModOpenStatus::good);
    EXPECT_FALSE(registry.game_mode_info("code")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("plain")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("extra")->allows_runtime_toggle);
    EXPECT_TRUE(registry.game_mode_info("limited")->allows_runtime_toggle);
}

TEST_F(ModOpenTest, StoredOptionValuesAreReadForTheModsId) {
    const std::string manifest = mod_manifest_text(
        "opts", {{"config_schema", {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}}}}}}});
    // The stored values lie in the config folder under the mod's id, not under its archive name,
    // and are written before the mod is opened.
    fh_test::write_loose_mod(root / "mod_config",
                             {{"opts.json", R"({"mod_id": "opts", "storage": {"speed": 7.5}})"}});
    fh_test::write_kvd(mods() / "opts.kvd", {{"mod.json", manifest}});
    ASSERT_EQ(open(mods() / "opts.kvd"), ModOpenStatus::good);
    EXPECT_EQ(std::get<double>(registry.config_value("opts", "speed")), 7.5);
    // The stored file states no version, so this value cannot have come from it.
    EXPECT_EQ(registry.config_of("opts")->mod_version(), "1.0.0");
}

TEST_F(ModOpenTest, UnsafeIdsAndLibraryNamesAreRefused) {
    // The list covers the empty id, the two dot names, both kinds of slash, a colon and control
    // characters including DEL (0x7F).
    const char* ids[] = {"", ".", "..", "a/b", "a\\b", "c:d", "tab\tid", "del\x7f"};
    // Both loops share this counter, so archive names never repeat: bad0 to bad7, then lib8 to
    // lib11. The bad ids cannot serve as file names themselves, since some contain separators.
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
        // The archive name serves as the mod id, for example "lib8.kvd". That id is acceptable, so
        // the refusal can only come from the library name, as the detail confirms.
        fh_test::write_kvd(mods() / name,
                           {{"mod.json", mod_manifest_text(name, {{"native_libraries", {{library, {"f"}}}}})}});
        EXPECT_EQ(open(mods() / name), ModOpenStatus::incorrect_manifest_field_type);
        EXPECT_EQ(detail, "native_libraries");
    }
    // A default id from a file name is checked as well.
    fh_test::write_kvd(mods() / "..kvd", {{"x", "y"}});
    // Taking the extension off "..kvd" leaves ".", one of the ids refused above. The status speaks
    // of a manifest field even though the archive has no manifest.
    EXPECT_EQ(open(mods() / "..kvd", {}, false), ModOpenStatus::incorrect_manifest_field_type);
    EXPECT_EQ(registry.mod_count(), 0u);
}

}  // namespace

namespace mod_open_test {

TEST_F(ModOpenTest, PackedModsHoldNoOpenFileAfterTheScan) {
    // Far more packed mods than the process may have files open at once: every one is still
    // listed as valid, and the scan leaves the count of open files where it was.
    const size_t before = open_file_count();
    rlimit kept{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    constexpr int kMods = 300;
    for (int i = 0; i < kMods; ++i)
        fh_test::write_kvd(mods() / ("m" + std::to_string(i) + ".kvd"),
                           {{"mod.json", mod_manifest_text("m" + std::to_string(i))}, {"thumb.png", "t"}});
    rlimit tight = kept;
    // Leaves room for about 48 more descriptors, far fewer than the 300 archives. Only the soft
    // limit is lowered; the hard limit stays, so the process can raise the soft one again without
    // special rights.
    tight.rlim_cur = before + 48;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto failures = registry.scan_mod_folder(mods());
    const size_t after = open_file_count();
    // The files stay readable after the scan, each opened only while it is read.
    const std::vector<uint8_t> thumbnail = registry.thumbnail_of("m" + std::to_string(kMods - 1));
    // The limit applies to the whole process, so it is restored before the results are checked. No
    // fatal assertion may be placed between lowering and restoring it, because an early return
    // would leave later tests with the low limit.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " refused, the first " << failures.front().path;
    EXPECT_EQ(registry.mod_count(), size_t{kMods});
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::string(thumbnail.begin(), thumbnail.end()), "t");
}

TEST_F(ModOpenTest, ThumbnailsAreReadWhenShownAndRefusedPastTheirCaps) {
    const uint32_t cap = kalvo::mods::kThumbnailSideCap;
    struct Case {
        const char* id;
        const char* file;
        std::string bytes;
        bool kept;
    };
    // Each side is tested by itself at one past the cap, with the other side small, so a check of
    // only one side or of the area would be noticed. The tall PNG uses the largest 32-bit value,
    // which would turn negative if read as signed. The last row is not an image at all, so only
    // its byte count can refuse it.
    const std::vector<Case> cases = {
        {"png-edge", "thumb.png", png_head(cap, cap), true},
        {"png-wide", "thumb.png", png_head(cap + 1, 1), false},
        {"png-tall", "thumb.png", png_head(1, 0xFFFFFFFFu), false},
        {"dds-edge", "thumb.dds", dds_head(cap, cap), true},
        {"dds-wide", "thumb.dds", dds_head(cap + 1, 16), false},
        {"dds-tall", "thumb.dds", dds_head(16, cap + 1), false},
        // Bytes of no known kind are handed on as they are; their reader decides.
        {"other", "thumb.png", "png bytes", true},
        {"over-bytes", "thumb.png", std::string(kalvo::mods::kThumbnailCap + 1, 'x'), false},
    };
    for (const Case& c : cases) {
        // The first version of the archive has no thumbnail, so any bytes returned later must come
        // from the rewritten one.
        fh_test::write_kvd(mods() / (std::string(c.id) + ".kvd"), {{"mod.json", mod_manifest_text(c.id)}});
        ASSERT_EQ(open(mods() / (std::string(c.id) + ".kvd")), ModOpenStatus::good) << c.id;
        // Written after the mod was opened: the thumbnail is read when shown, not kept from the scan.
        fh_test::write_kvd(mods() / (std::string(c.id) + ".kvd"),
                           {{"mod.json", mod_manifest_text(c.id)}, {c.file, c.bytes}});
    }
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = registry.thumbnail_of(c.id);
        // A refused thumbnail comes back as an empty vector, not as cut-off data. The comparison
        // is reduced to a bool so that a failure prints a byte count instead of the whole content.
        const bool same = std::string(bytes.begin(), bytes.end()) == (c.kept ? c.bytes : std::string());
        EXPECT_TRUE(same) << c.id << " gave " << bytes.size() << " bytes";
    }
}

TEST_F(ModOpenTest, ShownThumbnailsAreKeptWithinTheCacheCap) {
    // More thumbnails than the cache holds: the first one shown is dropped by the time the
    // last one is, so a change on disk shows; the last one is still the kept copy.
    const size_t count = kalvo::mods::kThumbnailCacheCount + 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string id = "t" + std::to_string(i);
        fh_test::write_loose_mod(mods() / id, {{"mod.json", mod_manifest_text(id)}, {"thumb.png", "old"}});
        ASSERT_EQ(open(mods() / id), ModOpenStatus::good);
        // Asking for the thumbnail is what puts it in the cache; opening the mod does not. The
        // order of this loop therefore makes t0 the oldest entry.
        EXPECT_EQ(registry.thumbnail_of(id).size(), 3u);
    }
    const std::string last = "t" + std::to_string(count - 1);
    // Only the thumbnail is replaced, without reopening the mod. "old" and "new" are equally long,
    // so the text and not the size tells a kept copy from a new read.
    fh_test::write_loose_mod(mods() / "t0", {{"thumb.png", "new"}});
    fh_test::write_loose_mod(mods() / last, {{"thumb.png", "new"}});
    const auto text = [&](const std::string& id) {
        const std::vector<uint8_t> bytes = registry.thumbnail_of(id);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(last), "old");
    EXPECT_EQ(text("t0"), "new");

    // Large ones count by their bytes: three of 12 MiB exceed the cap, so the first is read anew.
    const std::string big(size_t{12} << 20, 'b');
    for (const char* id : {"b0", "b1", "b2"}) {
        fh_test::write_loose_mod(mods() / id, {{"mod.json", mod_manifest_text(id)}, {"thumb.png", big}});
        ASSERT_EQ(open(mods() / id), ModOpenStatus::good);
        EXPECT_EQ(registry.thumbnail_of(id).size(), big.size());
    }
    fh_test::write_loose_mod(mods() / "b0", {{"thumb.png", "small"}});
    fh_test::write_loose_mod(mods() / "b2", {{"thumb.png", "small"}});
    // On disk b2 now has 5 bytes, so the full 12582912 can only be the cached copy. b0 was pushed
    // out when b2 was shown, so it gives the 5 bytes of "small".
    EXPECT_EQ(text("b2").size(), big.size());
    EXPECT_EQ(text("b0").size(), 5u);
}

}  // namespace
