// Built-ins on blocks and sequences: arrays (make-array, aref and its setters, dimension
// queries, fill pointers), strings (make-string, string, comparisons, stringcat), characters,
// subseq, copy-seq and coerce.
//
// A string block holds {type 0, capacity, fill pointer, bytes}; an array block holds {unused,
// total, fill pointer, rank, dimensions, element words}, each element word the index of a
// holder cell whose car is the element (-1: never set, reads as nil). A new block is stored
// in the argument cell before any cell is allocated for it, so the collector always sees it.
#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

// Stored in the fill slot when there is no fill pointer. Read as i32 it is negative, which is why
// the fill tests below check for a value >= 0.
constexpr u32 kNoFill = 0xFFFFFFFFu;

// Attributes type-check failures to the named symbol, or to nil when name is null.
i32 NamedCheck(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out,
               const char *name) {
  i32 count = 0;
  return OVKCheckType(ctx, argCell, &spec, out, &count, name ? GetSymbol(ctx, name) : kNil);
}

i32 Named(OVKContext *ctx, const char *name, i32 code) {
  return SetSymbolError(ctx, GetSymbol(ctx, name), code);
}

// A new string of length bytes (uninitialised) stored in the car of cell.
i32 NewString(OVKContext *ctx, u32 cell, i32 length, char **chars) {
  u32 b;
  // The 16-byte header is four words: type 0 at b+1, capacity at b+2 and the fill slot at b+3,
  // with the bytes after them. For example, length 5 requests 21 bytes.
  i32 st = NewBlock(ctx, 16 + static_cast<u32>(length), &b);
  if (st) return st;
  ctx->blocks[b + 1] = 0;
  ctx->blocks[b + 2] = static_cast<u32>(length);
  ctx->blocks[b + 3] = kNoFill;
  SetCar(ctx, cell, {b, kWordBlock});
  *chars = BlockChars(ctx, b);
  return kOvkOk;
}

// A new array block of the given rank and dimensions, every element unset, stored in cell.
i32 NewArray(OVKContext *ctx, u32 cell, i32 rank, const u32 *dims, u32 *block) {
  // Checked per dimension so that the product cannot overflow.
  const std::uint64_t room = static_cast<std::uint64_t>(ctx->blockAreaWords);
  std::uint64_t total = 1;
  // Bailing out as soon as the running product exceeds the block area keeps the 64-bit product
  // small. Dimensions (3 4) give total 12, and rank 0 gives total 1, a single element.
  for (i32 i = 0; i < rank; ++i) {
    total *= dims[i];
    if (total > room) return kOvkNoBlock;
  }
  if (total + static_cast<u32>(rank) > room) return kOvkNoBlock;
  u32 b;
  // Five header words plus one word per dimension and per element: for dimensions (3 4), 20 +
  // 4*(2+12) = 76 bytes, with the elements starting at b+7.
  i32 st = NewBlock(ctx, static_cast<u32>(20 + 4 * (rank + total)), &b);
  if (st) return st;
  ctx->blocks[b + 1] = 0;
  ctx->blocks[b + 2] = static_cast<u32>(total);
  ctx->blocks[b + 3] = kNoFill;
  ctx->blocks[b + 4] = static_cast<u32>(rank);
  for (i32 i = 0; i < rank; ++i) ctx->blocks[b + 5 + i] = dims[i];
  // kNil marks an unset element; readers return nil for it instead of taking a car.
  for (std::uint64_t i = 0; i < total; ++i) ctx->blocks[b + 5 + rank + i] = kNil;
  SetCar(ctx, cell, {b, kWordArray});
  *block = b;
  return kOvkOk;
}

// Capacity of a string or total size of an array.
i32 BlockCapacity(const OVKContext *ctx, u32 b) { return static_cast<i32>(ctx->blocks[b + 2]); }

// Appends v after *last (the holder's car while *last is the holder itself).
i32 AppendTo(OVKContext *ctx, u32 holder, u32 *last, OVKValue v) {
  u32 c;
  // Mode 0 stores the new cell in the holder's car and mode 1 in the previous cell's cdr. The list
  // therefore grows in order without reversing, and the caller must set the holder's car to nil
  // before the first append.
  i32 st = NewCons(ctx, *last, *last == holder ? 0 : 1, &c);
  if (st) return st;
  SetCar(ctx, c, v);
  *last = c;
  return kOvkOk;
}

}  // namespace

