/*
 * Resets a scratch record in place, ready to be filled for another projection group.
 */
#include "tools/projection_group_scratch.h"

namespace Vesmer {

void resetProjectionGroupScratch(ProjectionGroupScratch& scratch) {
    for (std::vector<uint32_t>& list : scratch.lists) {
        list.clear();
    }
    for (uint32_t& counter : scratch.counters) {
        counter = 0;
    }
}

} // namespace Vesmer
