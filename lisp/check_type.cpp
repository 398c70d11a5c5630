// Argument specifications: the small type language with which every built-in checks and unpacks
// its arguments (OVKCheckType).
//
// One letter describes one value, parentheses describe a list matched element by element; the
// checker only reads the heap and writes unpacked values to the caller's array. Specifications
// are fixed strings of the built-ins, so the recursion over nested parentheses is bounded by
// the text of the argument template, not by the data.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// With a null out nothing is written and the count is not advanced either, so counting works only
// when values are collected.
void Put(OVKArgValue *out, i32 *count, i32 kind) {
  if (!out) return;
  out[*count].kind = kind;
  out[*count].spare = 0;
  ++*count;
}

void PutWord(OVKArgValue *out, i32 *count, i32 kind, u32 word) {
  if (out) {
    out[*count].word = word;
    out[*count].count = 0;
  }
  Put(out, count, kind);
}

// Skips the rest of a list argument template up to and including its closing parenthesis.
void SkipToClose(const char **spec) {
  // Depth starts at one because the opening parenthesis was already consumed, and '_' opens a
  // level like '('. For "(lc*))", after '*' the remaining "))" loses its first ')' and leaves the
  // outer one. An unbalanced template stops at its end.
  i32 depth = 1;
  while (**spec && depth > 0) {
    if (**spec == '(' || **spec == '_') ++depth;
    else if (**spec == ')') --depth;
    ++*spec;
  }
}

bool IsSequence(const OVKContext *ctx, OVKValue v) {
  if (IsList(ctx, v)) return true;
  if (IsString(ctx, v)) return true;
  return v.type == kWordArray && ArrayRank(ctx, v.word) == 1;
}

i32 CheckList(OVKContext *ctx, OVKValue list, const char **spec, OVKArgValue *out, i32 *count) {
  if (!IsList(ctx, list)) return kOvkBadType;
  OVKValue cur = list;
  for (;;) {
    char c = **spec;
    if (c == ')') {
      ++*spec;
      return IsNil(cur) ? kOvkOk : kOvkTooMany;
    }
    if (c == '*') {
      ++*spec;
      PutWord(out, count, kArgCell, cur.word);
      SkipToClose(spec);
      return kOvkOk;
    }
    if (c == '.') {
      ++*spec;
      if (!IsNil(cur)) {
        OVKValue next = Cdr(ctx, cur.word);
        if (next.type != kWordCell || IsFloat(ctx, next)) return kOvkDottedList;
        if (!IsNil(next)) return kOvkTooMany;
      }
      PutWord(out, count, kArgCell, cur.word);
      SkipToClose(spec);
      return kOvkOk;
    }
    if (c == '\0') return kOvkOk;
    if (IsNil(cur)) return kOvkTooFew;
    if (!IsCons(ctx, cur)) return kOvkDottedList;
    i32 st = OVKCheckType(ctx, cur.word, spec, out, count, kNil);
    if (st) return st;
    cur = Cdr(ctx, cur.word);
    // A float counts as a dotted tail even though its word type is kWordCell.
    if (cur.type != kWordCell || IsFloat(ctx, cur)) return kOvkDottedList;
  }
}

