/*
 * Compiles raster HLSL to SPIR-V through shaderc and hands back either words or an error message.
 * A short preamble goes before the text, and includes are served by two callbacks that lend heap
 * records to the compiler and take them back. A pixel module is then edited in place, so that its
 * second target feeds dual-source blending. The include context sits on the stack of the compile
 * call, which lasts as long as the callbacks can run.
 */
#include "hlsl_spirv_kit.h"

#include "fh_paths.h"

#include <shaderc/shaderc.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace Vesmer {
namespace {

// The front end lacks two things the texts use: HLSL 2021's select, and the marker of a
// non-uniform resource index (every draw here indexes its textures uniformly).
const char *const FrontEndPreamble = "uint select(bool c, uint a, uint b) { return c ? a : b; }\n"
                                     "int select(bool c, int a, int b) { return c ? a : b; }\n"
                                     "#define NonUniformResourceIndex(i) (i)\n";

struct IncludeContext {
    bool paramsDeclared = false;
};

// The result holds bare pointers into the two strings, so all three share one heap object that
// must stay unmoved and unchanged until its release.
struct IncludeFile {
    shaderc_include_result result = {};
    std::string name;
    std::string content;
};

// shaderc reads an empty source name as a failed include and the content as its message, so the
// error branches leave the name unset.
shaderc_include_result *resolveInclude(void *userData, const char *requested, int, const char *, size_t) {
    const IncludeContext &context = *static_cast<const IncludeContext *>(userData);
    auto file = std::make_unique<IncludeFile>();
    const std::string name = requested;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        file->content = "includes name files of the raster HLSL folder only: " + name;
    } else if (name == "render_params.hlsl" && context.paramsDeclared) {
        // A name with empty content is a successful include of nothing, so RenderParams is not
        // declared twice.
        file->name = name;
    } else {
        file->content = readRasterHlsl(name);
        // An empty file counts as unreadable too, because the reader returns an empty string for
        // both.
        if (file->content.empty()) {
            file->content = "cannot read " + name;
        } else {
            file->name = name;
        }
    }
    file->result.source_name = file->name.c_str();
    file->result.source_name_length = file->name.size();
    file->result.content = file->content.c_str();
    file->result.content_length = file->content.size();
    file->result.user_data = file.get();
    // The compiler holds the record from here; releaseInclude finds it again through user_data and
    // deletes it.
    return &file.release()->result;
}

void releaseInclude(void *, shaderc_include_result *result) {
    delete static_cast<IncludeFile *>(result->user_data);
}

constexpr uint32_t OpVariable = 59, OpDecorate = 71, OpFunction = 54;
constexpr uint32_t StorageOutput = 3, DecorationLocation = 30, DecorationIndex = 32;

// Direct3D blends with a second source from target 1; Vulkan takes it from location 0, index 1.
// The front end writes target 1 as an output at location 1, so that location becomes location 0,
// index 1.
void routeSecondTargetToDualSource(std::vector<uint32_t> &words) {
    std::vector<bool> output;
    // Five header words come first, then instructions whose first word holds the length above the
    // opcode: 0x0004003B is four words of opcode 59. A length of zero would never advance, so it
    // ends the walk.
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0;) {
        const uint32_t op = words[i] & 0xFFFFu, count = words[i] >> 16;
        if (op == OpFunction) {
            break;
        }
        if (op == OpVariable && count >= 4 && words[i + 3] == StorageOutput) {
            const uint32_t id = words[i + 2];
            if (id >= output.size()) {
                output.resize(id + 1);
            }
            output[id] = true;
        }
        i += count;
    }
    // A second pass is needed because SPIR-V places decorations before the variables they name.
    // Inputs can have location 1 too, so the outputs must be known first.
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0;) {
        const uint32_t op = words[i] & 0xFFFFu, count = words[i] >> 16;
        if (op == OpFunction) {
            break;
        }
        if (op == OpDecorate && count == 4 && words[i + 2] == DecorationLocation && words[i + 3] == 1 &&
            words[i + 1] < output.size() && output[words[i + 1]]) {
            words[i + 3] = 0;
            const uint32_t index[4] = {(4u << 16) | OpDecorate, words[i + 1], DecorationIndex, 1};
            // Inserting right behind the changed decoration keeps the new one in the section where
            // SPIR-V's layout wants decorations, ahead of types and functions.
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(i + count), index, index + 4);
            return;
        }
        i += count;
    }
}

} // namespace

std::string readRasterHlsl(const std::string &name) {
    std::ifstream file(std::string(FH_RASTER_HLSL_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

HlslModule compileRasterHlsl(const std::string &text, const char *entry, HlslStage stage, bool multisampled,
    bool paramsDeclared) {
    HlslModule module;
    std::unique_ptr<shaderc_compiler, void (*)(shaderc_compiler_t)> compiler(
        shaderc_compiler_initialize(), shaderc_compiler_release);
    std::unique_ptr<shaderc_compile_options, void (*)(shaderc_compile_options_t)> options(
        shaderc_compile_options_initialize(), shaderc_compile_options_release);
    if (compiler == nullptr || options == nullptr) {
        module.error = "the shader compiler library did not start";
        return module;
    }
    IncludeContext context;
    context.paramsDeclared = paramsDeclared;
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_hlsl);
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
    shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_performance);
    shaderc_compile_options_set_include_callbacks(options.get(), resolveInclude, releaseInclude, &context);
    if (stage == HlslStage::Vertex) {
        shaderc_compile_options_set_invert_y(options.get(), true);
    }
    if (multisampled) {
        shaderc_compile_options_add_macro_definition(options.get(), "MULTISAMPLED", 12, "1", 1);
    }
    const std::string source = FrontEndPreamble + text;
    std::unique_ptr<shaderc_compilation_result, void (*)(shaderc_compilation_result_t)> result(
        shaderc_compile_into_spv(compiler.get(), source.data(), source.size(),
            stage == HlslStage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader, "raster.hlsl", entry,
            options.get()),
        shaderc_result_release);
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
        module.error = shaderc_result_get_error_message(result.get());
        // Callers take an empty error for success, so a failure must carry some text.
        if (module.error.empty()) {
            module.error = "the compiler failed without a message";
        }
        return module;
    }
    const size_t size = shaderc_result_get_length(result.get());
    module.words.resize(size / 4);
    std::copy_n(shaderc_result_get_bytes(result.get()), module.words.size() * 4,
        reinterpret_cast<char *>(module.words.data()));
    // Vertex outputs at location 1 are ordinary values on their way to the pixel stage and must
    // keep their place.
    if (stage == HlslStage::Pixel) {
        routeSecondTargetToDualSource(module.words);
    }
    return module;
}

} // namespace Vesmer
