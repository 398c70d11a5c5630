// Test fixture of the numerical library: a machine with a base workspace and every table of the
// library registered as the terminal host registers them. Expressions are evaluated through
// the language and their elements read back bit for bit (typecast to 32-bit words and printed
// as integers), so that a test states facts in the language's own terms.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtins/value_dump.h"
#include "numerics/numerics.h"
#include "tests/builtins/extension_fixture.h"
#include "vm/engine_functions.h"

class NumericsTest : public ExtensionTest {
protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    ASSERT_EQ(NumRegisterFunctionTables(ctx), 0);
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, KRNDumpFunctionTable(), 0), 0);
  }

  // The elements of the real value of expr in storage order (rows first for matrices), read
  // back bit for bit. Statements may come first, ended by a semicolon outside brackets
  // ("[k, e] = ellipke(0.5); [k, e]"). Fails the test when the expression fails.
  std::vector<double> values(const std::string &expr) {
    const auto [setup, last] = splitLast(expr);
    const std::string text =
        output(setup + "v__ = double(" + last + "); v__ = v__(:)'; fprintf('%d ', typecast(v__, 'uint32'));");
    std::vector<double> out;
    const char *p = text.c_str();
    uint64_t low = 0;
    for (int word = 0; *p; ++word) {
      char *end = nullptr;
      const unsigned long long w = std::strtoull(p, &end, 10);
      if (end == p) break;
      p = end;
      if (word % 2 == 0) {
        low = w;
        continue;
      }
      const uint64_t bits = (static_cast<uint64_t>(w) << 32) | low;
      double v = 0;
      std::memcpy(&v, &bits, sizeof v);
      out.push_back(v);
    }
    return out;
  }

  // Statements before the last top-level semicolon (with it), and the expression after it.
  static std::pair<std::string, std::string> splitLast(const std::string &expr) {
    size_t split = std::string::npos;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < expr.size(); ++i) {
      const char c = expr[i];
      if (c == '\'' && (quoted || i == 0 || std::string("([{,;= ").find(expr[i - 1]) != std::string::npos)) quoted = !quoted;
      else if (quoted) continue;
      else if (c == '(' || c == '[' || c == '{') ++depth;
      else if (c == ')' || c == ']' || c == '}') --depth;
      else if (c == ';' && depth == 0) split = i;
    }
    if (split == std::string::npos) return {"", expr};
    return {expr.substr(0, split + 1) + " ", expr.substr(split + 1)};
  }

  // The single value of expr.
  double value(const std::string &expr) {
    const std::vector<double> v = values(expr);
    EXPECT_EQ(v.size(), 1u) << expr;
    return v.empty() ? std::nan("") : v[0];
  }

  // The status of a command line that is expected to fail.
  int32_t status(const std::string &line) { return run(line); }
};

// Relative closeness, with exact equality required of infinities and NaN matching NaN.
inline bool near(double got, double want, double tol) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want)) return got == want;
  return std::fabs(got - want) <= tol * (std::fabs(want) > 1 ? std::fabs(want) : 1);
}
