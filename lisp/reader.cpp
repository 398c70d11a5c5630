// The reader: turns Lisp source text into heap objects, one form per call (OVKBasicRead).
//
// The reader never recurses: lists and prefix notations that are still open are kept on a
// stack of levels built from heap cells and rooted in root cell 5 while a read is in progress
// (it is nil between reads). Each level is three cells: (destination cell, flags, last element
// cell). Every object is linked into its destination as soon as it is made, so the partial
// result is always reachable from the read target.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

struct CharName {
  const char *name;
  i32 code;
};
constexpr CharName kCharNames[] = {{"newline", 10}, {"space", 32},    {"backspace", 8},
                                   {"tab", 9},      {"linefeed", 10}, {"page", 12},
                                   {"return", 13},  {"rubout", 127}};

bool IsDelimiter(u8 c) {
  return (c >= 1 && c <= 32) || c == '(' || c == ')' || c == '"' || c == '\'' || c == ',' ||
         c == ';' || c == '`';
}

// Level kinds and states.
enum LevelKind : i32 {
  kLevelList = 0,      // reading elements; "last" is the last element cell (nil: none yet)
  kLevelDotTail = 1,   // reading the object after " . "
  kLevelClose = 2,     // the dotted tail is read; ")" must follow
  kLevelPrefix = 3,    // reading the x of 'x, `x, ,x, ,@x or #'x
};

struct Reader {
  OVKContext *ctx;
  const u8 *src;
  i32 length;
  i32 pos;
  // Where the next object goes: the car (inCdr 0) or the cdr of destination.
  u32 dest;
  i32 destInCdr;
};

struct Level {
  u32 l1, l2, l3;  // the level's three cells
};

// Accessors of the innermost level (root cell 5's car).
bool HasLevel(const OVKContext *ctx) { return ctx->cells[kRootReserved].car != kNil; }
Level TopLevel(const OVKContext *ctx) {
  Level l;
  l.l1 = ctx->cells[kRootReserved].car;
  l.l2 = ctx->cells[l.l1].cdr;
  l.l3 = ctx->cells[l.l2].cdr;
  return l;
}
i32 LevelFlags(const OVKContext *ctx, const Level &l) { return static_cast<i32>(ctx->cells[l.l2].car); }
i32 LevelKindOf(const OVKContext *ctx, const Level &l) { return LevelFlags(ctx, l) & 3; }
void SetLevelKind(OVKContext *ctx, const Level &l, i32 kind) {
  i32 flags = (LevelFlags(ctx, l) & ~3) | kind;
  SetCar(ctx, l.l2, FixnumValue(flags));
}

// Pushes a level whose object goes to (dest, inCdr).
i32 PushLevel(OVKContext *ctx, u32 dest, i32 inCdr, i32 kind) {
  OVKValue old = Car(ctx, kRootReserved);
  u32 l1, l2, l3;
  i32 st = NewCons(ctx, kRootReserved, 0, &l1);
  if (st) return st;
  SetCar(ctx, l1, old);  // keeps the outer levels reachable while l2 and l3 are made
  if ((st = NewCons(ctx, l1, 1, &l2)) || (st = NewCons(ctx, l2, 1, &l3))) return st;
  SetCdr(ctx, l3, old);
  SetCar(ctx, l1, CellValue(dest));
  SetCar(ctx, l2, FixnumValue((inCdr ? 4 : 0) | kind));
  SetCar(ctx, l3, kNilValue);
  return kOvkOk;
}

void PopLevel(OVKContext *ctx) {
  Level l = TopLevel(ctx);
  SetCar(ctx, kRootReserved, Cdr(ctx, l.l3));
}

void SkipBlanks(Reader *r) {
  while (r->pos < r->length) {
    u8 c = r->src[r->pos];
    if (c >= 1 && c <= 32) {
      ++r->pos;
    } else if (c == ';') {
      while (r->pos < r->length && r->src[r->pos] != '\r' && r->src[r->pos] != '\n') ++r->pos;
    } else {
      break;
    }
  }
}

