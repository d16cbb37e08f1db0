/*
 * Loads SPIR-V fixtures as 32-bit words, searches and filters them, and has a validator judge the
 * result. The search functions share one walk, `spirv_instructions`, whose entries are word
 * positions in the module they were taken from; after `spirv_without` they no longer fit the new
 * module. `spirv_validate` stands apart: it hands the module to a child process through a
 * temporary file and collects the output through a pipe.
 */
#include "support/spirv_module.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fh_paths.h"
#include "shaders/spirv_opcodes.h"
#include "support/child_process.h"

extern char** environ;

namespace fh_test {

namespace {

constexpr uint32_t OpName = 5;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t DecorationSpecId = 1;
constexpr uint32_t None = 0xFFFFFFFFu;

// Where an instruction's result id sits, from the grammar; false when it defines none.
bool has_result_id_at(uint32_t opcode, uint32_t& position) {
    const Vesmer::SpirvResultAndType result = Vesmer::spirvHasResultAndType(opcode);
    // A result type, when there is one, takes word 1 and moves the result id to word 2. The
    // position is set even when there is no result, so callers must test the return value first.
    position = result.hasResultType ? 2 : 1;
    return result.hasResult;
}

}  // namespace

SpirvWords load_spirv(const std::string& name) {
    const std::string path = std::string(FH_SPIRV_FIXTURES) + "/" + name + ".spv";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "missing SPIR-V fixture " << path;
        return {};
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Bytes beyond the last full word are dropped, and words keep the host's byte order.
    SpirvWords words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + words.size() * 4, reinterpret_cast<char*>(words.data()));
    return words;
}

std::vector<SpirvInstructionAt> spirv_instructions(const SpirvWords& module) {
    std::vector<SpirvInstructionAt> list;
    // Instructions start after the five header words. A first word holds the word count in its
    // upper half and the opcode in its lower: 0x00040047 is 4 words of opcode 71.
    for (size_t at = 5; at < module.size();) {
        const uint32_t count = module[at] >> 16;
        if (count == 0) break;
        list.push_back({static_cast<uint32_t>(at), module[at] & 0xFFFF, count});
        at += count;
    }
    return list;
}

size_t spirv_count(const SpirvWords& module, uint32_t opcode) {
    size_t n = 0;
    for (const SpirvInstructionAt& i : spirv_instructions(module)) n += i.opcode == opcode;
    return n;
}

uint32_t spirv_find(const SpirvWords& module, uint32_t opcode, size_t nth) {
    for (const SpirvInstructionAt& i : spirv_instructions(module)) {
        // `nth` counts down only on a matching opcode, because the comparison before it
        // short-circuits.
        if (i.opcode == opcode && nth-- == 0) return i.word;
    }
    ADD_FAILURE() << "no instruction " << nth << " of opcode " << opcode;
    return None;
}

uint32_t spirv_definition(const SpirvWords& module, uint32_t id) {
    for (const SpirvInstructionAt& i : spirv_instructions(module)) {
        uint32_t position = 0;
        if (has_result_id_at(i.opcode, position) && position < i.count && module[i.word + position] == id) {
            return i.word;
        }
    }
    return None;
}

std::map<std::string, uint32_t> spirv_names(const SpirvWords& module) {
    std::map<std::string, uint32_t> names;
    for (const SpirvInstructionAt& i : spirv_instructions(module)) {
        if (i.opcode != OpName) continue;
        std::string name;
        // The string follows the target id and is packed low byte first: 0x6E69616D reads "main".
        // The zero byte moves `w` past the instruction, which ends the outer loop too.
        for (uint32_t w = i.word + 2; w < i.word + i.count; w++) {
            for (int b = 0; b < 4; b++) {
                const char c = static_cast<char>(module[w] >> (8 * b));
                if (c == 0) {
                    w = i.word + i.count;
                    break;
                }
                name += c;
            }
        }
        // If two ids carry the same name, the later one in the module wins.
        names[name] = module[i.word + 1];
    }
    return names;
}

uint32_t spirv_spec_id(const SpirvWords& module, uint32_t id) {
    for (const SpirvInstructionAt& i : spirv_instructions(module)) {
        if (i.opcode == OpDecorate && i.count >= 4 && module[i.word + 1] == id &&
            module[i.word + 2] == DecorationSpecId) {
            return module[i.word + 3];
        }
    }
    return None;
}

SpirvWords spirv_without(const SpirvWords& module, uint32_t opcode) {
    // The header is copied unchanged, so the module must have at least its five words.
    SpirvWords out(module.begin(), module.begin() + 5);
    for (const SpirvInstructionAt& i : spirv_instructions(module)) {
        if (i.opcode != opcode) out.insert(out.end(), module.begin() + i.word, module.begin() + i.word + i.count);
    }
    return out;
}

SpirvValidation spirv_validate(const SpirvWords& module, bool scalar_block_layout) {
    SpirvValidation result;
    // `mkstemp` fills in the X's in place, so this must be a writable array; the same path then
    // goes to the tool and to `unlink`.
    char path[] = "/tmp/fh_spirv_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        result.output = "cannot create a temporary file";
        return result;
    }
    const size_t bytes = module.size() * sizeof(uint32_t);
    const bool written = write(fd, module.data(), bytes) == static_cast<ssize_t>(bytes);
    close(fd);
    int pipe_fds[2];
    if (!written || pipe(pipe_fds) != 0) {
        unlink(path);
        result.output = "cannot write the module";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char tool[] = FH_SPIRV_VAL;
    char env_flag[] = "--target-env";
    char env[] = "vulkan1.0";
    char scalar[] = "--scalar-block-layout";
    // Without the scalar layout the fifth entry is null, which ends the argument list early.
    char* argv[] = {tool, env_flag, env, path, scalar_block_layout ? scalar : nullptr, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to close before reading, or the pipe would never report its end.
    // Reading comes before `waitpid` so that a child with much output cannot block on a full pipe.
    close(pipe_fds[1]);
    result.output = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    int status = 0;
    // `waitpid` runs only after a successful spawn; with pid still -1 it would wait for any child.
    // A tool ended by a signal counts as invalid.
    result.valid = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    unlink(path);
    return result;
}

}  // namespace fh_test
