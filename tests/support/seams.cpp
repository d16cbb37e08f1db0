#include "support/seams.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

namespace fh_test {

namespace {

struct Seam {
    kalvo_func replacement = nullptr;
    kalvo_func real = nullptr;
};

std::mutex g_mutex;
std::map<std::string, Seam>& seams() {
    static std::map<std::string, Seam> s;
    return s;
}

}  // namespace

ScopedSeam::ScopedSeam(const char* name, kalvo_func replacement) : m_name(name) {
    std::lock_guard lock(g_mutex);
    Seam& seam = seams()[name];
    EXPECT_EQ(seam.replacement, nullptr) << name << " is replaced twice";
    seam.replacement = replacement;
}

ScopedSeam::~ScopedSeam() {
    std::lock_guard lock(g_mutex);
    seams()[m_name].replacement = nullptr;
}

void call_real(const char* name, uint8_t* rdram, kalvo_context* ctx) {
    kalvo_func real = nullptr;
    {
        std::lock_guard lock(g_mutex);
        real = seams()[name].real;
    }
    if (real == nullptr) {
        ADD_FAILURE() << name << " has no real function recorded";
        return;
    }
    real(rdram, ctx);
}

void seam_call(const char* name, kalvo_func real, uint8_t* rdram, kalvo_context* ctx) {
    kalvo_func replacement = nullptr;
    {
        std::lock_guard lock(g_mutex);
        Seam& seam = seams()[name];
        seam.real = real;
        replacement = seam.replacement;
    }
    (replacement ? replacement : real)(rdram, ctx);
}

}  // namespace fh_test
