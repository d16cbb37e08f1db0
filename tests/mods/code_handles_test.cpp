/*
 * Loads small prebuilt shared libraries the way mods bring them and checks the status and the
 * detail text of each outcome. One group goes through a mod record, which collects the functions
 * found and answers lookups by name. The other builds code handles from a translation context and
 * runtime links, then checks that function pointers, section addresses and the event base reach
 * the right place. The fixture copies the libraries to a temporary folder for each test, so a test
 * may add links or files there.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fh_paths.h"
#include "kalvo/mods/code_handles.h"
#include "kalvo/mods/hooks.h"
#include "kalvo/runtime.h"
#include "support/cartridge.h"

namespace code_handles_test {

namespace fs = std::filesystem;
using kalvo::mods::CodeLoadStatus;
using kalvo::mods::ModRecord;
using kalvo::mods::NativeLibraryManifest;

// A mods folder holding copies of the built libraries, and a record of a mod in it.
class NativeLibraryTest : public ::testing::Test {
protected:
    // The record's path names a file that is never created: only its parent folder matters, as the
    // place where libraries are looked for.
    void SetUp() override {
        fs::create_directories(mods);
        for (const char* name : {"native_v1", "native_v1b", "native_v2", "native_none", "offline_full",
                                 "offline_no_sections"})
            fs::copy_file(fs::path(FH_MOD_LIBS) / (std::string(name) + ".so"), mods / (std::string(name) + ".so"));
        record.descriptor.mod_path = mods / "m.kvd";
    }
    // Clears the detail first, so a successful load can be checked to leave it empty. The record
    // is not reset: functions from an earlier load stay in it and count as duplicates unless the
    // test clears them.
    CodeLoadStatus load(const std::string& name, std::vector<std::string> functions) {
        detail.clear();
        return kalvo::mods::load_native_library(record, NativeLibraryManifest{name, std::move(functions)}, detail);
    }

    // Must stay ahead of the folder path, since members are initialised in declaration order and
    // that path is built from this one.
    fh_test::TempFolder temp;
    fs::path mods = fs::path(temp.path()) / "mods";
    ModRecord record;
    std::string detail;
};

TEST_F(NativeLibraryTest, VersionsFunctionsAndDuplicates) {
    struct Row {
        std::string library;
        std::vector<std::string> functions;
        CodeLoadStatus status;
        std::string detail;
    };
    // The successful row comes last because the lookups after the loop use the functions it leaves
    // in the record. The detail's form depends on the failure: file name and version, file name
    // alone, library and function without the extension, or the bare function name.
    const std::vector<Row> rows = {
        {"native_v2", {"f"}, CodeLoadStatus::unsupported_api_version, "native_v2.so:2"},
        {"native_none", {"f"}, CodeLoadStatus::no_specified_api_version, "native_none.so"},
        {"native_v1", {"f", "h"}, CodeLoadStatus::failed_to_find_native_export, "native_v1:h"},
        {"native_v1", {"f", "f"}, CodeLoadStatus::duplicate_export, "f"},
        {"absent", {"f"}, CodeLoadStatus::failed_to_load_library, "absent.so"},
        {"native_v1", {"f", "g"}, CodeLoadStatus::good, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library + " " + row.detail);
        // Without this, f from an earlier row could turn a later result into a duplicate.
        record.native_functions.clear();
        EXPECT_EQ(load(row.library, row.functions), row.status);
        EXPECT_EQ(detail, row.detail);
    }
    // The table holds both functions; the mod's own exports are looked up first.
    kalvo::mods::ModFunction function = nullptr;
    // Goes through the record's general lookup, not the table itself, so it also covers the step
    // from the mod's own exports to the native ones.
    ASSERT_TRUE(record.find_export("g", function));
    EXPECT_NE(function, nullptr);
    EXPECT_FALSE(record.find_export("h", function));
    // A name that a second library of the same mod lists again.
    EXPECT_EQ(load("native_v1b", {"g"}), CodeLoadStatus::duplicate_export);
    EXPECT_EQ(detail, "g");
}

TEST_F(NativeLibraryTest, OnlyLibrariesInsideTheModsFolder) {
    const fs::path outside = fs::path(temp.path()) / "elsewhere";
    fs::create_directories(outside);
    fs::copy_file(mods / "native_v1.so", outside / "escape.so");
    // The link sits in the mods folder under an ordinary name but resolves outside it. Its target
    // is a copy of a library that loads in the test above, so the refusal comes from the location
    // and not from the contents.
    fs::create_symlink(outside / "escape.so", mods / "escape.so");
    EXPECT_EQ(load("escape", {"f"}), CodeLoadStatus::failed_to_load_library);
    EXPECT_EQ(detail, "escape.so");
    // A mod opened from memory has no folder beside it.
    record.descriptor.mod_path.clear();
    EXPECT_EQ(load("native_v1", {"f"}), CodeLoadStatus::failed_to_load_library);
}

TEST(LibraryVersionTest, OnlyVersionOneLoads) {
    std::string detail;
    EXPECT_EQ(kalvo::mods::check_library_api_version(1, detail), CodeLoadStatus::good);
    EXPECT_EQ(kalvo::mods::check_library_api_version(-1, detail), CodeLoadStatus::no_specified_api_version);
    // A library that declares no version, passed as -1, adds no text here; a refused version adds
    // just its number, as in "0" below.
    EXPECT_EQ(detail, "");
    EXPECT_EQ(kalvo::mods::check_library_api_version(0, detail), CodeLoadStatus::unsupported_api_version);
    EXPECT_EQ(detail, "0");
}

N64Kalvo::TranslationContext four_functions() {
    N64Kalvo::TranslationContext context;
    // Two sections to match the two entries of the library's section address table.
    context.sections.resize(2);
    for (int i = 0; i < 4; ++i) {
        N64Kalvo::FunctionInfo function;
        // The fourth function gets no name, so its symbol has to be found by index, as mod_func_3.
        function.name = i < 3 ? "f" + std::to_string(i) : "";
        context.functions.push_back(function);
    }
    return context;
}

TEST_F(NativeLibraryTest, OfflineLibraryHandles) {
    kalvo::mods::ModRuntimeLinks links;
    links.base_event_index = 7;
    const N64Kalvo::TranslationContext context = four_functions();
    kalvo::mods::DynamicLibraryCodeHandle full(mods / "offline_full.so", context, links);
    ASSERT_TRUE(full.is_ready());
    EXPECT_EQ(full.api_version(), 1);
    EXPECT_EQ(full.event_base(), 7u);
    // Opening the same path again yields the object already loaded, so symbols looked up here have
    // the same addresses the handle sees. The second reference is closed below while the handle
    // keeps its own.
    void* library = dlopen((mods / "offline_full.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(full.function_at(3)), dlsym(library, "mod_func_3"));
    // Writes into the library's own table, which the next line reads back through the symbol.
    full.place_section(1, 0x81000420);
    EXPECT_EQ(static_cast<uint32_t*>(dlsym(library, "section_addresses"))[1], 0x81000420u);
    dlclose(library);

    // Lacks the section address table. Like the absent file after it, it is reported through
    // is_ready after construction, not by an exception.
    kalvo::mods::DynamicLibraryCodeHandle no_sections(mods / "offline_no_sections.so", context, links);
    EXPECT_FALSE(no_sections.is_ready());
    kalvo::mods::DynamicLibraryCodeHandle missing(mods / "nothing.so", context, links);
    EXPECT_FALSE(missing.is_ready());
}

TEST_F(NativeLibraryTest, AMissingGameReferenceNamesSectionAndOffset) {
    kalvo::mods::ModRuntimeLinks links;
    N64Kalvo::TranslationContext context = four_functions();
    N64Kalvo::RelocInfo reloc;
    reloc.type = 4;
    // Refers to a game section that the empty links know nothing of, so linking must fail and name
    // it. Both numbers are printed in hexadecimal, but only the offset has a prefix: 0x21 appears
    // as 21.
    reloc.referenceSymbol = true;
    reloc.targetSection = 0x21;
    reloc.targetSectionOffset = 0x2A0;
    context.sections[0].relocations = {reloc};
    kalvo::mods::DynamicLibraryCodeHandle handle(mods / "offline_full.so", context, links);
    ASSERT_TRUE(handle.is_ready());
    std::string detail;
    EXPECT_EQ(handle.link_base_references(context, detail), CodeLoadStatus::invalid_reference_symbol);
    EXPECT_EQ(detail, "section: 21 func offset: 0x2a0");
}

TEST(LiveCodeHandleTest, AModWithoutFunctionsIsReadyAtVersionOne) {
    kalvo::mods::ModRuntimeLinks links;
    links.base_event_index = 3;
    N64Kalvo::TranslationContext context;
    // An empty context leaves nothing to compile, yet the handle must still be ready and carry the
    // event base from the links.
    kalvo::mods::LiveKalvoilerCodeHandle handle(context, links, {}, {}, {}, false);
    EXPECT_TRUE(handle.is_ready());
    EXPECT_EQ(handle.api_version(), 1);
    EXPECT_EQ(handle.event_base(), 3u);
}

}  // namespace
