// The cross kit's outputs as the corpus tests reach them: the files of one
// corpus source, the reference program run under qemu, and the image read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fh_paths.h"
#include "support/mips_elf.h"
#include "support/program_run.h"

namespace translator_test {

// `name`.prog (the reference program) or `name`.img (the image) of a corpus source.
inline std::string corpus_path(const std::string& name, const char* kind) {
    return std::string(FH_MIPS_CORPUS_DIR) + "/" + name + "." + kind;
}

// What the reference program prints under `qemu`.
inline std::string run_reference(const char* qemu, const std::string& name) {
    fh_test::ProgramSpec spec;
    spec.path = qemu;
    spec.args = {corpus_path(name, "prog")};
    spec.timeout_seconds = 60;
    const fh_test::ProgramRun run = fh_test::run_program(spec);
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.output;
    return run.output;
}

inline fh_test::MipsElfImage read_image(const std::string& name) {
    fh_test::MipsElfImage elf;
    std::string error;
    EXPECT_TRUE(fh_test::read_mips_elf(corpus_path(name, "img"), elf, error)) << error;
    return elf;
}

}  // namespace translator_test
