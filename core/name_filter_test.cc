#include "core/name_filter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Hashes of the kind the tables use: many share their low bits.
uint32_t HashOf(uint32_t i) { return i * 129u * 129u + 7u; }

TEST(NameFilterTest, HoldsEveryAddedHashAndRejectsMostOthers) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{200000}}) {
    NameFilter f;
    EXPECT_TRUE(f.MayHold(HashOf(1)));  // an empty filter filters nothing
    f.Reset(n);
    for (uint32_t i = 0; i < n; ++i) f.Add(HashOf(i));
    size_t missing = 0, held_others = 0;
    for (uint32_t i = 0; i < n; ++i) missing += !f.MayHold(HashOf(i));
    for (uint32_t i = 0; i < n; ++i) held_others += f.MayHold(HashOf(i + 1000000));
    EXPECT_EQ(missing, 0u) << n;
    EXPECT_LE(held_others, n / 10 + 1) << n;
  }
}

}  // namespace
