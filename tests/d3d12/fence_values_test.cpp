#include "d3d12/portable/d3d12_fence_values.h"

#include <gtest/gtest.h>

namespace Vesmer {
namespace {

TEST(D3D12FenceValues, EachSubmissionSignalsTheNextValueAndEachWaitTakesItOnce) {
    D3D12FenceValues fence;
    uint64_t value = 0;
    EXPECT_FALSE(fence.takeWait(value)); // nothing submitted yet

    const uint64_t first = fence.take();
    EXPECT_EQ(first, 1u);
    fence.arm(first);
    ASSERT_TRUE(fence.takeWait(value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(fence.takeWait(value)); // the same submission is not waited for twice

    const uint64_t second = fence.take();
    EXPECT_EQ(second, 2u);
    // Its signal was refused: the value is spent, and no wait is armed for it.
    EXPECT_FALSE(fence.takeWait(value));
    const uint64_t third = fence.take();
    EXPECT_EQ(third, 3u);
    fence.arm(third);
    ASSERT_TRUE(fence.takeWait(value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(fence.getNextValue(), 4u);
}

} // namespace
} // namespace Vesmer
