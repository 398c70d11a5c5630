// Display of list-family values (lists, structs, cell arrays, struct arrays, free lists and
// objects) and the phrase builder that describes arrays ("2x3 int8 array").
//
// A list is one line " {a,b,c}"; a struct or object one line per field "name: text"; a cell or
// struct array only its description, read from its hidden dims element; a free list its
// elements separated by commas. Each element is shown by a short text of its own (a scalar's
// number, a short string in quotes, or a description). The walk keeps the unit offset of the
// current element, never an address, across flushes and abort polls.
#include <cstring>

#include "builtins/display.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/kru.h"
#include "runtime/list_layout.h"
#include "runtime/streams.h"

namespace {

// A list-family value needs this much scratch to be shown element by element.
constexpr int32_t kMinListScratch = 100;
// Strings of at most this many characters are shown in quotes inside a list line.
constexpr int32_t kMaxQuotedChars = 20;

void appendName(DisplayOut *o, int32_t nameId) {
  int32_t len = 0;
  const char *chars = KRNNameAt(o->ctx, nameId, &len);
  if (chars) KRUAppendText(o->buf, &o->pos, chars, len, o->size);
}

void appendDecimal(DisplayOut *o, int64_t v) {
  KRUAppendDecimal64(o->buf, &o->pos, v, 0, 0, 0, 0, 0, 1, o->size);
}

// The phrase written instead of the elements when the scratch buffer is too small.
const char *kindPhrase(uint32_t kind) {
  switch (kind) {
  case KRNListPlain: return " list";
  case KRNListStruct: return " struct";
  case KRNListCell: return " cell";
  case KRNListStructArray: return " struct array";
  case KRNListFree: return " free list";
  default: return "";
  }
}

// The description of a cell or struct array from its hidden dims element at data.
void appendCellOrStructArray(DisplayOut *o, const uint8_t *data, uint32_t kind) {
  uint32_t k = 0;
  const int32_t *values = krn::hiddenValues(data, &k);
  if (kind == KRNListStructArray) {
    const int32_t nFields = k > 0 ? values[k - 1] : 0;
    AppendArrayType(o->buf, o->size, &o->pos, kArrayTypeStruct, 0, 0, 0,
                    static_cast<int32_t>(k) - 1, values, nFields);
  } else {
    AppendArrayType(o->buf, o->size, &o->pos, kArrayTypeCell, 0, 0, 0, static_cast<int32_t>(k),
                    values, -1);
  }
}

// ---- Element texts --------------------------------------------------------------------------

void appendPlainDouble(DisplayOut *o, const KRNListElementHeader *h) {
  const double *x = reinterpret_cast<const double *>(h + 1);
  const bool complex = (h->flags & KRNFlagComplex) != 0;
  const KRNDisplayFormat &f = o->ctx->dispFormat;
  if (h->aux == 0 || h->size == 0) {
    DisplayAppend(o, "[]");
    return;
  }
  if (h->size == (complex ? 2u : 1u)) {
    if (f.letter == '+') {
      DisplayAppend(o, (x[0] != 0 || (complex && x[1] != 0)) ? "+" : " ");
    } else if (complex) {
      KRUAppendComplex(o->buf, &o->pos, x[0], x[1], f.digits, f.letter, 0, 1, 0,
                       f.imaginaryLetter, 0, 0, 0, o->size);
    } else {
      KRUAppendReal(o->buf, &o->pos, x[0], f.digits, f.letter, 0, 1, 0, 0, 0, 0, 0, o->size);
    }
    return;
  }
  const uint32_t cols = h->aux;
  const uint32_t rows = (complex ? h->size / 2 : h->size) / cols;
  DisplayAppend(o, complex ? "complex " : "real ");
  appendDecimal(o, rows);
  DisplayAppend(o, "x");
  appendDecimal(o, cols);
}

void appendListFamily(DisplayOut *o, const KRNListElementHeader *h) {
  switch (h->aux) {
  case KRNListPlain: DisplayAppend(o, h->size == 0 ? "{}" : "list"); return;
  case KRNListStruct: DisplayAppend(o, "struct"); return;
  case KRNListCell: DisplayAppend(o, "cell"); return;
  case KRNListStructArray:
    if (h->size > 0) appendCellOrStructArray(o, reinterpret_cast<const uint8_t *>(h + 1), h->aux);
    else DisplayAppend(o, "struct array");
    return;
  case KRNListFree: DisplayAppend(o, "free list"); return;
  default:
    appendName(o, static_cast<int32_t>(h->aux));
    DisplayAppend(o, " object");
    return;
  }
}

void appendQuotedChars(DisplayOut *o, const uint16_t *units, int32_t n) {
  const KRNMBEncoderFn encoder = o->ctx->mbEncoder;
  DisplayAppend(o, "'");
  for (int32_t i = 0; i < n && o->size - o->pos > 2; ++i) {
    const uint16_t u = units[i];
    if (u < 32)
      KRUAppendChar(o->buf, &o->pos, '?', 1, o->size);
    else if (u >= 128 && encoder)
      encoder(u, o->buf, &o->pos, o->size);
    else
      KRUAppendChar(o->buf, &o->pos, static_cast<uint8_t>(u & 0xff), 1, o->size);
  }
  DisplayAppend(o, "'");
}

// Typed arrays (binary tags 3, 4 and 5) inside a list line. Single and integer scalars flush
// the line so far and are written by their matrix formatters; 0 or 501.
int32_t appendTypedArray(DisplayOut *o, const KRNListElementHeader *h) {
  const uint8_t *data = reinterpret_cast<const uint8_t *>(h + 1);
  const uint32_t *th = reinterpret_cast<const uint32_t *>(data);
  const uint32_t code = th[0];
  const int32_t ndims = static_cast<int32_t>(th[1]);
  const int32_t *dims = reinterpret_cast<const int32_t *>(th + 2);
  const uint8_t *elements = data + 8 * static_cast<size_t>(krn::headerUnits(th[1]));
  const bool twoD = ndims == 2;
  const bool oneByOne = twoD && dims[0] == 1 && dims[1] == 1;
  if (h->aux == KRNTagChar && twoD && dims[0] <= 1 && dims[1] <= kMaxQuotedChars) {
    appendQuotedChars(o, reinterpret_cast<const uint16_t *>(elements),
                      dims[0] == 0 ? 0 : dims[1]);
    return KRNOk;
  }
  if (h->aux == KRNTagLogical && oneByOne) {
    DisplayAppend(o, elements[0] ? "true" : "false");
    return KRNOk;
  }
  if (h->aux == KRNTagTypedArray && oneByOne) {
    if (code == KRNElSingle || code == KRNElSingleComplex) {
      DisplayFlush(o);
      const float *re = reinterpret_cast<const float *>(elements);
      return DisplaySingleMatrix(o->ctx, o->fd, 1, 1, re,
                                 code == KRNElSingleComplex ? re + 1 : nullptr, 1, 0, o->size,
                                 o->buf);
    }
    if (krn::isIntegerCode(code)) {
      DisplayFlush(o);
      return DisplayIntMatrix(o->ctx, o->fd, static_cast<int32_t>(code & 0x7f),
                              code > 128 ? 1 : 0, 1, 1, elements, 1, 0, 0, o->size, o->buf);
    }
    DisplayAppend(o, "scalar number");
    return KRNOk;
  }
  const bool integer = krn::isIntegerCode(code);
  AppendArrayType(o->buf, o->size, &o->pos, integer ? static_cast<int32_t>(code & 0x7f) : 0,
                  integer && code > 128 ? 1 : 0, h->aux == KRNTagLogical, h->aux == KRNTagChar,
                  ndims, dims, -1);
  return KRNOk;
}

// The text of one element; 0 or 501.
int32_t appendElement(DisplayOut *o, const KRNListElementHeader *h) {
  const uint32_t flags = h->flags;
  if (krn::isPlainDouble(flags)) {
    appendPlainDouble(o, h);
  } else if (krn::isListFamily(flags)) {
    appendListFamily(o, h);
  } else if (krn::isBinary(flags)) {
    if (h->aux == KRNTagInlineFunction) {
      DisplayAppend(o, "inline");
    } else if (h->aux == KRNTagFunctionRef) {
      DisplayAppendFunctionRef(o, reinterpret_cast<const uint8_t *>(h + 1), h->size);
    } else if (krn::isTypedTag(h->aux)) {
      return appendTypedArray(o, h);
    } else {
      const char *name = KRNGetBinaryTagName(o->ctx, static_cast<int32_t>(h->aux));
      DisplayAppend(o, name ? name : "bin");
    }
  } else if (flags & KRNFlagVoid) {
    DisplayAppend(o, "void");
  }
  return KRNOk;
}

// Walks the elements of a list, struct, free list or object; 0 or 501.
int32_t walkElements(DisplayOut *o, uint32_t kind, int32_t count) {
  KRNContext *ctx = o->ctx;
  const bool isList = kind == KRNListPlain;
  const bool oneLine = isList || kind == KRNListFree;
  if (isList) DisplayAppend(o, " {");
  uint64_t at = 0;
  for (int32_t k = 0; k < count; ++k) {
    const KRNListElementHeader *h = krn::elementAt(krn::dataAt(ctx, 0), at);
    at += 2 + static_cast<uint64_t>(h->size);
    if (h->nameId != 0) {
      appendName(o, h->nameId);
      DisplayAppend(o, ": ");
    }
    if (int32_t rc = appendElement(o, h)) return rc;
    if (oneLine && k + 1 < count) DisplayAppend(o, ",");
    if (oneLine && o->pos < o->size - kDisplayFlushMargin) continue;
    if (int32_t rc = DisplayFlushAndPoll(o)) return rc;
    if (!isList) KRN_WriteEol(ctx, o->fd);
  }
  if (isList) DisplayAppend(o, "}");
  if (oneLine) {
    DisplayFlush(o);
    KRN_WriteEol(ctx, o->fd);
  }
  return KRNOk;
}

} // namespace

