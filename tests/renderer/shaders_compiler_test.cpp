// The shader compiler without its library (every call a line and no blob), and over a stand-in
// for the DirectX shader compiler's library (tests/fake_dxc/): loading from a folder, the
// arguments per format and profile, results, the compiler's messages and releases.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fh_paths.h"
#include "shaders/shader_compiler.h"

namespace shaders_compiler_test {

using Vesmer::RenderShaderFormat;
using Vesmer::ShaderCompileResult;
using Vesmer::ShaderCompiler;

// Without the compiler's library, set-up still succeeds and construction stays silent. The lack is
// reported only by each compile or link, once on stderr and once in the result.
TEST(ShaderCompiler, LinuxHasNoTextCompiler) {
    // Loaded libraries are process-wide state, so whatever an earlier test loaded is dropped
    // first. Otherwise the outcome would depend on test order.
    Vesmer::forgetDynamicLibraries();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Vesmer::loadDynamicLibraries()) << "set-up must go on without the compiler";
    ShaderCompiler compiler;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const std::vector<uint8_t> library = {1, 2, 3, 4};
    const Vesmer::ShaderLinkLibrary libraries[] = {{library, "RasterPSEntry"}, {library, "RasterPSLibrary"}};
    struct Row {
        const char* what;
        std::function<ShaderCompileResult()> call;
    };
    // All rows share one compiler, so the message must come again on each call and not just the
    // first. The SPIR-V row passes an empty source and still gets the same answer.
    const Row rows[] = {
        {"compile to DXIL", [&] { return compiler.compile("float4 main() : SV_Target { return 0; }", "PSMain", "lib_6_3", RenderShaderFormat::DXIL); }},
        {"compile to SPIR-V", [&] { return compiler.compile("", "VSMain", "vs_6_3", RenderShaderFormat::SPIRV); }},
        {"link", [&] { return compiler.link("PSMain", "ps_6_3", libraries, RenderShaderFormat::DXIL); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing::internal::CaptureStderr();
        const ShaderCompileResult result = row.call();
        // The whole capture is compared, so a second line would fail too. The stderr line has its
        // own prefix and a newline; result.error has a different prefix and no newline.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vesmer] shader compiler not available on this platform\n");
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(result.blob.empty());
        EXPECT_EQ(result.error, "Shader compilation error: shader compiler not available on this platform");
    }
}

std::string text(const std::vector<uint8_t>& blob) { return std::string(blob.begin(), blob.end()); }

// The stand-in library loaded from its folder for each test, forgotten after it.
class ShaderCompilerLibrary : public testing::Test {
protected:
    using Control = void (*)(int, int*, char*, size_t);

    void SetUp() override {
        static constexpr Vesmer::DynamicLibrary required[] = {{"libdxil.so", true}, {"libdxcompiler.so", true}};
        ASSERT_TRUE(Vesmer::loadDynamicLibraries(FH_FAKE_DXC_DIR, required));
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so control
        // acts on the very copy that the compiler uses.
        void* library = dlopen(FH_FAKE_DXC_DIR "libdxcompiler.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "loaded by the line above";
        control = reinterpret_cast<Control>(dlsym(library, "fakeDxcControl"));
        // This gives back only the reference taken by the dlopen above. The earlier load keeps the
        // library mapped, so control stays valid until forgetDynamicLibraries.
        dlclose(library);
        ASSERT_NE(control, nullptr);
        control(0, nullptr, nullptr, 0);
    }
    void TearDown() override {
        // control is still null when SetUp stopped early, and then there is nothing to ask.
        if (control != nullptr) {
            // Starts at -1 so that a count never written cannot pass for zero. The tests'
            // compilers are locals of the body and are already destroyed here, so their own
            // objects are counted as well.
            int live = -1;
            control(0, &live, nullptr, 0);
            EXPECT_EQ(live, 0) << "every object of the compiler is released";
        }
        // Must come after the call through control, which points into the library being dropped.
        Vesmer::forgetDynamicLibraries();
    }
    // Reads back the arguments of the latest compile. Passing 0 also clears any failing class that
    // was set, so call it only when none is needed.
    std::string lastArguments() {
        char arguments[512];
        control(0, nullptr, arguments, sizeof(arguments));
        return arguments;
    }

    // First argument: the class whose creation shall fail, 0 for none. Then come an optional place
    // for the count of live objects and an optional buffer with its size for the last arguments;
    // null skips either.
    Control control = nullptr;
};

TEST_F(ShaderCompilerLibrary, ArgumentsFollowTheFormatAndTheProfile) {
    struct Row {
        RenderShaderFormat format;
        const char* profile;
        const char* arguments;
    };
    // DXIL also strips reflection. SPIR-V has a common base, to which a lib_ profile adds the
    // target environment and ray tracing, and vs_ adds the inverted y; ps_ adds nothing. "v" and
    // "li" are shorter than those prefixes and must get the base alone.
    const Row rows[] = {
        {RenderShaderFormat::DXIL, "lib_6_3", "-Qstrip_debug -Qstrip_reflect"},
        {RenderShaderFormat::SPIRV, "lib_6_3",
            "-Qstrip_debug -spirv -fvk-use-dx-layout -fspv-target-env=vulkan1.1spirv1.4 "
            "-fspv-extension=SPV_KHR_ray_tracing"},
        {RenderShaderFormat::SPIRV, "vs_6_3", "-Qstrip_debug -spirv -fvk-use-dx-layout -fvk-invert-y"},
        {RenderShaderFormat::SPIRV, "ps_6_3", "-Qstrip_debug -spirv -fvk-use-dx-layout"},
        {RenderShaderFormat::SPIRV, "v", "-Qstrip_debug -spirv -fvk-use-dx-layout"},
        {RenderShaderFormat::SPIRV, "li", "-Qstrip_debug -spirv -fvk-use-dx-layout"},
    };
    ShaderCompiler compiler;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.profile);
        const ShaderCompileResult result = compiler.compile("float4 f() { return 0; }", "PSMain", row.profile, row.format);
        ASSERT_TRUE(result.succeeded()) << result.error;
        EXPECT_EQ(lastArguments(), row.arguments);
        EXPECT_EQ(text(result.blob),
                  std::string("compiled PSMain ") + row.profile + " " + row.arguments + " defines=0\nfloat4 f() { return 0; }");
    }
    testing::internal::CaptureStderr();
    // An unknown format must fail with an empty blob even though the library is loaded. What is
    // printed is left open.
    const ShaderCompileResult none = compiler.compile("x", "PSMain", "ps_6_3", RenderShaderFormat::UNKNOWN);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(none.blob.empty());
    EXPECT_FALSE(none.succeeded());
}

TEST_F(ShaderCompilerLibrary, CompileAndLinkFailuresCarryTheCompilersText) {
    ShaderCompiler compiler;
    testing::internal::CaptureStderr();
    const ShaderCompileResult broken = compiler.compile("#error missing semicolon\n", "VSMain", "lib_6_3",
                                                        RenderShaderFormat::DXIL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vesmer] hlsl.hlsl:1:1: error: missing semicolon\n");
    EXPECT_TRUE(broken.blob.empty());
    EXPECT_EQ(broken.error, "Shader compilation error: hlsl.hlsl:1:1: error: missing semicolon");

    const std::string entry = "export RasterPS\nexport PSMain\n";
    const std::string library = "export RasterPS\n";
    const std::string other = "export RasterVS\n";
    // The span only views the string's bytes, so the strings must outlive the link calls.
    const auto bytes = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    const Vesmer::ShaderLinkLibrary clash[] = {{bytes(entry), "RasterPSEntry"}, {bytes(library), "RasterPSLibrary"}};
    testing::internal::CaptureStderr();
    const ShaderCompileResult twice = compiler.link("PSMain", "ps_6_3", clash, RenderShaderFormat::DXIL);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(twice.blob.empty());
    EXPECT_EQ(twice.error, "Shader compilation error: error: RasterPS is exported by both RasterPSEntry and RasterPSLibrary");

    const Vesmer::ShaderLinkLibrary fine[] = {{bytes(entry), "RasterPSEntry"}, {bytes(other), "RasterVSLibrary"}};
    const ShaderCompileResult linked = compiler.link("PSMain", "ps_6_3", fine, RenderShaderFormat::DXIL);
    ASSERT_TRUE(linked.succeeded()) << linked.error;
    // The library names appear in the order in which they were passed.
    EXPECT_EQ(text(linked.blob), "linked PSMain ps_6_3 RasterPSEntry RasterVSLibrary");

    // One name registered twice is refused by the linker before linking.
    const Vesmer::ShaderLinkLibrary same[] = {{bytes(entry), "RasterPSEntry"}, {bytes(other), "RasterPSEntry"}};
    testing::internal::CaptureStderr();
    const ShaderCompileResult refused = compiler.link("PSMain", "ps_6_3", same, RenderShaderFormat::DXIL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[vesmer] RegisterLibrary failed with error code 0x80070057.\n");
    EXPECT_TRUE(refused.blob.empty());
}

TEST_F(ShaderCompilerLibrary, ObjectsTheLibraryCannotMakeAreSaidAndNothingIsCompiled) {
    struct Row {
        int failingClass;
        const char* construction; // what the constructor says
        const char* call;         // what a compile or link then says
    };
    // Classes 1 and 2 are created in the constructor, which reports the failure and leaves the
    // compiler unavailable. Class 3, the linker, is created only by link, so construction is
    // silent and the message comes from the call.
    const Row rows[] = {
        {1, "DxcCreateInstance(DxcCompiler) failed with error code 0x80004005.\n",
            "[vesmer] shader compiler not available on this platform\n"},
        {2, "DxcCreateInstance(DxcUtils) failed with error code 0x80004005.\n",
            "[vesmer] shader compiler not available on this platform\n"},
        {3, "", "[vesmer] DxcCreateInstance(DxcLinker) failed with error code 0x80004005.\n"},
    };
    const std::vector<uint8_t> library = {'x'};
    const Vesmer::ShaderLinkLibrary libraries[] = {{library, "RasterPSLibrary"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failingClass);
        // Must be set before the compiler is constructed, because classes 1 and 2 are requested
        // there.
        control(row.failingClass, nullptr, nullptr, 0);
        testing::internal::CaptureStderr();
        {
            // The inner scope destroys the compiler before the failing class is reset and the next
            // row begins.
            ShaderCompiler compiler;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), row.construction);
            testing::internal::CaptureStderr();
            // link is used because it depends on all three classes; a compile would not show the
            // linker's failure.
            const ShaderCompileResult result = compiler.link("PSMain", "ps_6_3", libraries, RenderShaderFormat::DXIL);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), row.call);
            EXPECT_TRUE(result.blob.empty());
            EXPECT_FALSE(result.succeeded());
        }
        control(0, nullptr, nullptr, 0);
    }
}

