// The lexer's Lisp bindings (subrTOKRTable): Lisp programs make lexers, configure their syntax,
// attach a text and pull elements as Lisp values.
//
// A lexer object is binary data of block type 1024 whose data holds, at its first 8-byte
// aligned address, the address of a private copy of the attached text and whether the bindings
// own it, followed by the lexer block. Blocks never move, so the copy and the lexer stay where
// they are while the object lives; the collector calls `destructor` when the object becomes
// garbage, which releases the copy. The allocator is the process's, installed by
// OVKTOKRInstall at every interpreter start.
#include <cstdint>

#include "lisp/lisp_internal.h"

namespace ovk {

namespace {

struct LexerObject {
  char *sourceCopy;  // null: nothing attached
  u32 owns;          // 1 when sourceCopy was allocated here and must be released
};

// A lexer made from Lisp has room for 984 bytes of syntax entries.
constexpr u32 kSyntaxRoom = 1048 - 64;
constexpr u32 kAlignment = alignof(TOKRLexer) > alignof(LexerObject) ? alignof(TOKRLexer)
                                                                      : alignof(LexerObject);
static_assert(sizeof(LexerObject) % alignof(TOKRLexer) == 0, "the lexer follows aligned");
constexpr u32 kLexerBytes = sizeof(TOKRLexer) + kSyntaxRoom;
constexpr u32 kObjectBytes = kAlignment - 1 + sizeof(LexerObject) + kLexerBytes;

OVKAllocateFn gAllocate = nullptr;
OVKReleaseFn gRelease = nullptr;

LexerObject *ObjectAt(void *data) {
  auto address = reinterpret_cast<std::uintptr_t>(data);
  address = (address + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);
  return reinterpret_cast<LexerObject *>(address);
}

TOKRLexer *LexerOf(LexerObject *object) { return reinterpret_cast<TOKRLexer *>(object + 1); }

void ReleaseCopy(LexerObject *object) {
  if (object->sourceCopy && object->owns && gRelease) gRelease(object->sourceCopy);
  object->sourceCopy = nullptr;
  object->owns = 0;
}

void destructor(u32, u32, void *data) { ReleaseCopy(ObjectAt(data)); }

// Checks the arguments against spec; the first unpacked value is the lexer object.
i32 Args(OVKContext *ctx, u32 argCell, const char *spec, OVKArgValue *out, LexerObject **object) {
  i32 count = 0;
  i32 st = OVKCheckType(ctx, argCell, &spec, out, &count, kNil);
  if (st) return st;
  if (object) *object = ObjectAt(out[0].data);
  return kOvkOk;
}

i32 TrueOrNil(OVKContext *ctx, u32 argCell, bool ok) {
  return ok ? OVKSetResultT(ctx, argCell) : OVKSetResultNil(ctx, argCell);
}

i32 subr_tokr_new(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  i32 st = Args(ctx, argCell, "()", a, nullptr);
  if (st) return st;
  void *data;
  if ((st = OVKSetResultBinary(ctx, argCell, 0, kObjectBytes, destructor, &data))) return st;
  LexerObject *object = ObjectAt(data);
  object->sourceCopy = nullptr;
  object->owns = 0;
  TOKRNew(LexerOf(object), kLexerBytes);
  return kOvkOk;
}

i32 subr_tokr_delete(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0)", a, &object);
  if (st) return st;
  TOKRAttachSource(LexerOf(object), nullptr, 0);
  ReleaseCopy(object);
  return OVKSetResultT(ctx, argCell);
}

i32 subr_tokr_ignore_case(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0b)", a, &object);
  if (st) return st;
  TOKRSetCaseMode(LexerOf(object), a[1].word ? 0 : 1);
  return OVKSetResultT(ctx, argCell);
}

// tokr-add-token ('t') and tokr-add-keyword ('k'): lexer, id symbol, text; or lexer, symbol.
i32 subr_tokr_add_syntaxelement(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[3];
  LexerObject *object;
  const char *text;
  i32 length;
  i32 st = Args(ctx, argCell, "(u0sS)", a, &object);
  if (st == kOvkOk) {
    text = a[2].text;
    length = a[2].count;
  } else {
    if ((st = Args(ctx, argCell, "(u0s)", a, &object))) return st;
    if (a[1].word == kNil) {
      text = "nil";
      length = 3;
    } else {
      text = SymbolChars(ctx, a[1].word);
      length = SymbolLength(ctx, a[1].word);
    }
  }
  TOKRLexer *lexer = LexerOf(object);
  u32 id = a[1].word;
  st = param == 'k' ? TOKRAddKeyword(lexer, id, text, length) : TOKRAddToken(lexer, id, text, length);
  return TrueOrNil(ctx, argCell, st == kTokrOk);
}

// tokr-add-line-comment ('l') and tokr-add-block-comment ('b').
i32 subr_tokr_add_comment(OVKContext *ctx, u32 *, u32 argCell, u32 param) {
  OVKArgValue a[2];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0S)", a, &object);
  if (st) return st;
  TOKRLexer *lexer = LexerOf(object);
  st = param == 'b' ? TOKRAddBlockComment(lexer, a[1].text, a[1].count)
                    : TOKRAddLineComment(lexer, a[1].text, a[1].count);
  return TrueOrNil(ctx, argCell, st == kTokrOk);
}

