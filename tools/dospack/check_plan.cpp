// check_plan.cpp - the paths dospack check runs through the questions.
#include "check_plan.h"

#include <algorithm>

namespace {

// A step on either side of a figure: more than any cluster DOS counts a
// disk of up to 2 GB in, so that a disk that size is surely below or above.
const uint64_t STEP = 32 * 1024;
// The most a disk can report through function 36h.
const uint64_t DISK_MAX = 2147450880;

}  // namespace

uint64_t combinations(const std::vector<int>& counts, uint64_t limit) {
  uint64_t n = 1;
  for (int c : counts) {
    n *= uint64_t(std::max(c, 1));
    if (n > limit) return limit + 1;
  }
  return n;
}

std::vector<std::vector<int>> every_combination(const std::vector<int>& counts) {
  std::vector<std::vector<int>> out;
  std::vector<int> at(counts.size(), 0);
  for (;;) {
    out.push_back(at);
    size_t i = counts.size();
    while (i > 0 && ++at[i - 1] >= counts[i - 1]) at[--i] = 0;
    if (i == 0) return out;
  }
}

std::vector<std::vector<int>> pair_cover(const std::vector<int>& counts) {
  size_t n = counts.size();
  if (n < 2) return every_combination(counts);
  // open[i][j][a * counts[j] + b]: entry a of menu i has not met entry b of menu j (i < j).
  std::vector<std::vector<std::vector<bool>>> open(n, std::vector<std::vector<bool>>(n));
  uint64_t left = 0;
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      open[i][j].assign(size_t(counts[i]) * size_t(counts[j]), true);
      left += open[i][j].size();
    }
  std::vector<std::vector<int>> out;
  while (left > 0) {
    // Start from the first pair still open, then give each other menu the
    // entry that meets the most open pairs among the menus already set.
    std::vector<int> row(n, -1);
    bool seeded = false;
    for (size_t i = 0; i < n && !seeded; i++)
      for (size_t j = i + 1; j < n && !seeded; j++) {
        auto hit = std::find(open[i][j].begin(), open[i][j].end(), true);
        if (hit == open[i][j].end()) continue;
        size_t k = size_t(hit - open[i][j].begin());
        row[i] = int(k / size_t(counts[j]));
        row[j] = int(k % size_t(counts[j]));
        seeded = true;
      }
    for (size_t m = 0; m < n; m++) {
      if (row[m] >= 0) continue;
      int best = 0;
      long best_gain = -1;
      for (int v = 0; v < counts[m]; v++) {
        long gain = 0;
        for (size_t o = 0; o < n; o++) {
          if (o == m || row[o] < 0) continue;
          size_t i = std::min(o, m), j = std::max(o, m);
          int a = i == m ? v : row[i], b = j == m ? v : row[j];
          gain += open[i][j][size_t(a) * size_t(counts[j]) + size_t(b)];
        }
        if (gain > best_gain) best_gain = gain, best = v;
      }
      row[m] = best;
    }
    for (size_t i = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++) {
        auto cell = open[i][j].begin() + long(size_t(row[i]) * size_t(counts[j]) + size_t(row[j]));
        if (*cell) *cell = false, left--;
      }
    out.push_back(row);
  }
  return out;
}

std::vector<uint64_t> disk_sizes(const std::set<uint32_t>& figures) {
  std::set<uint64_t> sizes;
  for (uint32_t f : figures)
    for (uint64_t s : {uint64_t(f) > STEP ? f - STEP : 0, uint64_t(f), f + STEP})
      if (s >= STEP && s <= DISK_MAX) sizes.insert(s);
  return {sizes.begin(), sizes.end()};
}
