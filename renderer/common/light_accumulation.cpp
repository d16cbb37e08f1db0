/*
 * Returns a used accumulation to its freshly constructed state while its vectors keep their
 * capacity.
 */
#include "common/light_accumulation.h"

namespace Vesmer {

void clearLightAccumulation(GroupLightAccumulation& accumulation) {
    accumulation.lights.clear();
    accumulation.edited.clear();
    accumulation.ambientSum = Float3();
    accumulation.ambientCount = 0;
}

} // namespace Vesmer
