// The corpus as C text: the build-time tool (translate_to_c.cpp) translates
// every function of each corpus image and registers them here under the
// image's name; the harness looks an image up and registers its functions
// with the runtime's function lookup.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "kalvo/runtime.h"

// What the text's relocation and event macros name; the harness defines them.
extern uint32_t section_addresses[];
extern uint32_t reference_section_addresses[];
extern uint32_t base_event_index;

namespace fh_test {

struct CCorpusFunction {
    const char* name;
    uint32_t vram;
    kalvo_func function;
};

using CCorpus = std::span<const CCorpusFunction>;

inline std::map<std::string, CCorpus>& c_corpus_registry() {
    static std::map<std::string, CCorpus> registry;
    return registry;
}

inline bool register_c_corpus(const char* image, CCorpus functions) {
    c_corpus_registry()[image] = functions;
    return true;
}

}  // namespace fh_test