// The value checked is the car of cell. One letter is consumed, plus the digits after 'u' or the
// whole nested template after '(' and '_'.
i32 CheckOne(OVKContext *ctx, u32 cell, const char **spec, OVKArgValue *out, i32 *count) {
  OVKValue v = Car(ctx, cell);
  char c = *(*spec)++;
  switch (c) {
    // Records the cell itself, not its value, so callers take its car.
    case '?':
      PutWord(out, count, kArgCell, cell);
      return kOvkOk;
    case 'c':
      if (!IsList(ctx, v)) return kOvkBadType;
      PutWord(out, count, kArgCell, v.word);
      return kOvkOk;
    case 's':
      if (IsNil(v)) {
        PutWord(out, count, kArgSymbol, kNil);
        return kOvkOk;
      }
      if (v.type != kWordSymbol) return kOvkBadType;
      PutWord(out, count, kArgSymbol, v.word);
      return kOvkOk;
    case 'b':
      PutWord(out, count, kArgBool, IsNil(v) ? 0 : 1);
      return kOvkOk;
    case 'i':
      if (v.type != kWordFixnum) return kOvkBadType;
      PutWord(out, count, kArgInt, v.word);
      return kOvkOk;
    case 'f':
    case 'F': {
      double d;
      // 'F' also takes a fixnum read as a signed 32-bit word, so word 0xFFFFFFFF becomes -1.0.
      if (IsFloat(ctx, v)) d = FloatOf(ctx, v.word);
      else if (c == 'F' && v.type == kWordFixnum) d = static_cast<i32>(v.word);
      else return kOvkBadType;
      if (out) {
        out[*count].real = d;
        out[*count].count = 0;
      }
      Put(out, count, kArgDouble);
      return kOvkOk;
    }
    case 'C':
      if (v.type != kWordChar) return kOvkBadType;
      PutWord(out, count, kArgChar, v.word);
      return kOvkOk;
    case 'S':
    // 'S' takes only strings; 't' also takes a symbol's name, or "nil" for nil. The count is the
    // length in characters.
    case 't': {
      const char *text;
      i32 length;
      if (IsString(ctx, v)) {
        text = BlockChars(ctx, v.word);
        length = SequenceLength(ctx, v.word);
      } else if (c == 't' && v.type == kWordSymbol) {
        text = SymbolChars(ctx, v.word);
        length = SymbolLength(ctx, v.word);
      } else if (c == 't' && IsNil(v)) {
        text = "nil";
        length = 3;
      } else {
        return kOvkBadType;
      }
      if (out) {
        out[*count].text = text;
        out[*count].count = length;
      }
      Put(out, count, kArgText);
      return kOvkOk;
    }
    case 'a': {
      if (v.type != kWordArray) return kOvkBadType;
      u32 *elements;
      i32 total;
      GetArrayElements(ctx, v.word, &elements, &total);
      if (out) {
        out[*count].elements = elements;
        // The recorded count is the sequence length, not the total number of elements returned by
        // GetArrayElements.
        out[*count].count = SequenceLength(ctx, v.word);
      }
      Put(out, count, kArgElements);
      return kOvkOk;
    }
    // These letters only test the value and record nothing, so they take no slot in out and leave
    // later indexes unshifted.
    case 'A':
      return (v.type == kWordArray || IsString(ctx, v)) ? kOvkOk : kOvkBadType;
    case 'e':
      return IsSequence(ctx, v) ? kOvkOk : kOvkBadType;
    case 'v':
      return (v.type == kWordArray && ArrayRank(ctx, v.word) == 1) ? kOvkOk : kOvkBadType;
    case 'u': {
      u32 n = 0;
      while (**spec >= '0' && **spec <= '9') n = n * 10 + static_cast<u32>(*(*spec)++ - '0');
      if (v.type != kWordBlock || BlockType(ctx, v.word) != kBinaryTypeBase + n)
        return kOvkBadType;
      if (out) {
        out[*count].data = BlockChars(ctx, v.word);
        out[*count].count = static_cast<i32>(ctx->blocks[v.word + 2]);
      }
      Put(out, count, kArgBinary);
      return kOvkOk;
    }
    case 'k':
      return (v.type == kWordMarker && v.word == kClosureMarker) ? kOvkOk : kOvkBadType;
    case 'z':
      return (v.type == kWordMarker && v.word == kStreamMarker) ? kOvkOk : kOvkBadType;
    case 'r': {
      if (!IsCons(ctx, v)) return kOvkBadType;
      OVKValue head = Car(ctx, v.word);
      if (head.type != kWordMarker || head.word != kStreamMarker) return kOvkBadType;
      // The argument cell is recorded, so its car is the whole stream list.
      PutWord(out, count, kArgCell, cell);
      return kOvkOk;
    }
    case 'l':
      return IsSymbol(v, ctx->sym[kSymLambda]) ? kOvkOk : kOvkBadType;
    case '(':
      return CheckList(ctx, v, spec, out, count);
    case '_':
      // '_' matches the arguments that follow this one, taken from the cell's cdr, against the
      // nested template.
      return CheckList(ctx, Cdr(ctx, cell), spec, out, count);
    default:
      // Unknown letters, such as 'n', accept any value and record nothing.
      return kOvkOk;
  }
}

}  // namespace

// *spec is left just past the consumed template. Nested checks pass kNil, so an error is recorded
// once at most, and only for a non-nil errorSymbol.
i32 OVKCheckType(OVKContext *ctx, u32 cell, const char **spec, OVKArgValue *out, i32 *count,
                 u32 errorSymbol) {
  i32 st = CheckOne(ctx, cell, spec, out, count);
  if (st && errorSymbol != kNil) SetSymbolError(ctx, errorSymbol, st);
  return st;
}

}  // namespace ovk
