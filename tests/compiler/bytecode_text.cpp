// The text notation of bytecode in the compiler's tests: names of instructions from the opcode
// enum and the built-in table, operands as numbers (see bytecode_text.h).
#include "tests/compiler/bytecode_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "compiler/bytecode.h"
#include "compiler/language_tables.h"

namespace bytecodetext {

namespace {

// Pairs an opcode with its enum name; opcodeName searches this by opcode and opcodeOf searches it
// by name, both in a linear scan.
struct OpcodeName {
  uint16_t opcode;
  const char *name;
};

// The instructions of the opcode enum under their enum names: a name missing from the enum
// does not compile.
#define OPCODE(name) {KRNOp##name, #name},
// The macro stringizes only its argument, so each name is stored without the KRNOp prefix:
// KRNOpLoadVar is stored as "LoadVar", which is the spelling used in expected code.
constexpr OpcodeName kOpcodeNames[] = {
    OPCODE(Nop) OPCODE(PushZero) OPCODE(PushOne) OPCODE(ImaginaryUnit) OPCODE(Pi)
    OPCODE(GoldenRatio) OPCODE(Inf) OPCODE(NaN) OPCODE(True) OPCODE(False) OPCODE(RealWord)
    OPCODE(ImagWord) OPCODE(RealDouble) OPCODE(ImagDouble) OPCODE(RealSingle) OPCODE(ImagSingle)
    OPCODE(Int8Word) OPCODE(Int16Word) OPCODE(Int32Word) OPCODE(UInt8Word) OPCODE(UInt16Word)
    OPCODE(UInt32Word) OPCODE(Int32Long) OPCODE(UInt32Long) OPCODE(Int64Word) OPCODE(UInt64Word)
    OPCODE(Int64Long) OPCODE(UInt64Long) OPCODE(ByteString) OPCODE(WideString) OPCODE(Void)
    OPCODE(Drop) OPCODE(Disp) OPCODE(EmptyArray) OPCODE(Horzcat) OPCODE(Vertcat) OPCODE(Cat)
    OPCODE(CellRow) OPCODE(ListAppend) OPCODE(Colon) OPCODE(Declare) OPCODE(Clear) OPCODE(LoadVar)
    OPCODE(Subsref) OPCODE(StoreVar) OPCODE(Subsasgn) OPCODE(ShowVar) OPCODE(AssignShow)
    OPCODE(ShowNamed) OPCODE(Field) OPCODE(FieldByValue) OPCODE(IndexValue) OPCODE(BraceIndex)
    OPCODE(ElementField) OPCODE(ElementFieldByValue) OPCODE(IndexBeginning) OPCODE(IndexEnd)
    OPCODE(IndexMatrixRow) OPCODE(IndexMatrixCol) OPCODE(RefRead) OPCODE(RefAssign) OPCODE(RefValue)
    OPCODE(RefIndex) OPCODE(RefStore) OPCODE(RefIndexStore) OPCODE(Uplus) OPCODE(Uminus)
    OPCODE(Conj) OPCODE(Real) OPCODE(Imag) OPCODE(Abs) OPCODE(Sign) OPCODE(Exp) OPCODE(Sin)
    OPCODE(Cos) OPCODE(Tan) OPCODE(Atan) OPCODE(Sqrt) OPCODE(Double) OPCODE(CastInt8)
    OPCODE(CastInt16) OPCODE(CastInt32) OPCODE(CastUInt8) OPCODE(CastUInt16) OPCODE(CastUInt32)
    OPCODE(CastInt64) OPCODE(CastUInt64) OPCODE(Mtimes) OPCODE(Struct) OPCODE(Eval) OPCODE(Feval)
    OPCODE(Inline) OPCODE(FunctionRef) OPCODE(Fun2Str) OPCODE(Jump) OPCODE(JumpIfTrue)
    OPCODE(JumpIfFalse) OPCODE(NeverJump) OPCODE(CaseTest) OPCODE(ForNext) OPCODE(ForRangeNext)
    OPCODE(ForRange) OPCODE(ForEmpty) OPCODE(OrElse) OPCODE(AndThen) OPCODE(CallUser)
    OPCODE(ReservedCall) OPCODE(CallByName) OPCODE(Return) OPCODE(EndOfCode) OPCODE(Error)
    OPCODE(Warning) OPCODE(Rethrow) OPCODE(Lasterr) OPCODE(Lasterror) OPCODE(SetCatch) OPCODE(Line)
    OPCODE(Info) OPCODE(Assert) OPCODE(EndThread)
};
#undef OPCODE

// Prefix of every opcode at or above KRNOpExtensionBase: the opcode KRNOpExtensionBase + 3 prints
// as "ExtensionBase+3", and opcodeOf reads that text back to the same opcode.
constexpr std::string_view kExtension = "ExtensionBase+";

// Extension opcodes are checked first, then the built-in table, then the enum table. When the
// built-in lookup finds the opcode, its table name wins over any enum name for it. An opcode found
// nowhere prints as a decimal number, which assemble reads back as the same single word.
std::string opcodeName(uint16_t op) {
  if (op >= KRNOpExtensionBase)
    return std::string(kExtension) + std::to_string(op - KRNOpExtensionBase);
  const int32_t builtin = KRNFindBuiltinByOpcode(op);
  if (builtin >= 0) return _krnbf[builtin].name;
  for (const OpcodeName &n : kOpcodeNames)
    if (n.opcode == op) return n.name;
  return std::to_string(op);
}

// The opcode of a name; -1 when it names none.
int32_t opcodeOf(std::string_view name) {
  // On a name shorter than the prefix, substr yields a shorter view that never compares equal, so
  // no read past the name is possible.
  if (name.substr(0, kExtension.size()) == kExtension) {
    int32_t g = -1;
    const char *end = name.data() + name.size();
    // The digits must fill the rest of the name, so "ExtensionBase+" alone or "ExtensionBase+2x"
    // gives -1. The bound on g keeps KRNOpExtensionBase + g inside one 16-bit word.
    const auto r = std::from_chars(name.data() + kExtension.size(), end, g);
    return r.ec == std::errc() && r.ptr == end && g >= 0 && g < 65536 - KRNOpExtensionBase
               ? KRNOpExtensionBase + g
               : -1;
  }
  // Enum names are searched before built-in names, so a name in both tables resolves to the enum
  // opcode.
  for (const OpcodeName &n : kOpcodeNames)
    if (name == n.name) return n.opcode;
  // The length is passed explicitly because a string_view need not end in a terminating zero.
  const int32_t builtin = KRNFindBuiltin(name.data(), static_cast<int32_t>(name.size()));
  return builtin >= 0 ? _krnbf[builtin].opcode : -1;
}

// Semicolons and commas count as whitespace, so "LoadVar 0; disp" and "LoadVar 0 disp" assemble to
// the same words.
bool isSeparator(char c) { return c == ' ' || c == '\n' || c == '\t' || c == ';' || c == ','; }

// Copies the eight bytes of x in host memory order into four consecutive words, with no conversion
// of the value.
void appendDouble(Words &w, double x) {
  uint16_t parts[4];
  std::memcpy(parts, &x, sizeof x);
  w.insert(w.end(), parts, parts + 4);
}

// Linear search; when two entries share a name, the first one is used.
const Named *find(const NamedValues &values, std::string_view name) {
  for (const Named &v : values)
    if (name == v.name) return &v;
  return nullptr;
}

// Appends the words of one token; false when it is malformed.
bool appendToken(Words &w, std::string_view token, const NamedValues &values) {
  // Byte string: the quotes are stripped and each doubled quote inside becomes one byte, so
  // 'it''s' gives the 4 bytes of it's. The output is a length word followed by the bytes packed
  // two per word.
  if (token.front() == '\'') {
    std::string bytes;
    for (size_t k = 1; k + 1 < token.size(); ++k) {
      bytes += token[k];
      if (token[k] == '\'') ++k; // a doubled quote
    }
    w.push_back(static_cast<uint16_t>(bytes.size()));
    // The body starts zeroed, so an odd count leaves the last word's spare byte at zero. For 'abc'
    // that is the word 3 followed by two body words. quoted() requires this zero byte when it
    // disassembles.
    Words body((bytes.size() + 1) / 2, 0);
    std::memcpy(body.data(), bytes.data(), bytes.size());
    w.insert(w.end(), body.begin(), body.end());
    return true;
  }
  if (token.front() == '(') {
    // assemble passes only closed tokens, so the parentheses are the first and last characters.
    const std::string number(token.substr(1, token.size() - 2));
    // ($name) stores the named value as a four-word double, with no integer check.
    if (number.front() == '$') {
      const Named *v = find(values, std::string_view(number).substr(1));
      if (v == nullptr) return false;
      appendDouble(w, v->value);
      return true;
    }
    char *end = nullptr;
    // strtod must consume the whole text, so "(0.5)" is accepted while "(0.5x)" and "()" fail.
    const double x = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0') return false;
    appendDouble(w, x);
    return true;
  }
  // $name stores one word and must be an integer in -32768..65535. Negative values wrap into the
  // word, so a value of -1 is stored as 65535.
  if (token.front() == '$') {
    const Named *v = find(values, token.substr(1));
    if (v == nullptr || v->value != std::trunc(v->value) || v->value < -32768 || v->value > 65535)
      return false;
    w.push_back(static_cast<uint16_t>(static_cast<int32_t>(v->value)));
    return true;
  }
  // The sign is handled here because from_chars does not take a "0x" prefix. For example, "-0x10"
  // is read as hex 10, negated to -16, and stored as 0xfff0. The range admits both signed and
  // unsigned readings of one word.
  if ((token.front() >= '0' && token.front() <= '9') || token.front() == '-') {
    const bool negative = token.front() == '-';
    std::string_view digits = token.substr(negative ? 1 : 0);
    int base = 10;
    if (digits.substr(0, 2) == "0x") {
      base = 16;
      digits.remove_prefix(2);
    }
    int64_t v = -1;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    if (negative) v = -v;
    if (v < -32768 || v > 65535) return false;
    w.push_back(static_cast<uint16_t>(v));
    return true;
  }
  // Any other token is taken as an instruction name.
  const int32_t op = opcodeOf(token);
  if (op < 0) return false;
  w.push_back(static_cast<uint16_t>(op));
  return true;
}

// Each word is printed as signed, so 65535 shows as -1 and backward jump offsets read naturally.
// An empty range gives an empty string.
std::string numbers(const Words &w, size_t from, size_t to) {
  std::string s;
  for (size_t k = from; k < to; ++k)
    s += (k > from ? " " : "") + std::to_string(static_cast<int16_t>(w[k]));
  return s;
}

// The bytes of a byte string as '...', or an empty text when they are not all printable or
// the padding is not zero.
std::string quoted(const Words &w, size_t at, size_t n) {
  // For an odd count n, bytes[n] is the padding byte of the last word. An empty result makes
  // disassemble fall back to plain numbers.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(w.data() + at);
  if (n % 2 == 1 && bytes[n] != 0) return "";
  std::string s = "'";
  for (size_t k = 0; k < n; ++k) {
    if (bytes[k] < 0x20 || bytes[k] > 0x7e) return "";
    s += static_cast<char>(bytes[k]);
    // A quote is doubled so that assemble reads the text back to the same bytes.
    if (bytes[k] == '\'') s += '\'';
  }
  return s + "'";
}

} // namespace

// Splits the text into tokens. A quoted token ends at the first quote not followed by another
// quote, a parenthesised one ends after its first ')', and any other token ends at a separator.
Words assemble(std::string_view text, const NamedValues &values) {
  Words w;
  size_t at = 0;
  while (at < text.size()) {
    if (isSeparator(text[at])) {
      ++at;
      continue;
    }
    size_t end = at + 1;
    if (text[at] == '\'') {
      while (end < text.size()) {
        if (text[end] != '\'') ++end;
        else if (end + 1 < text.size() && text[end + 1] == '\'') end += 2;
        else {
          ++end;
          break;
        }
      }
    } else if (text[at] == '(') {
      while (end < text.size() && text[end - 1] != ')') ++end;
    } else {
      while (end < text.size() && !isSeparator(text[end])) ++end;
    }
    // end can reach text.size() + 1 when a quote ends the text, so it is clamped before the
    // substring is taken.
    end = std::min(end, text.size());
    const std::string_view token = text.substr(at, end - at);
    // A quoted or parenthesised token must be at least two characters long and end in its closer,
    // so an unterminated "'ab" or "(1" at the end of the text is reported.
    const bool closed = (token.front() != '\'' && token.front() != '(') ||
                        (token.size() >= 2 && token.back() == (token.front() == '(' ? ')' : '\''));
    // The failure is non-fatal: the bad token adds no words, scanning goes on, and the returned
    // words are simply shorter.
    if (!closed || !appendToken(w, token, values))
      ADD_FAILURE() << "bad token '" << token << "' in code \"" << text << "\"";
    at = end;
  }
  return w;
}

std::string disassemble(const Words &words) {
  // Room past the end, so that a cut-off instruction's length word is never read outside.
  Words padded(words);
  padded.resize(words.size() + 8, 0);
  std::string s;
  size_t p = 0;
  while (p < words.size()) {
    if (!s.empty()) s += "; ";
    const uint16_t op = words[p];
    // KRNGetInstrLength reads from the padded copy, so an instruction cut off at the end never
    // makes it read outside the buffer.
    const size_t length = static_cast<size_t>(KRNGetInstrLength(padded.data() + p));
    s += opcodeName(op);
    // The instruction runs past the end, so its remaining words are printed as numbers and
    // decoding stops.
    if (p + length > words.size()) {
      s += (p + 1 < words.size() ? " " : "") + numbers(words, p + 1, words.size());
      break;
    }
    std::string operands;
    // words[p + 1] is the byte count and the bytes start at p + 2. An unprintable string leaves
    // operands empty, so numbers are shown instead.
    if (op == KRNOpByteString) operands = quoted(words, p + 2, words[p + 1]);
    // A double operand is printed with the shortest to_chars form, which reads back through strtod
    // to the same value, and is wrapped as (x) for assemble.
    if (op >= KRNOpRealDouble && op <= KRNOpImagSingle && length == 5) {
      double x = 0;
      std::memcpy(&x, words.data() + p + 1, sizeof x);
      char buffer[40];
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
      operands = "(" + std::string(buffer, r.ptr) + ")";
    }
    // A one-word instruction yields an empty operand text, so no trailing space is added.
    if (operands.empty()) operands = numbers(words, p + 1, p + length);
    if (!operands.empty()) s += " " + operands;
    p += length;
  }
  return s;
}

::testing::AssertionResult sameCode(const Words &words, const Words &expected) {
  // On a mismatch, both sides are shown as instructions and as raw numbers; the numbers expose
  // differences that the text form can hide.
  if (words == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n  code:     " << disassemble(words) << "\n  expected: " << disassemble(expected)
         << "\n  words:    " << numbers(words, 0, words.size())
         << "\n  expected: " << numbers(expected, 0, expected.size());
}

::testing::AssertionResult sameCode(const Words &words, std::string_view expected,
                                    const NamedValues &values) {
  // Errors in the expected text are reported separately by assemble, and the words it did produce
  // are still compared.
  return sameCode(words, assemble(expected, values));
}

} // namespace bytecodetext