void DisplayAppendFunctionRef(DisplayOut *out, const uint8_t *data, uint32_t units) {
  // Function-reference data: u16 name length, u16 library index, the name bytes, a NUL.
  uint16_t len = 0;
  std::memcpy(&len, data, 2);
  const int64_t room = 8 * static_cast<int64_t>(units) - 4;
  DisplayAppend(out, "@");
  if (room > 0)
    KRUAppendText(out->buf, &out->pos, data + 4, len < room ? len : static_cast<int32_t>(room),
                  out->size);
}

void AppendArrayType(uint8_t *buf, int32_t bufSize, int32_t *pos, int32_t type,
                     int32_t isUnsigned, int32_t isLogical, int32_t isChar, int32_t ndims,
                     const int32_t *dims, int32_t nFields) {
  auto room = [&] { return static_cast<int64_t>(bufSize) - *pos; };
  if (room() < 20) return;
  const bool cellOrStruct = type == kArrayTypeCell || type == kArrayTypeStruct;
  const bool oneElement = ndims == 2 && dims[0] == 1 && dims[1] == 1 && !cellOrStruct;
  if (!oneElement) {
    for (int32_t i = 0; i < ndims; ++i) {
      if (room() < 10) {
        KRUAppendString(buf, pos, "x...", bufSize);
        break;
      }
      if (i > 0) KRUAppendString(buf, pos, "x", bufSize);
      KRUAppendDecimal(buf, pos, dims[i], 0, 0, 0, 0, 0, 1, bufSize);
    }
  }
  KRUAppendString(buf, pos, " ", bufSize);
  const char *word = "";
  if (isChar) {
    word = "char ";
  } else if (isLogical) {
    word = "logical ";
  } else {
    switch (type) {
    case 1: word = isUnsigned ? "uint8 " : "int8 "; break;
    case 2: word = isUnsigned ? "uint16 " : "int16 "; break;
    case 4: word = isUnsigned ? "uint32 " : "int32 "; break;
    case 8: word = isUnsigned ? "uint64 " : "int64 "; break;
    case kArrayTypeSingle: word = "single "; break;
    case kArrayTypeCell: word = "cell "; break;
    case kArrayTypeStruct: word = "struct "; break;
    case kArrayTypeDouble: break;
    default: word = "??? "; break;
    }
  }
  KRUAppendString(buf, pos, word, bufSize);
  KRUAppendString(buf, pos, oneElement ? (isLogical ? "value" : "number") : "array", bufSize);
  if (nFields >= 0) {
    KRUAppendString(buf, pos, " (", bufSize);
    KRUAppendDecimal(buf, pos, nFields, 0, 0, 0, 0, 0, 1, bufSize);
    KRUAppendString(buf, pos, nFields <= 1 ? " field)" : " fields)", bufSize);
  }
}

int32_t DisplayListValue(DisplayOut *o) {
  KRNContext *ctx = o->ctx;
  const uint32_t kind = krn::auxAt(ctx, 0);
  const uint32_t units = krn::sizeAt(ctx, 0);
  if (krn::isObjectKind(kind)) {
    DisplayAppend(o, " ");
    appendName(o, static_cast<int32_t>(kind));
    DisplayWriteLine(o, " object");
  }
  const int32_t count = krn::countElements(krn::dataAt(ctx, 0), units);
  if (count == 0) {
    if (kind == KRNListFree) return KRNOk;
    DisplayWriteLine(o, kind == KRNListStruct ? " (empty struct)" : " {}");
    return KRNOk;
  }
  if (o->scratchBytes < kMinListScratch) {
    DisplayWriteLine(o, kindPhrase(kind));
    return KRNOk;
  }
  if (krn::isArrayKind(kind)) {
    appendCellOrStructArray(o, krn::dataAt(ctx, 0), kind);
    DisplayFlush(o);
    KRN_WriteEol(ctx, o->fd);
    return KRNOk;
  }
  return walkElements(o, kind, count);
}
