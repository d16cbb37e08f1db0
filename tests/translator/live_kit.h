// Test kit of the live generator: a set-up record wired to the real runtime
// routines, and the mod system's way of translating a whole context into one
// code block.
#pragma once

#include <sstream>

#include "N64Kalvo/live_generator.h"
#include "kalvo/runtime.h"
#include "kalvo/sections.h"

namespace translator_test {

// The runtime's own routines and section table; `localSections` is the
// context's own load-address table (the runtime's for game code).
inline N64Kalvo::LiveSetup runtime_live_setup(const uint32_t* localSections) {
    N64Kalvo::LiveSetup setup;
    setup.cop0StatusWrite = &kalvo::cop0_status_write;
    setup.cop0StatusRead = &kalvo::cop0_status_read;
    setup.switchError = &kalvo::switch_error;
    setup.getCop1Cs = &kalvo::get_cop1_cs;
    setup.setCop1Cs = &kalvo::set_cop1_cs;
    setup.doBreak = &kalvo::do_break;
    setup.getFunction = &kalvo::get_function;
    setup.pauseSelfHandler = &vornic::pause_self;
    setup.referenceSectionAddresses = kalvo::section_addresses();
    setup.localSectionAddresses = localSections;
    return setup;
}

// Every function in index order (a fresh text stream each, references tagged)
// until one fails, then finalize: true when all were translated and the block is good.
inline bool translate_live(const N64Kalvo::TranslationContext& context, const N64Kalvo::LiveSetup& setup,
                           N64Kalvo::NativeCodeBlock& block) {
    N64Kalvo::LiveGenerator generator(context.functions.size(), setup);
    bool translated = true;
    for (size_t i = 0; i < context.functions.size() && translated; ++i) {
        std::ostringstream text;
        translated = N64Kalvo::translateFunctionLive(generator, context, i, text, {}, true);
    }
    generator.finalize(block);
    return translated && block.good;
}

}  // namespace translator_test