TEST(ShaderCompilerLoading, AMissingRequiredLibraryStopsTheLoadingAndNamesItsPath) {
    const std::string folder = FH_FAKE_DXC_DIR;
    struct Row {
        std::vector<Vesmer::DynamicLibrary> list;
        bool loaded;
        std::string said;
    };
    const Row rows[] = {
        // The validator missing: the compiler is not tried at all.
        {{{"libmissing_dxil.so", true}, {"libdxcompiler_missing.so", true}}, false,
            "dlopen with path " + folder + "libmissing_dxil.so failed: "},
        {{{"libdxil.so", true}, {"libdxcompiler_missing.so", true}}, false,
            "dlopen with path " + folder + "libdxcompiler_missing.so failed: "},
        // A library that is not required may be missing.
        {{{"libmissing_dxil.so", false}, {"libdxil.so", true}}, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Vesmer::loadDynamicLibraries(folder, row.list), row.loaded);
        const std::string said = testing::internal::GetCapturedStderr();
        // Only the start is compared, since the reason after "failed: " is the system's own text.
        EXPECT_EQ(said.substr(0, row.said.size()), row.said);
        // Shows whether the second library was tried. In the first row its name must be absent,
        // because loading stopped at libmissing_dxil.so; in the second it must appear.
        EXPECT_EQ(said.find("dxcompiler_missing") != std::string::npos, row.said.find("dxcompiler_missing") != std::string::npos);
    }
    Vesmer::forgetDynamicLibraries();

    // The program's folder: up to its last '/'; a read that failed or filled the buffer is refused.
    std::string programFolder;
    const std::string path(519, 'a');
    // "/" and 518 letters make 519 characters, one less than the buffer of 520, so the path is
    // known to be complete.
    EXPECT_TRUE(Vesmer::programFolder(("/" + path.substr(1)).c_str(), 519, 520, programFolder));
    EXPECT_EQ(programFolder, "/");
    // Here the length is 520, equal to the buffer, so the path may have been cut off.
    EXPECT_FALSE(Vesmer::programFolder(("/" + path).c_str(), 520, 520, programFolder));
    EXPECT_FALSE(Vesmer::programFolder("", 0, 520, programFolder));
    EXPECT_TRUE(Vesmer::programFolder("/opt/game/fernhollow", 20, 520, programFolder));
    EXPECT_EQ(programFolder, "/opt/game/");
    // A path without '/' is accepted and gives an empty folder, which also replaces the
    // "/opt/game/" left by the call before.
    EXPECT_TRUE(Vesmer::programFolder("fernhollow", 10, 520, programFolder));
    EXPECT_EQ(programFolder, "");
}

}  // namespace