void Store(Reader *r, OVKValue v) { SetSlot(r->ctx, r->dest, r->destInCdr, v); }

i32 ReadString(Reader *r) {
  OVKContext *ctx = r->ctx;
  i32 p = r->pos + 1;
  i32 length = 0;
  for (;; ++p) {
    if (p >= r->length) return kOvkUnclosedString;
    u8 c = r->src[p];
    if (c == '"') break;
    if (c == '\\') {
      if (p + 1 >= r->length) return kOvkBadBackslash;
      u8 n = r->src[p + 1];
      if (n != '"' && n != '\\') return kOvkBadBackslash;
      ++p;
    }
    ++length;
  }
  u32 b;
  i32 st = NewBlock(ctx, 16 + static_cast<u32>(length), &b);
  if (st) return st;
  ctx->blocks[b + 1] = 0;
  ctx->blocks[b + 2] = static_cast<u32>(length);
  ctx->blocks[b + 3] = 0xFFFFFFFFu;
  char *out = BlockChars(ctx, b);
  i32 k = 0;
  for (i32 q = r->pos + 1; q < p; ++q) {
    char c = static_cast<char>(r->src[q]);
    if (c == '\\') c = static_cast<char>(r->src[++q]);
    else if (c == '\r') c = '\n';
    out[k++] = c;
  }
  Store(r, {b, kWordBlock});
  r->pos = p + 1;
  return kOvkOk;
}

i32 ReadCharacter(Reader *r) {
  i32 p = r->pos + 2;
  if (p >= r->length) return kOvkUnexpectedEof;
  for (const CharName &n : kCharNames) {
    i32 len = static_cast<i32>(std::strlen(n.name));
    if (p + len <= r->length && std::memcmp(r->src + p, n.name, static_cast<size_t>(len)) == 0) {
      Store(r, {static_cast<u32>(n.code), kWordChar});
      r->pos = p + len;
      return kOvkOk;
    }
  }
  Store(r, {static_cast<u32>(static_cast<i32>(static_cast<signed char>(r->src[p]))), kWordChar});
  r->pos = p + 1;
  return kOvkOk;
}

