// The format command: sets the display-format fields of the engine context from zero to two
// words.
//
// The table below lists every first word with the second words it accepts and what it sets;
// fields a row does not name keep their values. Words are compared exactly (case-sensitive).
// Nothing changes unless the whole command is accepted.
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"

namespace {

// Which second words a first word accepts.
enum class Second {
  None,       // no second word
  Notation,   // "e", "g" or "eng"
  IntLetter,  // one of d, u, o, x, b
};

// What a first word sets. digits < 0: unchanged; letter 0: unchanged.
struct FormatWord {
  const char *word;
  Second second;
  int32_t digits;
  uint8_t letter;      // without a second word
  bool notationLetter; // a second word picks the letter: 'e', 'g', 'n' (bank: its first letter)
  bool bankNotation;   // the first letter of the second word ("eng" gives 'e')
  int8_t loose;        // -1 unchanged
  uint8_t imaginary;   // 0 unchanged
};

constexpr FormatWord kFormatWords[] = {
    {"short", Second::Notation, 4, 'f', true, false, -1, 0},
    {"long", Second::Notation, 15, 'f', true, false, -1, 0},
    {"int", Second::IntLetter, 0, 'd', true, false, -1, 0},
    {"bank", Second::Notation, 2, 'F', true, true, -1, 0},
    {"+", Second::Notation, 4, '+', false, false, -1, 0},
    {"compact", Second::None, -1, 0, false, false, 0, 0},
    {"loose", Second::None, -1, 0, false, false, 1, 0},
    {"i", Second::None, -1, 0, false, false, -1, 'i'},
    {"j", Second::None, -1, 0, false, false, -1, 'j'},
};

bool equals(const uint8_t *s, int32_t len, const char *word) {
  const size_t n = std::strlen(word);
  return static_cast<size_t>(len) == n && std::memcmp(s, word, n) == 0;
}

// The letter a second word gives for the notation words; 0 when not accepted.
uint8_t notationLetter(const uint8_t *s, int32_t len, bool bank) {
  if (equals(s, len, "e")) return 'e';
  if (equals(s, len, "g")) return 'g';
  if (equals(s, len, "eng")) return bank ? 'e' : 'n';
  return 0;
}

uint8_t intLetter(const uint8_t *s, int32_t len) {
  if (len != 1) return 0;
  return s[0] != 0 && std::strchr("duoxb", s[0]) ? s[0] : 0;
}

// Applies first word w1 and optional second word w2 to f; 108 when not accepted.
int32_t applyWords(KRNDisplayFormat *f, const uint8_t *w1, int32_t len1, const uint8_t *w2,
                   int32_t len2) {
  for (const FormatWord &fw : kFormatWords) {
    if (!equals(w1, len1, fw.word)) continue;
    uint8_t letter = fw.letter;
    if (w2) {
      uint8_t picked = 0;
      if (fw.second == Second::Notation) picked = notationLetter(w2, len2, fw.bankNotation);
      else if (fw.second == Second::IntLetter) picked = intLetter(w2, len2);
      if (!picked) return KRNErrUnknownOption;
      if (fw.notationLetter) letter = picked;
    }
    if (fw.digits >= 0) f->digits = fw.digits;
    if (letter) f->letter = letter;
    if (fw.loose >= 0) f->loose = static_cast<uint8_t>(fw.loose);
    if (fw.imaginary) f->imaginaryLetter = fw.imaginary;
    return KRNOk;
  }
  return KRNErrUnknownOption;
}

} // namespace

int32_t MS_format(KRNContext *ctx, int32_t nargin) {
  if (nargin < 0 || nargin > 2) return KRNErrUnknownOption;
  if (KRNIsSandboxed(ctx)) return KRNErrSecurityViolation; // the format outlives the call
  KRNDisplayFormat f = ctx->dispFormat;
  if (nargin == 0) {
    f.digits = 4;
    f.letter = 'f';
  } else {
    uint8_t *w1 = nullptr, *w2 = nullptr;
    int32_t len1 = 0, len2 = 0;
    if (int32_t rc = KRN_ConvertStringInPlace(ctx, nargin - 1, &w1, &len1)) return rc;
    if (nargin == 2) {
      // Narrowing works in place: the first word's bytes stay where they are.
      if (int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &w2, &len2)) return rc;
    }
    if (int32_t rc = applyWords(&f, w1, len1, w2, len2)) return rc;
  }
  ctx->dispFormat = f;
  KRN_RemoveObjects(ctx, 0, nargin);
  return KRNOk;
}
