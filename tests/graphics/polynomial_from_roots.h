// Test helper: the coefficients of the product of (s - r) over real roots r, highest power first,
// for tests that build transfer functions from their poles and zeros.
#pragma once

#include <vector>

inline std::vector<double> fromRoots(const std::vector<double> &roots) {
  std::vector<double> p{1};
  for (double r : roots) {
    p.push_back(0);
    for (size_t k = p.size() - 1; k > 0; --k) p[k] -= r * p[k - 1];
  }
  return p;
}
