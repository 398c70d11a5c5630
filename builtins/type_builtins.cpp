// Questions about a value's class and shape (`MS_ischar`, `MS_islogical`, `MS_isnumeric`,
// `MS_isfloat`, `MS_isinteger`, `MS_isscalar`, `MS_isvector`, `MS_IsObject`, `MS_IsA`), the
// class name of a value and the making of objects (`MS_Class`), the methods of a class
// (`MS_Methods`), and the three complex-plane functions of double arrays `MS_abs`, `MS_angle`
// and `MS_sign`.
//
// The predicates pop their argument and push a logical scalar. abs and angle work in place on
// the real plane and then drop the imaginary plane, so their results are always real; sign of
// a complex array stays complex. An object is a list-family value whose kind word holds the
// name-table offset of its class name (a negative offset, so above 4 read unsigned); its
// parents' objects are its first elements, named by their class ids. Nothing here keeps state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "builtins/complex_modulus.h"
#include "runtime/error_codes.h"
#include "runtime/list_layout.h"
#include "runtime/lists.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"
#include "compiler/compiler.h"

using krnarray::Planes;
using krnarray::topDoublePlanes;

namespace {

constexpr double kPi = 3.141592653589793;

// Binary data with a typed-array tag: its element code; 0 for other values.
uint32_t typedCodeOnTop(KRNContext *ctx) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  if (!krn::isBinary(d[0]) || !krn::isTypedTag(d[2])) return 0;
  return krn::typedHeader(krn::dataAt(ctx, 0))[0];
}

bool binaryTagOnTop(KRNContext *ctx, uint32_t tag) {
  const uint32_t *d = krn::descriptorAt(ctx, 0);
  return krn::isBinary(d[0]) && d[2] == tag;
}

bool isFloatCode(uint32_t code) {
  return code == KRNElDouble || code == KRNElDoubleComplex || code == KRNElSingle ||
         code == KRNElSingleComplex;
}

int32_t answer(KRNContext *ctx, bool truth) {
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushBoolean(ctx, truth ? 1 : 0);
}

// Dimension count, first two dimensions and element count of a numeric, char or logical array
// on the top; 44 for any other value.
int32_t numericShape(KRNContext *ctx, int32_t *ndims, int32_t *rows, int32_t *cols, int32_t *numel) {
  if (!krnarray::isNumericValue(ctx, 0)) return KRNErrWrongArgTypes;
  const uint32_t code = typedCodeOnTop(ctx);
  if (code != 0 && !krn::isIntegerCode(code) && !isFloatCode(code)) return KRNErrWrongArgTypes;
  if (const int32_t rc = KRN_GetArraySize(ctx, 0, ndims, nullptr, numel); rc != KRNOk)
    return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  *rows = *cols = 0;
  if (*ndims == 2) {
    int32_t dims[2] = {0, 0};
    KRN_GetArraySize(ctx, 0, nullptr, dims, nullptr);
    *rows = dims[0];
    *cols = dims[1];
  }
  return KRNOk;
}

// ---- Class names ------------------------------------------------------------------------------------

struct ClassName {
  const char *chars; // null: the value has no class
  int32_t len;
};

ClassName named(const char *text) { return {text, static_cast<int32_t>(std::strlen(text))}; }

ClassName typedClassName(uint32_t code) {
  switch (code) {
  case KRNElInt8: return named("int8");
  case KRNElInt16: return named("int16");
  case KRNElInt32: return named("int32");
  case KRNElInt64: return named("int64");
  case KRNElUInt8: return named("uint8");
  case KRNElUInt16: return named("uint16");
  case KRNElUInt32: return named("uint32");
  case KRNElUInt64: return named("uint64");
  case KRNElSingle: case KRNElSingleComplex: return named("single");
  default: return named("double");
  }
}

// The class name of the value at depth.
ClassName classOf(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  if (krn::isPlainDouble(d[0])) return named("double");
  if (krn::isBinary(d[0])) {
    switch (d[2]) {
    case KRNTagRawBytes: return named("binary");
    case KRNTagInlineFunction: return named("inline");
    case KRNTagFunctionRef: return named("funref");
    case KRNTagTypedArray: return typedClassName(krn::typedHeader(krn::dataAt(ctx, depth))[0]);
    case KRNTagChar: return named("char");
    case KRNTagLogical: return named("logical");
    default: {
      const char *name = KRNGetBinaryTagName(ctx, static_cast<int32_t>(d[2]));
      return name ? named(name) : ClassName{nullptr, 0};
    }
    }
  }
  if (krn::isListFamily(d[0])) {
    switch (d[2]) {
    case KRNListPlain: return named("list");
    case KRNListStruct: return named("struct");
    case KRNListCell: return named("cell");
    case KRNListStructArray: return named("structarray");
    case KRNListFree: return {nullptr, 0};
    default: {
      int32_t len = 0;
      const char *chars = KRNNameAt(ctx, static_cast<int32_t>(d[2]), &len);
      return chars ? ClassName{chars, len} : ClassName{nullptr, 0};
    }
    }
  }
  return named("binary"); // void values and private markers
}

