/*
 * Lets a test swap a named function for its own while a ScopedSeam lives. Wrappers register the
 * real function through list_seam and route calls through seam_call, which picks the replacement
 * if one is set. The table of seams is shared by all threads under one mutex.
 */
#include "support/seams.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace fh_test {

namespace {

struct Seam {
    SeamReplacement replacement;
    kalvo_func real = nullptr;
};

// Constant-initialised, so list_seam can lock it during static initialisation.
std::mutex g_mutex;
// Filled by the generated wrappers' static initialisers, so built on first use.
std::map<std::string, Seam>& seams() {
    static std::map<std::string, Seam> s;
    return s;
}

}  // namespace

ScopedSeam::ScopedSeam(const char* name, SeamReplacement replacement) : m_name(name) {
    std::lock_guard lock(g_mutex);
    auto it = seams().find(m_name);
    if (it == seams().end()) {
        ADD_FAILURE() << m_name << " is not listed as a seam of this test program";
        return;
    }
    // This check does not stop the test: the newer replacement takes over, and whichever object is
    // destroyed first clears the seam for both.
    EXPECT_FALSE(it->second.replacement) << m_name << " is replaced twice";
    it->second.replacement = std::move(replacement);
}

ScopedSeam::~ScopedSeam() {
    std::lock_guard lock(g_mutex);
    auto it = seams().find(m_name);
    if (it != seams().end()) it->second.replacement = nullptr;
}

bool seam_listed(const char* name) {
    std::lock_guard lock(g_mutex);
    return seams().count(name) != 0;
}

void call_real(const char* name, uint8_t* rdram, kalvo_context* ctx) {
    kalvo_func real = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = seams().find(name);
        if (it != seams().end()) real = it->second.real;
    }
    if (real == nullptr) {
        ADD_FAILURE() << name << " is not listed as a seam of this test program";
        return;
    }
    real(rdram, ctx);
}

bool list_seam(const char* name, kalvo_func real) {
    std::lock_guard lock(g_mutex);
    seams()[name].real = real;
    return true;
}

// The replacement is copied under the lock and run after its release, so it may use call_real or
// other seams without deadlock.
void seam_call(const char* name, kalvo_func real, uint8_t* rdram, kalvo_context* ctx) {
    SeamReplacement replacement;
    {
        std::lock_guard lock(g_mutex);
        auto it = seams().find(name);
        if (it != seams().end()) replacement = it->second.replacement;
    }
    if (replacement)
        replacement(rdram, ctx);
    else
        real(rdram, ctx);
}

}  // namespace fh_test