// make-array ('a') and make-string ('s').
i32 subr_make_array(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  if (param == 's') {
    OVKArgValue a[1];
    i32 st = NamedCheck(ctx, argCell, "(i)", a, nullptr);
    if (st) return st;
    // A negative length is rejected before allocation, and the new string is filled with spaces.
    if (a[0].integer < 0) return kOvkBadArgument;
    char *chars;
    st = NewString(ctx, argCell, a[0].integer, &chars);
    if (st) return st;
    std::memset(chars, ' ', static_cast<size_t>(a[0].integer));
    return kOvkOk;
  }
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(?)", a, nullptr);
  if (st) return st;
  OVKValue spec = Car(ctx, a[0].word);
  u32 dims[64];
  i32 rank = 0;
  if (spec.type == kWordFixnum) {
    // A single fixnum makes a rank-1 array; a list gives one dimension per element, and the empty
    // list gives a rank-0 array.
    dims[rank++] = spec.word;
  } else if (IsList(ctx, spec)) {
    i32 n;
    if (ProperLength(ctx, spec, &n)) return kOvkDottedList;
    // The 64-entry dims buffer bounds the rank, and the length is checked before the loop writes
    // into it.
    if (n > 64) return kOvkBadArgument;
    for (OVKValue c = spec; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
      OVKValue d = Car(ctx, c.word);
      if (d.type != kWordFixnum) return kOvkBadType;
      dims[rank++] = d.word;
    }
  } else {
    return kOvkBadType;
  }
  // Dimensions arrive as raw words, so a negative fixnum shows up only after reinterpreting it as
  // i32.
  for (i32 i = 0; i < rank; ++i)
    if (static_cast<i32>(dims[i]) < 0) return kOvkBadArgument;
  u32 b;
  return NewArray(ctx, argCell, rank, dims, &b);
}

// array-dimensions ('d'), array-has-fill-pointer-p ('f'), array-rank ('r'),
// array-total-size ('t').
i32 subr_array_dim(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  // The "(A)" spec also accepts strings, which then answer as rank-1 sequences sized by their
  // capacity.
  i32 st = NamedCheck(ctx, argCell, "(A)", a, nullptr);
  if (st) return st;
  OVKValue v = Car(ctx, Car(ctx, argCell).word);
  u32 b = v.word;
  bool isString = v.type == kWordBlock;
  switch (param) {
    case 'f':
      // Only the sign of the fill slot matters, so a fill pointer of 0 still answers t.
      return static_cast<i32>(ctx->blocks[b + 3]) >= 0 ? OVKSetResultT(ctx, argCell)
                                                       : OVKSetResultNil(ctx, argCell);
    case 'r':
      return OVKSetResultInt(ctx, argCell, isString ? 1 : ArrayRank(ctx, b));
    case 't':
      return OVKSetResultInt(ctx, argCell, BlockCapacity(ctx, b));
    default: {
      // The dimension list is built in the car of E3, the cell after argCell, and then moved into
      // argCell's car. An array of dimensions (2 3) yields (2 3).
      u32 e3 = ctx->cells[argCell].cdr;
      SetCar(ctx, e3, kNilValue);
      u32 last = e3;
      i32 rank = isString ? 1 : ArrayRank(ctx, b);
      for (i32 i = 0; i < rank; ++i) {
        i32 d = isString ? BlockCapacity(ctx, b) : static_cast<i32>(ctx->blocks[b + 5 + i]);
        st = AppendTo(ctx, e3, &last, FixnumValue(d));
        if (st) return st;
      }
      SetCar(ctx, argCell, Car(ctx, e3));
      return kOvkOk;
    }
  }
}

// fill-pointer ('f') and _set-fill-pointer ('s').
i32 subr_fill_pointer(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, param == 'f' ? "(A)" : "(Ai)", a, "fill-pointer");
  if (st) return st;
  OVKValue v = Car(ctx, Car(ctx, argCell).word);
  // Arrays must have rank 1; strings pass because the rank test applies only to kWordArray.
  if (v.type == kWordArray && ArrayRank(ctx, v.word) != 1) return Named(ctx, "fill-pointer", kOvkBadType);
  if (param == 'f') {
    i32 fill = static_cast<i32>(ctx->blocks[v.word + 3]);
    // Reading the fill pointer of a block without one is a type error rather than nil.
    if (fill < 0) return Named(ctx, "fill-pointer", kOvkBadType);
    return OVKSetResultInt(ctx, argCell, fill);
  }
  i32 n = a[0].integer;
  // The new fill pointer may equal the capacity but not exceed it.
  if (n < 0 || n > BlockCapacity(ctx, v.word)) return Named(ctx, "fill-pointer", kOvkIndexRange);
  ctx->blocks[v.word + 3] = static_cast<u32>(n);
  return OVKSetResultInt(ctx, argCell, n);
}

