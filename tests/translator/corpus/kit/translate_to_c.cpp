// Build-time tool of the translator's tests: translates every function of a
// corpus image (an ELF file linked at its console address) to C text, one file
// per function, and writes one file that includes them all and registers the
// functions under the image's name (kit/c_corpus.h).
//
//   translate_to_c <image> <output folder> <image name>
//
// The translator's notes (tail calls) go to <image name>.log in the output
// folder; a failure prints them with the error and ends with status 1.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "N64Kalvo/translate.h"
#include "support/mips_elf.h"

namespace {

// gcc's local clones ("f.constprop.0") are no C identifiers.
std::string identifier(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        // The cast matters: isalnum is undefined for a negative char. As an example,
        // "f.constprop.0" becomes "f_constprop_0".
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
    }
    return out;
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

int fail(const std::filesystem::path& log, const std::string& message) {
    // Standard output is the log by now, so buffered notes must reach the file before it is read
    // back; otherwise the last ones would be missing from the error.
    std::fflush(stdout);
    std::ifstream notes(log);
    std::fprintf(stderr, "%s%s\n", std::string(std::istreambuf_iterator<char>(notes), {}).c_str(), message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: translate_to_c <image> <output folder> <image name>\n");
        return 1;
    }
    const std::filesystem::path folder = argv[2];
    const std::string image = argv[3];
    // The folder must exist before the log, the first file in it, can be opened.
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / (image + ".log");
    // Sends everything printed to stdout, the translator's notes included, to the log. Errors go
    // to stderr from here on, and fail may be used only after this point.
    if (!std::freopen(log.c_str(), "w", stdout)) {
        std::fprintf(stderr, "cannot write %s\n", log.c_str());
        return 1;
    }

    fh_test::MipsElfImage elf;
    std::string error;
    if (!fh_test::read_mips_elf(argv[1], elf, error)) return fail(log, error);
    N64Kalvo::TranslationContext context = fh_test::context_at_link_address(elf);
    std::set<std::string> names;
    for (N64Kalvo::FunctionInfo& function : context.functions) {
        function.name = identifier(function.name);
        // Replacing characters can make two names equal, as with "a.b" and "a_b". Each name
        // becomes both a file name and a C symbol, so a duplicate ends the run instead of
        // overwriting a file.
        if (!names.insert(function.name).second) return fail(log, "two functions named " + function.name);
    }

    // One namespace per image lets several images hold a function of the same name, such as
    // memcpy, in one program.
    const std::string space = "corpus_c_" + identifier(image);
    std::string declarations;
    // Each generated file gets the declarations of all functions, since any of them may call any
    // other whatever their order.
    for (const N64Kalvo::FunctionInfo& function : context.functions) {
        declarations += fmt::format("void {}(uint8_t* rdram, kalvo_context* ctx);\n", function.name);
    }
    // One list per section, which the translator fills with the addresses of call targets that it
    // finds no function for.
    std::vector<std::vector<uint32_t>> staticFunctions(context.sections.size());
    std::string all = fmt::format("// Every function of the corpus image {}, as C text, registered for the harness.\n"
                                  "#include \"kit/c_corpus.h\"\n\n",
                                  image);
    std::string table;
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const N64Kalvo::FunctionInfo& function = context.functions[i];
        // The text is collected in memory, so a function that fails to translate leaves no
        // half-written file.
        std::ostringstream text;
        try {
            // The translator reports failure either by returning false or by throwing; both end in
            // fail with the function's name.
            if (!N64Kalvo::translateFunctionToC(context, i, text, staticFunctions, false)) {
                return fail(log, "cannot translate " + function.name);
            }
        } catch (const std::runtime_error& e) {
            return fail(log, fmt::format("cannot translate {}: {}", function.name, e.what()));
        }
        const std::string file = function.name + ".cpp";
        const std::string source = fmt::format(
            "// {} of the corpus image {} at 0x{:08X}, translated to C.\n#include \"kit/c_corpus.h\"\n\n"
            "namespace {} {{\n\n{}\n{}\n}}  // namespace {}\n",
            function.name, image, function.vram, space, declarations, text.str(), space);
        if (!writeFile(folder / file, source)) return fail(log, "cannot write " + file);
        all += fmt::format("#include \"{}\"\n", file);
        // Doubled braces are literal ones in fmt, so a row comes out as {"f", 0x80000400u,
        // &corpus_c_x::f}, for a function f of image x.
        table += fmt::format("    {{\"{}\", 0x{:08X}u, &{}::{}}},\n", function.name, function.vram, space, function.name);
    }
    // Checked after the loop because any function may add an entry. An address left here has no
    // code in the image to call.
    for (const std::vector<uint32_t>& list : staticFunctions) {
        if (!list.empty()) return fail(log, fmt::format("a jal needs a function at 0x{:08X} that the image lacks", list[0]));
    }
    // The generated constant kRegistered runs the registration during static initialisation. The
    // registry keeps a span, not a copy, so kFunctions has to be a static array. The key is the
    // image name as given: "a-b" is registered as "a-b", though its namespace is corpus_c_a_b.
    all += fmt::format("\nnamespace {{\n\nconst fh_test::CCorpusFunction kFunctions[] = {{\n{}}};\n"
                       "[[maybe_unused]] const bool kRegistered = fh_test::register_c_corpus(\"{}\", kFunctions);\n\n"
                       "}}  // namespace\n",
                       table, image);
    if (!writeFile(folder / (image + "_corpus.cpp"), all)) return fail(log, "cannot write the corpus file");
    return 0;
}