i32 subr_tokr_add_string_delimiter(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[3];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0C)", a, &object);
  if (st == kOvkOk) {
    a[2] = a[1];
  } else if ((st = Args(ctx, argCell, "(u0CC)", a, &object))) {
    return st;
  }
  const char pair[2] = {static_cast<char>(a[1].integer), static_cast<char>(a[2].integer)};
  st = TOKRAddStringDelimiters(LexerOf(object), 0, 0, 0, pair, 2);
  return TrueOrNil(ctx, argCell, st == kTokrOk);
}

i32 subr_tokr_add_num_base_prefix(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[3];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0iS)", a, &object);
  if (st) return st;
  st = TOKRAddNumBasePrefix(LexerOf(object), a[1].integer, a[2].text, a[2].count);
  return TrueOrNil(ctx, argCell, st == kTokrOk);
}

i32 subr_tokr_next(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0)", a, &object);
  if (st) return st;
  TOKRElement element{};
  if (TOKRNext(LexerOf(object), &element) != kTokrOk) return OVKSetResultNil(ctx, argCell);
  switch (element.kind) {
    case kTokrInteger:
    case kTokrBasedInteger:
      return OVKSetResultInt(ctx, argCell, element.integer);
    case kTokrFloat:
      return OVKSetResultFloat(ctx, argCell, element.real);
    case kTokrString:
      return OVKSetResultString(ctx, argCell, element.text, element.length);
    case kTokrToken:
    case kTokrKeyword: {
      u32 id = static_cast<u32>(element.integer);
      return id == kNil ? OVKSetResultNil(ctx, argCell) : OVKSetResultSymbol(ctx, argCell, id);
    }
    default: {
      u32 id;
      if ((st = OVKFindSymbol(ctx, element.text, element.length, &id))) return st;
      return OVKSetResultSymbol(ctx, argCell, id);
    }
  }
}

i32 subr_tokr_unnext(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0)", a, &object);
  if (st) return st;
  return TrueOrNil(ctx, argCell, TOKRUnnext(LexerOf(object)) == kTokrOk);
}

i32 subr_tokr_line_of_prev(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[1];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0)", a, &object);
  if (st) return st;
  return OVKSetResultInt(ctx, argCell, TOKRGetLineOfPreviousElement(LexerOf(object)));
}

i32 subr_tokr_attach_source(OVKContext *ctx, u32 *, u32 argCell, u32) {
  OVKArgValue a[2];
  LexerObject *object;
  i32 st = Args(ctx, argCell, "(u0S)", a, &object);
  if (st) return st;
  TOKRLexer *lexer = LexerOf(object);
  TOKRAttachSource(lexer, nullptr, 0);
  ReleaseCopy(object);
  if (a[1].count > 0) {
    char *copy = gAllocate ? static_cast<char *>(gAllocate(static_cast<u32>(a[1].count))) : nullptr;
    if (!copy) return kOvkOutOfMemory;
    std::memcpy(copy, a[1].text, static_cast<size_t>(a[1].count));
    object->sourceCopy = copy;
    object->owns = 1;
    TOKRAttachSource(lexer, copy, a[1].count);
  }
  return OVKSetResultT(ctx, argCell);
}

}  // namespace

const OVKSubr subrTOKRTable[] = {
    {subr_tokr_new, 0, 0, "tokr-new"},
    {subr_tokr_delete, 0, 0, "tokr-delete"},
    {subr_tokr_ignore_case, 0, 0, "tokr-ignore-case"},
    {subr_tokr_add_syntaxelement, 0, 't', "tokr-add-token"},
    {subr_tokr_add_syntaxelement, 0, 'k', "tokr-add-keyword"},
    {subr_tokr_add_comment, 0, 'l', "tokr-add-line-comment"},
    {subr_tokr_add_comment, 0, 'b', "tokr-add-block-comment"},
    {subr_tokr_add_string_delimiter, 0, 0, "tokr-add-string-delimiter"},
    {subr_tokr_add_num_base_prefix, 0, 0, "tokr-add-num-base-prefix"},
    {subr_tokr_next, 0, 0, "tokr-next"},
    {subr_tokr_unnext, 0, 0, "tokr-unnext"},
    {subr_tokr_line_of_prev, 0, 0, "tokr-line-of-previous-element"},
    {subr_tokr_attach_source, 0, 0, "tokr-attach-source"},
    {nullptr, 0, 0, nullptr},
};
static_assert(sizeof(subrTOKRTable) / sizeof(subrTOKRTable[0]) == 14, "13 records and the end");

i32 OVKTOKRInstall(OVKContext *ctx, OVKAllocateFn allocate, OVKReleaseFn release) {
  gAllocate = allocate;
  gRelease = release;
  return OVKAddSubrTable(ctx, subrTOKRTable, 0);
}

}  // namespace ovk