// aref ('a'), _set-aref ('s'), _eltvec ('e'), _set-eltvec ('f'), row-major-aref ('A'),
// _set-row-major-aref ('S').
i32 subr_aref(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(A*)", a, "aref");
  if (st) return st;
  const char *name = (param == 'A' || param == 'S') ? "row-major-aref"
                     : (param == 'e' || param == 'f') ? "elt" : "aref";
  bool setter = param == 's' || param == 'f' || param == 'S';
  OVKValue obj = Car(ctx, Car(ctx, argCell).word);
  bool isString = obj.type == kWordBlock;
  u32 b = obj.word;
  if ((param == 'e' || param == 'f') && !isString && ArrayRank(ctx, b) != 1)
    return Named(ctx, name, kOvkBadType);
  // aref and its setter on arrays take one index per dimension; every other mode, and any string,
  // takes a single index.
  bool perDimension = (param == 'a' || param == 's') && !isString;
  i32 count = perDimension ? ArrayRank(ctx, b) : 1;
  i32 fill = static_cast<i32>(ctx->blocks[b + 3]);
  std::int64_t index = 0;
  // "A" unpacks nothing: a[0] is the rest of the arguments.
  OVKValue rest = a[0].word == kNil ? kNilValue : CellValue(a[0].word);
  for (i32 k = 0; k < count; ++k) {
    if (IsNil(rest)) return Named(ctx, name, kOvkTooFew);
    OVKValue iv = Car(ctx, rest.word);
    if (iv.type != kWordFixnum) return Named(ctx, name, kOvkBadType);
    i32 i = static_cast<i32>(iv.word);
    i32 limit;
    // The limit depends on the mode. Per-dimension indices are bounded by their dimension. aref
    // and its setter on strings, and blocks without a fill pointer, use the capacity. The elt and
    // row-major modes stop at the fill pointer when there is one.
    if (perDimension) limit = static_cast<i32>(ctx->blocks[b + 5 + k]);
    else if (param == 'a' || param == 's' || fill < 0) limit = BlockCapacity(ctx, b);
    else limit = fill;
    if (i < 0 || i >= limit) return Named(ctx, name, kOvkIndexRange);
    // Row-major folding: for dimensions (3 4) and indices (2 1), index is 2 after the first step
    // and 2*4+1 = 9 after the second.
    index = perDimension ? index * limit + i : i;
    rest = Cdr(ctx, rest.word);
  }
  if (!setter) {
    if (!IsNil(rest)) return Named(ctx, name, kOvkTooMany);
    // The byte is sign-extended, so bytes at or above 0x80 become negative character codes.
    if (isString) return OVKSetResultChar(ctx, argCell, static_cast<signed char>(BlockChars(ctx, b)[index]));
    u32 *elements;
    i32 total;
    GetArrayElements(ctx, b, &elements, &total);
    SetCar(ctx, argCell, elements[index] == kNil ? kNilValue : Car(ctx, elements[index]));
    return kOvkOk;
  }
  // A setter needs exactly one value after the indices, and the value is also the result.
  if (IsNil(rest)) return Named(ctx, name, kOvkTooFew);
  if (!IsNil(Cdr(ctx, rest.word))) return Named(ctx, name, kOvkTooMany);
  OVKValue value = Car(ctx, rest.word);
  if (isString) {
    if (value.type != kWordChar) return Named(ctx, name, kOvkBadType);
    BlockChars(ctx, b)[index] = static_cast<char>(value.word);
  } else {
    u32 *elements;
    i32 total;
    GetArrayElements(ctx, b, &elements, &total);
    elements[index] = rest.word;  // the argument cell holding the value becomes the holder
  }
  SetCar(ctx, argCell, value);
  return kOvkOk;
}

i32 subr_char(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(Si)", a, "char");
  if (st) return st;
  // The index is checked against the string's count from the type checker before the byte is read.
  if (a[1].integer < 0 || a[1].integer >= a[0].count) return Named(ctx, "char", kOvkIndexRange);
  return OVKSetResultChar(ctx, argCell, static_cast<signed char>(a[0].text[a[1].integer]));
}

// char-code ('a') and code-char ('c').
i32 subr_char_code(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, param == 'a' ? "(C)" : "(i)", a, nullptr);
  if (st) return st;
  if (param == 'a') return OVKSetResultInt(ctx, argCell, a[0].integer);
  // code-char keeps only the low 16 bits: 65601 becomes 65.
  return OVKSetResultChar(ctx, argCell, static_cast<i32>(a[0].word & 0xFFFFu));
}