bool isObjectValue(KRNContext *ctx, int32_t depth) {
  const uint32_t *d = krn::descriptorAt(ctx, depth);
  return krn::isListFamily(d[0]) && krn::isObjectKind(d[2]);
}

// Inserts the object at parentDepth as the first element of the list-family value on the top,
// named by the parent's class id. The parent lies below, so moving the top value's data up
// leaves it in place.
int32_t embedParent(KRNContext *ctx, int32_t parentDepth) {
  uint32_t *s = krn::descriptorAt(ctx, 0);
  const uint32_t *parent = krn::descriptorAt(ctx, parentDepth);
  uint8_t *data = krn::dataAt(ctx, 0);
  if (KRNFindNamedElement(data, s[1], static_cast<int32_t>(parent[2])) >= 0) return KRNErrUndefinedField;
  const uint64_t grow = 2 + uint64_t{parent[1]};
  if (krn::dataExceeds(ctx, grow)) return KRNErrDataOverflow;
  std::memmove(data + 8 * grow, data, 8 * static_cast<size_t>(s[1]));
  KRNListElementHeader *h = krn::elementAt(data, 0);
  h->flags = parent[0];
  h->size = parent[1];
  h->aux = parent[2];
  h->nameId = static_cast<int32_t>(parent[2]);
  std::memcpy(data + 16, krn::dataAt(ctx, parentDepth), 8 * static_cast<size_t>(parent[1]));
  s[1] += static_cast<uint32_t>(grow);
  ctx->dataTop += static_cast<uint32_t>(grow);
  return KRNOk;
}

// class(s, name, parents...): s (deepest) becomes an object of class name with the parents
// embedded in argument order (each is put in front, the last first).
int32_t makeObject(KRNContext *ctx, int32_t nargin) {
  if (!krn::isListFamily(krn::flagsAt(ctx, nargin - 1))) return KRNErrWrongArgTypes;
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, nargin - 2, &text, &len);
  if (rc != KRNOk) return rc;
  if (len > 0) {
    int32_t id = 0;
    if ((rc = KRNAddName(ctx, reinterpret_cast<const char *>(text), len, KRNMaxIdentifierLength, &id)) != KRNOk)
      return rc;
    krn::descriptorAt(ctx, nargin - 1)[2] = static_cast<uint32_t>(id);
  }
  KRN_RollObjectsN(ctx, nargin, 1); // s to the top: the last parent right below it
  for (int32_t depth = 1; depth <= nargin - 2; ++depth) {
    if (!isObjectValue(ctx, depth)) return KRNErrNonObjectArg;
    if ((rc = embedParent(ctx, depth)) != KRNOk) return rc;
  }
  KRN_RemoveObjects(ctx, 1, nargin - 1);
  return KRNOk;
}

} // namespace

int32_t MS_Class(KRNContext *ctx, int32_t nargin) {
  if (nargin < 1) return KRNErrTooFewArgin;
  if (nargin > 1) return makeObject(ctx, nargin);
  const ClassName c = classOf(ctx, 0);
  // The name may lie in the value's own data (never for the names above); copy it first.
  char name[256];
  const int32_t len = c.chars ? std::min<int32_t>(c.len, sizeof name) : 3;
  std::memcpy(name, c.chars ? c.chars : "???", static_cast<size_t>(len));
  KRN_RemoveObjects(ctx, 0, 1);
  return KRN_PushString(ctx, len, reinterpret_cast<const uint8_t *>(name));
}

int32_t MS_IsObject(KRNContext *ctx) { return answer(ctx, isObjectValue(ctx, 0)); }

int32_t MS_IsA(KRNContext *ctx) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len);
  if (rc != KRNOk) return rc;
  bool truth = false;
  if (len > 0 && isObjectValue(ctx, 1)) {
    // The object itself or one of its embedded parents, searched depth first.
    const int32_t wanted = KRNFindName(ctx, reinterpret_cast<const char *>(text), len);
    int32_t offset = 0, size = 0;
    if (wanted != 0) {
      rc = KRNFindObjectParent(ctx, krn::dataAt(ctx, 1), krn::sizeAt(ctx, 1), krn::auxAt(ctx, 1),
                               static_cast<uint32_t>(wanted), &offset, &size);
      if (rc != KRNOk && rc != KRNErrUndefinedField) return rc;
      truth = rc == KRNOk;
    }
  } else if (len > 0) {
    const ClassName c = classOf(ctx, 1);
    truth = c.chars && c.len == len && std::memcmp(c.chars, text, static_cast<size_t>(len)) == 0;
  }
  KRN_RemoveObjects(ctx, 0, 2);
  return KRN_PushBoolean(ctx, truth ? 1 : 0);
}

