// check_plan_test.cpp - the paths dospack check takes through the menus:
// every combination, or past the bound a set that takes every pair of
// entries; and the disk sizes around the script's figures.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "check_plan.h"

namespace {

// Every entry of every menu meets every entry of every other menu in some
// row, and no row leaves its menus' ranges.
void expect_pairs_covered(const std::vector<int>& counts, const std::vector<std::vector<int>>& rows) {
  for (const std::vector<int>& r : rows) {
    ASSERT_EQ(r.size(), counts.size());
    for (size_t i = 0; i < r.size(); i++) {
      EXPECT_GE(r[i], 0);
      EXPECT_LT(r[i], counts[i]);
    }
  }
  for (size_t i = 0; i < counts.size(); i++)
    for (size_t j = i + 1; j < counts.size(); j++)
      for (int a = 0; a < counts[i]; a++)
        for (int b = 0; b < counts[j]; b++) {
          bool met = false;
          for (const std::vector<int>& r : rows) met = met || (r[i] == a && r[j] == b);
          EXPECT_TRUE(met) << "menu " << i << " entry " << a << " never meets menu " << j << " entry " << b;
        }
}

TEST(check_plan, every_combination_turns_the_last_menu_fastest) {
  std::vector<std::vector<int>> all = every_combination({2, 3});
  EXPECT_EQ(all, (std::vector<std::vector<int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(every_combination({}), std::vector<std::vector<int>>{{}});
  EXPECT_EQ(combinations({26, 250, 27, 2}, 4096), 4097u);
  EXPECT_EQ(combinations({3, 3, 3, 2}, 4096), 54u);
}

TEST(check_plan, a_pair_cover_takes_every_pair_in_far_fewer_rows) {
  const std::vector<std::vector<int>> cases = {{2, 2}, {3, 3, 3, 2}, {26, 5, 27, 2}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
                                               {7}, {250, 3}};
  for (const std::vector<int>& counts : cases) {
    std::vector<std::vector<int>> rows = pair_cover(counts);
    expect_pairs_covered(counts, rows);
    uint64_t all = combinations(counts, UINT64_MAX / 1024);
    EXPECT_LE(rows.size(), all);
    EXPECT_EQ(rows, pair_cover(counts)) << "made the same way each time";
  }
  // Thirteen yes-or-no menus: 8,192 combinations, a handful of rows.
  EXPECT_LT(pair_cover(std::vector<int>(13, 2)).size(), 20u);
  EXPECT_EQ(pair_cover({26, 5}).size(), 130u);
}

TEST(check_plan, disk_sizes_lie_on_both_sides_of_each_figure) {
  EXPECT_EQ(disk_sizes({1474560}), (std::vector<uint64_t>{1441792, 1474560, 1507328}));
  // A figure too small to go below, and two figures whose sizes meet.
  EXPECT_EQ(disk_sizes({1024, 204800, 237568}), (std::vector<uint64_t>{33792, 172032, 204800, 237568, 270336}));
  EXPECT_TRUE(disk_sizes({}).empty());
}

}  // namespace
