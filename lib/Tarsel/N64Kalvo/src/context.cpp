/*
 * Moves a translation context by exchanging its members with another one, so both move operations
 * rest on a single member-by-member swap. Construction swaps with an object that still has its
 * initial values, which the source then receives; assignment needs a second swap to reach the same
 * result.
 */
#include "N64Kalvo/context.h"

#include <utility>

namespace N64Kalvo {

TranslationContext::TranslationContext(TranslationContext&& other) noexcept { swapMembers(other); }

TranslationContext& TranslationContext::operator=(TranslationContext&& other) noexcept {
    // Without this return, the swaps below would exchange the context with itself and then pass
    // its contents to `fresh`, which destroys them on leaving.
    if (this == &other) return *this;
    swapMembers(other);
    // `other` now holds what this context held; a fresh context takes that away
    // (and frees it on leaving) so that `other` ends up freshly constructed.
    TranslationContext fresh;
    other.swapMembers(fresh);
    return *this;
}

// A member left out of this list stays behind on a move: the target keeps its own value and the
// source keeps the old one.
void TranslationContext::swapMembers(TranslationContext& other) noexcept {
    using std::swap;
    swap(referenceSections, other.referenceSections);
    swap(referenceSymbols, other.referenceSymbols);
    swap(referenceSymbolsByName, other.referenceSymbolsByName);
    swap(keepReferenceLo16Hi16, other.keepReferenceLo16Hi16);
    swap(sections, other.sections);
    swap(functions, other.functions);
    swap(sectionFunctions, other.sectionFunctions);
    swap(functionsByVram, other.functionsByVram);
    swap(sectionRemap, other.sectionRemap);
    swap(romBytes, other.romBytes);
    swap(allowJalAddends, other.allowJalAddends);
    swap(useLookupForAllCalls, other.useLookupForAllCalls);
    swap(dependencies, other.dependencies);
    swap(dependenciesByName, other.dependenciesByName);
    swap(importSymbols, other.importSymbols);
    swap(dependencyEvents, other.dependencyEvents);
    swap(dependencyEventsByName, other.dependencyEventsByName);
    swap(dependencyImportsByName, other.dependencyImportsByName);
    swap(replacements, other.replacements);
    swap(exportedFunctions, other.exportedFunctions);
    swap(callbacks, other.callbacks);
    swap(eventSymbols, other.eventSymbols);
    swap(hooks, other.hooks);
    swap(traceMode, other.traceMode);
}

}  // namespace N64Kalvo