// Reads a symbol or number token. Returns 0, kOvkDot for an unescaped ".", or an error.
i32 ReadToken(Reader *r) {
  OVKContext *ctx = r->ctx;
  i32 start = r->pos;
  i32 p = start;
  bool negative = p < r->length && r->src[p] == '-';
  if (negative) ++p;
  bool escaped = false, number = true, sawDot = false, onlyDots = true;
  i32 digits = 0;
  u32 integer = 0;       // a fixnum's digits wrap at 32 bits
  double whole = 0;      // a float's integer part does not
  double fraction = 0, scale = 0.1;
  // First pass: find the token's end and classify it.
  for (i32 q = start; q < r->length; ++q) {
    u8 c = r->src[q];
    if (c == '\\') {
      if (q + 1 >= r->length) return kOvkSingleEscape;
      escaped = true;
      number = false;
      onlyDots = false;
      ++q;
      p = q + 1;
      continue;
    }
    if (c == '|') {
      escaped = true;
      number = false;
      onlyDots = false;
      ++q;
      for (;; ++q) {
        if (q >= r->length) return kOvkMultipleEscape;
        if (r->src[q] == '\\') {
          if (q + 1 >= r->length) return kOvkMultipleEscape;
          ++q;
        } else if (r->src[q] == '|') {
          break;
        }
      }
      p = q + 1;
      continue;
    }
    if (IsDelimiter(c)) break;
    p = q + 1;
    if (c != '.') onlyDots = false;
    if (q == start && negative) continue;
    if (!number) continue;
    if (c >= '0' && c <= '9') {
      ++digits;
      if (sawDot) {
        fraction += (c - '0') * scale;
        scale *= 0.1;
      } else {
        integer = integer * 10 + static_cast<u32>(c - '0');
        whole = whole * 10 + (c - '0');
      }
    } else if (c == '.' && !sawDot) {
      sawDot = true;
    } else {
      number = false;
    }
  }
  i32 end = p;
  i32 rawLength = end - start;
  if (!escaped && rawLength == 1 && r->src[start] == '.') return kOvkDot;
  if (number && digits > 0) {
    if (sawDot) {
      double d = whole + fraction;
      u32 cell;
      i32 st = NewFloat(ctx, r->dest, r->destInCdr, negative ? -d : d, &cell);
      if (st) return st;
    } else {
      Store(r, FixnumValue(static_cast<i32>(negative ? 0u - integer : integer)));
    }
    r->pos = end;
    return kOvkOk;
  }
  if (!escaped && onlyDots) return kOvkDots;
  // The unescaped name is built in a local buffer, so that names already interned stay
  // readable when the symbol area is full.
  char name[128];
  i32 n = 0;
  for (i32 q = start; q < end; ++q) {
    u8 c = r->src[q];
    if (c == '|') {
      for (++q; r->src[q] != '|'; ++q) {
        if (r->src[q] == '\\') ++q;
        if (n == 128) return kOvkNoSymbolSpace;
        name[n++] = static_cast<char>(r->src[q]);
      }
      continue;
    }
    if (c == '\\') c = r->src[++q];
    if (n == 128) return kOvkNoSymbolSpace;
    name[n++] = static_cast<char>(c);
  }
  if (n == 3 && std::memcmp(name, "nil", 3) == 0) {
    Store(r, kNilValue);
    r->pos = end;
    return kOvkOk;
  }
  u32 id;
  i32 st = OVKFindSymbol(ctx, name, n, &id);
  if (st) return st;
  Store(r, SymbolValue(id));
  r->pos = end;
  return kOvkOk;
}

// Starts a prefix notation: (symbol x) is made at the destination and x is read next.
i32 StartPrefix(Reader *r, u32 symbol, i32 prefixLength) {
  OVKContext *ctx = r->ctx;
  u32 c1, c2;
  i32 st = NewCons(ctx, r->dest, r->destInCdr, &c1);
  if (st) return st;
  SetCar(ctx, c1, SymbolValue(symbol));
  if ((st = NewCons(ctx, c1, 1, &c2))) return st;
  if ((st = PushLevel(ctx, c2, 0, kLevelPrefix))) return st;
  r->pos += prefixLength;
  r->dest = c2;
  r->destInCdr = 0;
  return kOvkOk;
}

// Sets the destination for the next element of the innermost list level.
i32 NextElement(Reader *r) {
  OVKContext *ctx = r->ctx;
  Level l = TopLevel(ctx);
  OVKValue last = Car(ctx, l.l3);
  u32 cell;
  i32 st;
  if (IsNil(last)) {
    u32 dest = ctx->cells[l.l1].car;
    st = NewCons(ctx, dest, (LevelFlags(ctx, l) & 4) ? 1 : 0, &cell);
  } else {
    st = NewCons(ctx, last.word, 1, &cell);
  }
  if (st) return st;
  SetCar(ctx, l.l3, CellValue(cell));
  r->dest = cell;
  r->destInCdr = 0;
  return kOvkOk;
}