int32_t MS_Methods(KRNContext *ctx, int32_t nargout) {
  uint8_t *text = nullptr;
  int32_t len = 0;
  int32_t rc = KRN_ConvertStringInPlace(ctx, 0, &text, &len);
  if (rc != KRNOk) return rc;
  // The name stays on the stack, below anything pushed, until the end.
  const int32_t id = len > 0 ? KRNFindName(ctx, reinterpret_cast<const char *>(text), len) : 0;
  int32_t count = 0;
  for (int32_t i = 0; id != 0 && i < ctx->functionCount; ++i) {
    const KRNFunctionRecord *r = KRNRecordAt(ctx, i);
    if (r->name >= 0 || r->owner != id) continue;
    if ((r->info & KRNRecordPrivateBit) && !ctx->ignorePrivate) continue;
    const char *chars = nullptr;
    int32_t n = 0;
    KRNGetFunctionName(ctx, i, &chars, &n);
    if (nargout == 1) {
      rc = KRN_PushString(ctx, n, reinterpret_cast<const uint8_t *>(chars));
    } else {
      rc = KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(chars), n);
      if (rc == KRNOk) rc = KRN_WriteEol(ctx, 1);
    }
    if (rc != KRNOk) return rc;
    ++count;
  }
  if (id == 0 && nargout != 1) {
    static const char kNoMethod[] = "No method for class ";
    rc = KRN_Write(ctx, 1, reinterpret_cast<const uint8_t *>(kNoMethod), sizeof kNoMethod - 1);
    if (rc == KRNOk) rc = KRN_Write(ctx, 1, text, len);
    if (rc == KRNOk) rc = KRN_WriteEol(ctx, 1);
    if (rc != KRNOk) return rc;
  }
  if (nargout == 1) {
    if ((rc = KRN_MakeList(ctx, count, false, nullptr, 0)) != KRNOk) return rc;
    KRN_RemoveObjects(ctx, 1, 1);
    return KRNOk;
  }
  KRN_RemoveObjects(ctx, 0, 1);
  return nargout < 0 ? KRN_PushVoid(ctx) : KRNOk;
}

int32_t MS_ischar(KRNContext *ctx) { return answer(ctx, binaryTagOnTop(ctx, KRNTagChar)); }

int32_t MS_islogical(KRNContext *ctx) { return answer(ctx, binaryTagOnTop(ctx, KRNTagLogical)); }

int32_t MS_isnumeric(KRNContext *ctx) {
  return answer(ctx, krn::isPlainDouble(krn::flagsAt(ctx, 0)) || binaryTagOnTop(ctx, KRNTagTypedArray));
}

int32_t MS_isfloat(KRNContext *ctx) {
  const bool plain = krn::isPlainDouble(krn::flagsAt(ctx, 0));
  return answer(ctx, plain || (binaryTagOnTop(ctx, KRNTagTypedArray) && isFloatCode(typedCodeOnTop(ctx))));
}

int32_t MS_isinteger(KRNContext *ctx) {
  return answer(ctx, KRN_GetIntArray(ctx, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == KRNOk);
}

int32_t MS_isscalar(KRNContext *ctx) {
  int32_t ndims = 0, rows = 0, cols = 0, numel = 0;
  const int32_t rc = numericShape(ctx, &ndims, &rows, &cols, &numel);
  return rc != KRNOk ? rc : answer(ctx, numel == 1);
}

int32_t MS_isvector(KRNContext *ctx) {
  int32_t ndims = 0, rows = 0, cols = 0, numel = 0;
  const int32_t rc = numericShape(ctx, &ndims, &rows, &cols, &numel);
  return rc != KRNOk ? rc : answer(ctx, ndims == 2 && (rows < 2 || cols < 2));
}

int32_t MS_abs(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    for (int32_t i = 0; i < p.n; ++i) p.re[i] = std::fabs(p.re[i]);
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) p.re[i] = KRNModulus(p.re[i], p.im[i]);
  return KRN_RealPart(ctx);
}

int32_t MS_angle(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    // A negative number and NaN lie at angle pi.
    for (int32_t i = 0; i < p.n; ++i) p.re[i] = p.re[i] >= 0 ? 0 : kPi;
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) p.re[i] = std::atan2(p.im[i], p.re[i]);
  return KRN_RealPart(ctx);
}

int32_t MS_sign(KRNContext *ctx) {
  Planes p;
  const int32_t rc = topDoublePlanes(ctx, &p);
  if (rc != KRNOk) return rc;
  if (!p.im) {
    for (int32_t i = 0; i < p.n; ++i) {
      const double x = p.re[i];
      p.re[i] = x > 0 ? 1 : (x < 0 ? -1 : 0);
    }
    return KRNOk;
  }
  for (int32_t i = 0; i < p.n; ++i) {
    const double x = p.re[i], y = p.im[i];
    if (x == 0 && y == 0) {
      p.re[i] = p.im[i] = 0;
      continue;
    }
    const double m = std::sqrt(x * x + y * y);
    p.re[i] = x / m;
    p.im[i] = y / m;
  }
  return KRNOk;
}