namespace {

// '=' equal, '<' less, 'l' less or equal, '>' greater, 'g' greater or equal; any other param tests
// for inequality.
bool CompareResult(u32 param, i32 c) {
  switch (param) {
    case '=': return c == 0;
    case '<': return c < 0;
    case 'l': return c <= 0;
    case '>': return c > 0;
    case 'g': return c >= 0;
    default: return c != 0;
  }
}

// Compares bytes as signed values; a proper prefix is the smaller.
i32 CompareBytes(const char *a, i32 la, const char *b, i32 lb) {
  // Comparing bytes as signed values makes bytes at or above 0x80 sort before ASCII. "ab" against
  // "abc" runs out of the shorter string and returns -1.
  for (i32 i = 0; i < la && i < lb; ++i) {
    i32 x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

}  // namespace

i32 subr_char_comp(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(CC)", a, nullptr);
  if (st) return st;
  // Characters are ordered by their integer codes only.
  i32 c = a[0].integer == a[1].integer ? 0 : (a[0].integer < a[1].integer ? -1 : 1);
  SetCar(ctx, argCell, BoolValue(ctx, CompareResult(param, c)));
  return kOvkOk;
}

i32 subr_string_comp(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(tt)", a, nullptr);
  if (st) return st;
  i32 c = CompareBytes(a[0].text, a[0].count, a[1].text, a[1].count);
  SetCar(ctx, argCell, BoolValue(ctx, CompareResult(param, c)));
  return kOvkOk;
}

i32 subr_string(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = NamedCheck(ctx, argCell, "(?)", a, nullptr);
  if (st) return st;
  OVKValue v = Car(ctx, a[0].word);
  // A character becomes a one-character string. A symbol, or nil via the nil symbol's id, becomes
  // its name; anything else is a type error.
  if (v.type == kWordChar) {
    char c = static_cast<char>(v.word);
    return OVKSetResultString(ctx, argCell, &c, 1);
  }
  if (v.type == kWordSymbol || IsNil(v)) {
    u32 id = IsNil(v) ? ctx->sym[kSymNil] : v.word;
    // Copy the name first: the block allocation never moves the symbol area, but keep the
    // source independent of the result cell.
    char name[128];
    i32 length = SymbolLength(ctx, id);
    std::memcpy(name, SymbolChars(ctx, id), static_cast<size_t>(length));
    return OVKSetResultString(ctx, argCell, name, length);
  }
  return kOvkBadType;
}

i32 subr_stringcat(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKValue args = Car(ctx, argCell);
  i32 n;
  // A dotted argument list is rejected, and every argument must be a string; no arguments give an
  // empty string.
  if (ProperLength(ctx, args, &n)) return kOvkDottedList;
  std::int64_t total = 0;
  for (OVKValue c = args; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
    OVKValue s = Car(ctx, c.word);
    if (!IsString(ctx, s)) return kOvkBadType;
    total += SequenceLength(ctx, s.word);
  }
  // The limit is four bytes per word of the block area, so no request larger than the whole area
  // reaches NewString.
  if (total > 4 * static_cast<std::int64_t>(ctx->blockAreaWords)) return kOvkNoBlock;
  // The result goes to E3 while the arguments stay in the argument cell.
  u32 e3 = ctx->cells[argCell].cdr;
  char *out;
  i32 st = NewString(ctx, e3, static_cast<i32>(total), &out);
  if (st) return st;
  for (OVKValue c = args; IsCons(ctx, c); c = Cdr(ctx, c.word)) {
    u32 s = Car(ctx, c.word).word;
    i32 len = SequenceLength(ctx, s);
    std::memcpy(out, BlockChars(ctx, s), static_cast<size_t>(len));
    out += len;
  }
  SetCar(ctx, argCell, Car(ctx, e3));
  return kOvkOk;
}

// subseq ('s') and copy-seq ('c').
i32 subr_subseq(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[3];
  // subseq takes a sequence, a start and an optional end; copy-seq takes only the sequence and
  // copies from 0 to its length.
  i32 st = NamedCheck(ctx, argCell, param == 's' ? "(ei.)" : "(e)", a, nullptr);
  if (st) return st;
  OVKValue seq = Car(ctx, Car(ctx, argCell).word);
  i32 start = 0, end = 0;
  bool haveEnd = false;
  if (param == 's') {
    start = a[0].integer;
    OVKValue rest = a[1].word == kNil ? kNilValue : CellValue(a[1].word);
    if (IsCons(ctx, rest)) {
      OVKValue e = Car(ctx, rest.word);
      // A nil end, or no end at all, means the sequence length.
      if (e.type == kWordFixnum) {
        end = static_cast<i32>(e.word);
        haveEnd = true;
      } else if (!IsNil(e)) {
        return kOvkBadType;
      }
    }
  }
  i32 length;
  if (IsList(ctx, seq)) {
    if (ProperLength(ctx, seq, &length)) return kOvkDottedList;
  } else {
    length = SequenceLength(ctx, seq.word);
  }
  if (!haveEnd) end = length;
  // A start equal to the length with no end gives an empty result, whereas end < start is a range
  // error.
  if (start < 0 || start > length || end > length || end < start) return kOvkIndexRange;
  u32 e3 = ctx->cells[argCell].cdr;
  if (IsString(ctx, seq)) {
    char *out;
    st = NewString(ctx, e3, end - start, &out);
    if (st) return st;
    std::memcpy(out, BlockChars(ctx, seq.word) + start, static_cast<size_t>(end - start));
  } else if (seq.type == kWordArray) {
    u32 dims[1] = {static_cast<u32>(end - start)};
    u32 b;
    st = NewArray(ctx, e3, 1, dims, &b);
    if (st) return st;
    u32 *src, *dst;
    i32 total;
    // The element words are holder indices, so the copy shares holder cells with the source rather
    // than duplicating the values.
    GetArrayElements(ctx, seq.word, &src, &total);
    GetArrayElements(ctx, b, &dst, &total);
    for (i32 i = start; i < end; ++i) dst[i - start] = src[i];
  } else {
    SetCar(ctx, e3, kNilValue);
    u32 last = e3;
    OVKValue c = seq;
    // The list case walks the first end cells and appends only those from start on: (subseq '(a b
    // c d) 1 3) gives (b c).
    for (i32 i = 0; i < end; ++i, c = Cdr(ctx, c.word)) {
      if (i < start) continue;
      st = AppendTo(ctx, e3, &last, Car(ctx, c.word));
      if (st) return st;
    }
  }
  SetCar(ctx, argCell, Car(ctx, e3));
  return kOvkOk;
}

i32 subr_coerce(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  i32 st = NamedCheck(ctx, argCell, "(?s)", a, "coerce");
  if (st) return st;
  OVKValue obj = Car(ctx, a[0].word);
  u32 type = a[1].word;
  u32 e3 = ctx->cells[argCell].cdr;
  // List and string are the only target types, and a value already of the target type is returned
  // itself, uncopied.
  if (type == ctx->sym[kSymList]) {
    if (IsList(ctx, obj)) {
      SetCar(ctx, argCell, obj);
      return kOvkOk;
    }
    if (!IsString(ctx, obj)) return Named(ctx, "coerce", kOvkIllegalCoercion);
    SetCar(ctx, e3, kNilValue);
    u32 last = e3;
    i32 length = SequenceLength(ctx, obj.word);
    for (i32 i = 0; i < length; ++i) {
      // Each byte is sign-extended into a character, as in aref on strings.
      i32 code = static_cast<signed char>(BlockChars(ctx, obj.word)[i]);
      st = AppendTo(ctx, e3, &last, {static_cast<u32>(code), kWordChar});
      if (st) return st;
    }
    SetCar(ctx, argCell, Car(ctx, e3));
    return kOvkOk;
  }
  if (type == ctx->sym[kSymString]) {
    if (IsString(ctx, obj)) {
      SetCar(ctx, argCell, obj);
      return kOvkOk;
    }
    // The list checks come before allocation, so a dotted list or a non-character element fails
    // without building anything. (coerce nil 'string) passes them with length 0 and gives an empty
    // string.
    if (!IsList(ctx, obj)) return Named(ctx, "coerce", kOvkIllegalCoercion);
    i32 length;
    if (ProperLength(ctx, obj, &length)) return Named(ctx, "coerce", kOvkIllegalCoercion);
    for (OVKValue c = obj; IsCons(ctx, c); c = Cdr(ctx, c.word))
      if (Car(ctx, c.word).type != kWordChar) return Named(ctx, "coerce", kOvkIllegalCoercion);
    char *out;
    st = NewString(ctx, e3, length, &out);
    if (st) return st;
    for (OVKValue c = obj; IsCons(ctx, c); c = Cdr(ctx, c.word))
      *out++ = static_cast<char>(Car(ctx, c.word).word);
    SetCar(ctx, argCell, Car(ctx, e3));
    return kOvkOk;
  }
  return Named(ctx, "coerce", kOvkUnknownType);
}

}  // namespace ovk