// Reads one object (atom, or the opening of a list or prefix) at the current destination.
// Returns 0 when an atom was stored, kOvkContinue when a level was opened, or a code.
i32 ReadStart(Reader *r) {
  OVKContext *ctx = r->ctx;
  u8 c = r->src[r->pos];
  if (c == ')') return kOvkRightParen;
  if (c == '(') {
    i32 st = PushLevel(ctx, r->dest, r->destInCdr, kLevelList);
    if (st) return st;
    ++r->pos;
    return kOvkContinue;
  }
  if (c == '\'' || c == '`') {
    i32 st = StartPrefix(r, ctx->sym[c == '`' ? kSymBackquote : kSymQuote], 1);
    return st ? st : kOvkContinue;
  }
  if (c == ',') {
    bool at = r->pos + 1 < r->length && r->src[r->pos + 1] == '@';
    i32 st = StartPrefix(r, ctx->sym[at ? kSymCommaAt : kSymComma], at ? 2 : 1);
    return st ? st : kOvkContinue;
  }
  if (c == '#' && r->pos + 1 < r->length && r->src[r->pos + 1] == '\'') {
    i32 st = StartPrefix(r, ctx->sym[kSymFunction], 2);
    return st ? st : kOvkContinue;
  }
  if (c == '#' && r->pos + 1 < r->length && r->src[r->pos + 1] == '\\') return ReadCharacter(r);
  if (c == '"') return ReadString(r);
  return ReadToken(r);
}

i32 ReadLoop(Reader *r) {
  OVKContext *ctx = r->ctx;
  bool complete = false;  // an object has just been completed at the current level
  for (;;) {
    if (complete) {
      complete = false;
      if (!HasLevel(ctx)) return kOvkOk;
      Level l = TopLevel(ctx);
      switch (LevelKindOf(ctx, l)) {
        case kLevelPrefix:
          PopLevel(ctx);
          complete = true;
          continue;
        case kLevelDotTail:
          SetLevelKind(ctx, l, kLevelClose);
          break;
        default:
          break;
      }
    }
    SkipBlanks(r);
    if (r->pos >= r->length) return HasLevel(ctx) ? kOvkUnexpectedEof : kOvkEof;
    u8 c = r->src[r->pos];
    if (HasLevel(ctx)) {
      Level l = TopLevel(ctx);
      i32 kind = LevelKindOf(ctx, l);
      if (kind == kLevelClose) {
        if (c != ')') return kOvkRightParenExpected;
        ++r->pos;
        PopLevel(ctx);
        complete = true;
        continue;
      }
      if (kind == kLevelList) {
        if (c == ')') {
          if (IsNil(Car(ctx, l.l3)))
            SetSlot(ctx, ctx->cells[l.l1].car, (LevelFlags(ctx, l) & 4) ? 1 : 0, kNilValue);
          ++r->pos;
          PopLevel(ctx);
          complete = true;
          continue;
        }
        bool dot = c == '.' && (r->pos + 1 >= r->length || IsDelimiter(r->src[r->pos + 1]));
        if (dot) {
          OVKValue last = Car(ctx, l.l3);
          if (IsNil(last)) return kOvkDot;
          ++r->pos;
          SetLevelKind(ctx, l, kLevelDotTail);
          r->dest = last.word;
          r->destInCdr = 1;
          continue;
        } else {
          i32 st = NextElement(r);
          if (st) return st;
        }
      }
    }
    i32 st = ReadStart(r);
    if (st == kOvkOk) {
      complete = true;
    } else if (st != kOvkContinue) {
      return st;
    }
  }
}

}  // namespace

i32 OVKBasicRead(OVKContext *ctx, const char *source, i32 length, i32 *position, i32 target) {
  ResetErrorContext(ctx);
  u32 dest;
  if (target == -1) {
    u32 argCell;
    i32 st = OVKNewStack(ctx, subr_eval, &argCell);
    if (st) return st;
    st = NewCons(ctx, argCell, 0, &dest);
    if (st) return st;
  } else {
    dest = static_cast<u32>(target);
  }
  Reader r{ctx, reinterpret_cast<const u8 *>(source), length, *position, dest, 0};
  SetCar(ctx, kRootReserved, kNilValue);
  i32 st = ReadLoop(&r);
  SetCar(ctx, kRootReserved, kNilValue);
  *position = r.pos;
  return st;
}

}  // namespace ovk
