// Bytecode written as text in the compiler's tests, so that expected code reads by eye: each
// instruction by its name, its operands as numbers.
//
// Names: a built-in called by opcode goes by the first name of its opcode in the built-in table
// ("plus", "mtimes", "disp"); every other instruction by its name in the opcode enum without
// the prefix ("LoadVar", "Jump", "EndOfCode"); the call of extension function g is
// "ExtensionBase+g". Operands are numbers of one word each (signed or unsigned decimal, or 0x
// hexadecimal), '...' for the length and bytes of a byte string ('' stands for a quote), (x)
// for the four words of the double x, and $name for a value the test names. Semicolons and
// commas only separate, for the reader: `assemble` turns each token into its words in order,
// so expected code compares word for word with what the compiler wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bytecodetext {

using Words = std::vector<uint16_t>;

// A value a test names in its expected code: "$f" for one word (an integer value), "($f)" for
// the four words of a double.
struct Named {
  template <typename T> Named(const char *n, T v) : name(n), value(static_cast<double>(v)) {}
  const char *name;
  double value;
};
using NamedValues = std::vector<Named>;

// The words of text; an unknown name or malformed token fails the current test.
Words assemble(std::string_view text, const NamedValues &values = {});

// The words as text in the same notation, one instruction after another ("LoadVar 0; disp"),
// read with the machine's instruction lengths; words past the end of a cut-off instruction
// are shown as plain numbers.
std::string disassemble(const Words &words);

// Passes when words are exactly the words of expected; a failure shows both as text and as
// numbers.
::testing::AssertionResult sameCode(const Words &words, std::string_view expected,
                                    const NamedValues &values = {});
::testing::AssertionResult sameCode(const Words &words, const Words &expected);

} // namespace bytecodetext
