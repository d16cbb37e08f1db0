// The C entry: the driver with the C generator's operations called directly.
#include "N64Kalvo/c_generator.h"
#include "function_translation.h"

namespace N64Kalvo {

bool translateFunctionToC(const TranslationContext& context, size_t functionIndex, std::ostream& output,
                          StaticFunctionLists staticFunctions, bool tagReferences) {
    CGenerator generator(output);
    return detail::translateFunctionWith(generator, context, functionIndex, output, staticFunctions, tagReferences);
}

}  // namespace N64Kalvo
