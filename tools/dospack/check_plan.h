// check_plan.h - which paths dospack check runs: the combinations of menu
// entries (or, past a bound, a set that takes every pair of entries), and
// the disk sizes that the script's figures make worth trying.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

// Every combination of entries of menus of these counts, in odometer order
// (the last menu turning fastest).
std::vector<std::vector<int>> every_combination(const std::vector<int>& counts);
// A short list of combinations in which every entry of every menu meets
// every entry of every other menu at least once; greedy, made the same way
// each time.
std::vector<std::vector<int>> pair_cover(const std::vector<int>& counts);
// The number of combinations, stopped at limit + 1.
uint64_t combinations(const std::vector<int>& counts, uint64_t limit);

// Disk sizes on both sides of each figure the script compares the output
// disk with (@OUTnnnK capacities, @REQUIRES), in ascending order.
std::vector<uint64_t> disk_sizes(const std::set<uint32_t>& figures);
