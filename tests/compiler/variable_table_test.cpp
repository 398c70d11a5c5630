// Tests of the variable table: finding and appending names, the limits of a name and of the
// table, and the special argument names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "tests/runtime/hook_fixture.h"

namespace {

class VariableTableTest : public HookTest {
protected:
  char names[8 * KRNVariableEntryBytes];
  uint32_t count = 0;

  void SetUp() override {
    addErrorTable();
    std::memset(names, 0x5a, sizeof names);
  }
  // Parses the name at the start of text; returns the status, sets index, kind and end.
  int32_t parse(const std::string &text, int32_t capacity = 8, uint8_t failIfExists = 0) {
    pos = 0;
    index = -9;
    kind = -9;
    return ParseVar(text.data(), static_cast<int32_t>(text.size()), &pos, names, &count, capacity,
                    failIfExists, &index, &kind, ctx);
  }
  std::string message() {
    KRNActivateErrorMessage(ctx);
    int32_t len = 0;
    const char *text = KRNActiveErrorText(ctx, &len);
    return text ? std::string(text, static_cast<size_t>(len)) : std::string();
  }
  int32_t pos = 0, index = 0, kind = 0;
};

TEST_F(VariableTableTest, AppendsNewNamesAndFindsThemAgain) {
  EXPECT_EQ(parse("abc = 1"), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(parse("ab(2)"), 0); // a prefix of an entry is another name
  EXPECT_EQ(index, 1);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(parse("abc"), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 2u);
  // Entries are zero-padded.
  for (int32_t i = 3; i < KRNVariableEntryBytes; ++i) EXPECT_EQ(names[i], 0);
  EXPECT_EQ(KRNFindVariable(names, count, "ab", 2), 1);
  EXPECT_EQ(KRNFindVariable(names, count, "a", 1), -1);
  EXPECT_EQ(KRNFindVariable(names, count, "abcd", 4), -1);
  EXPECT_EQ(KRNVariableNameLength(names), 3);
}

// With a hash index the table finds what a scan finds: names appended through ParseVar enter
// the index, prefixes and longer names are other names, and a 32-character name is whole.
TEST_F(VariableTableTest, AnIndexFindsWhatTheScanFinds) {
  constexpr uint32_t kNames = 300;
  std::vector<char> table(kNames * KRNVariableEntryBytes, 0x5a);
  std::vector<uint32_t> slots(1024, 0xdead);
  KRNVariableIndex ix;
  uint32_t n = 0;
  std::vector<std::string> added;
  for (uint32_t i = 0; i < kNames; ++i) {
    std::string name = i % 50 == 49 ? std::string(32, static_cast<char>('a' + i % 26)) + "x"
                                     : "v" + std::to_string(i * 7919 % 1000);
    if (i == 20) KRNBuildVariableIndex(&ix, slots.data(), 1024, table.data(), n); // mid-way
    int32_t p = 0, at = -1;
    const int32_t rc = ParseVar(name.data(), static_cast<int32_t>(name.size()), &p, table.data(),
                                &n, kNames, 0, &at, nullptr, ctx, i >= 20 ? &ix : nullptr);
    if (name.size() > 32) {
      EXPECT_EQ(rc, KRNErrNameTooLong) << name;
      continue;
    }
    ASSERT_EQ(rc, 0) << name;
    if (static_cast<size_t>(at) == added.size()) added.push_back(name);
  }
  ASSERT_EQ(added.size(), n);
  for (const std::string &probe : {std::string("v"), std::string("v1"), std::string("v12"),
                                   std::string("v999"), std::string("w0"), std::string(32, 'z')}) {
    const int32_t len = static_cast<int32_t>(probe.size());
    EXPECT_EQ(KRNFindVariable(table.data(), n, probe.data(), len, &ix),
              KRNFindVariable(table.data(), n, probe.data(), len))
        << probe;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t len = static_cast<int32_t>(added[i].size());
    EXPECT_EQ(KRNFindVariable(table.data(), n, added[i].data(), len, &ix), static_cast<int32_t>(i));
  }
}

TEST_F(VariableTableTest, KeepsANameOf32CharactersWhole) {
  const std::string n32(32, 'v');
  EXPECT_EQ(parse(n32 + "+1"), 0);
  EXPECT_EQ(pos, 32);
  EXPECT_EQ(std::memcmp(names, n32.data(), 32), 0);
  EXPECT_EQ(names[32], 0x5a); // no terminator: the next entry is untouched
  EXPECT_EQ(KRNVariableNameLength(names), 32);
  EXPECT_EQ(parse(n32), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(parse(std::string(33, 'v')), KRNErrNameTooLong);
  EXPECT_EQ(message(), "Name too long '" + std::string(33, 'v') + "'");
  EXPECT_EQ(count, 1u);
}

TEST_F(VariableTableTest, ReportsItsErrors) {
  EXPECT_EQ(parse("1x"), 163);
  EXPECT_EQ(parse(""), 163);
  EXPECT_EQ(parse("x", 0), KRNErrVariableNotFound); // no new variables allowed
  EXPECT_EQ(message(), "Variable not found 'x'");
  EXPECT_EQ(count, 0u);
  for (const char *n : {"a", "b"}) EXPECT_EQ(parse(n, 2), 0);
  EXPECT_EQ(parse("c", 2), 182);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(parse("b", 2, 1), 197);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(parse("b", 0), 0); // existing names need no room
  pos = 0;
  EXPECT_EQ(ParseVar("a", 1, &pos, nullptr, &count, 4, 0, nullptr, nullptr, ctx),
            KRNErrVariableNotFound);
}

TEST_F(VariableTableTest, TellsTheVariableArgumentNames) {
  const struct {
    const char *name;
    int32_t kind;
  } cases[] = {{"varargin", KRNVarargIn}, {"varargout", KRNVarargOut}, {"vararg", KRNVarargNone},
               {"varargins", KRNVarargNone}, {"_x1", KRNVarargNone}};
  for (const auto &c : cases) {
    EXPECT_EQ(parse(c.name), 0) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_EQ(parse("varargin"), 0); // also for a name already in the table
  EXPECT_EQ(kind, KRNVarargIn);
}

} // namespace
