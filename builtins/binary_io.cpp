// Binary input and output: the precision table `precList`, `DecodePrecisionString`, and the
// bodies of fread / sread (`MS_fread`) and fwrite / swrite / bwrite (`MS_fwrite`).
//
// Element bytes are produced and consumed in the byte order of the precision, never the
// machine's: writers shift each element's bits out, readers swap bytes in place when the
// precision's order differs from the machine's. The bytes of fwrite go through scratch space
// above the data-stack top; fread reads straight into the data of its result, which lies on the
// top of the stack (for a read of everything, through the whole free data space after it).
// Arguments stay on the stack until a body has succeeded, so that a retried instruction finds
// them again. Nothing here keeps state.
#include "builtins/binary_io.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "runtime/error_codes.h"
#include "runtime/stream_access.h"
#include "runtime/streams.h"
#include "runtime/value_stack.h"

using namespace krn;

// ---- The precision table ------------------------------------------------------------------------

namespace {

struct BaseType {
  const char *name;
  uint32_t size;
  uint8_t isUnsigned, isChar, isFloat;
};

// The twelve element types; the table repeats them plain, with ";l" and with ";b".
constexpr BaseType kBaseTypes[12] = {
    {"int8", 1, 0, 0, 0},   {"int16", 2, 0, 0, 0},  {"int32", 4, 0, 0, 0},
    {"int64", 8, 0, 0, 0},  {"uint8", 1, 1, 0, 0},  {"uint16", 2, 1, 0, 0},
    {"uint32", 4, 1, 0, 0}, {"uint64", 8, 1, 0, 0}, {"char", 1, 0, 1, 0},
    {"uchar", 1, 1, 1, 0},  {"single", 4, 0, 0, 1}, {"double", 8, 0, 0, 1},
};

constexpr KRNPrecision makeRow(const BaseType &t, const char *suffix, bool big) {
  KRNPrecision p{};
  int32_t n = 0;
  for (const char *c = t.name; *c; ++c) p.name[n++] = *c;
  for (const char *c = suffix; *c; ++c) p.name[n++] = *c;
  p.size = t.size;
  p.isUnsigned = t.isUnsigned;
  p.bigEndian = big && t.size >= 2 ? 1 : 0; // one byte has no order
  p.isChar = t.isChar;
  p.isFloat = t.isFloat;
  return p;
}

struct PrecisionTable {
  KRNPrecision rows[KRNPrecisionCount + 1];
};

constexpr PrecisionTable makeTable() {
  PrecisionTable table{};
  for (int32_t i = 0; i < 12; ++i) {
    table.rows[i] = makeRow(kBaseTypes[i], "", false);
    table.rows[12 + i] = makeRow(kBaseTypes[i], ";l", false);
    table.rows[24 + i] = makeRow(kBaseTypes[i], ";b", true);
  }
  return table;
}

constexpr PrecisionTable kTable = makeTable();

} // namespace

const KRNPrecision precList[KRNPrecisionCount + 1] = {
#define ROW(i) kTable.rows[i]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),
    ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19),
    ROW(20), ROW(21), ROW(22), ROW(23), ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29),
    ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35), ROW(36),
#undef ROW
};
static_assert(kTable.rows[KRNPrecisionCount].name[0] == 0, "the table ends with an empty name");

int32_t DecodePrecisionString(KRNContext *ctx, uint32_t *size, uint8_t *isUnsigned,
                              uint8_t *bigEndian, uint8_t *isChar, uint8_t *isFloat,
                              uint8_t *keepType) {
  if (ctx->descTop < 3 || !KRN_IsCharArray(ctx, 0)) return KRNErrWrongType;
  int32_t len = 0;
  KRN_GetArraySize(ctx, 0, nullptr, nullptr, &len);
  if (len > KRNPrecisionMaxLength) return KRNErrObjectTooLarge;
  const uint16_t *units = reinterpret_cast<const uint16_t *>(typedElements(dataAt(ctx, 0)));
  int32_t start = 0;
  if (keepType) *keepType = 0;
  if (keepType && len > 0 && units[0] == '*') {
    *keepType = 1;
    start = 1;
  }
  for (const KRNPrecision *p = precList; p->name[0] != 0; ++p) {
    int32_t n = 0;
    while (start + n < len && p->name[n] != 0 && units[start + n] == static_cast<uint8_t>(p->name[n])) ++n;
    if (start + n != len || p->name[n] != 0) continue;
    *size = p->size;
    *isUnsigned = p->isUnsigned;
    *bigEndian = p->bigEndian;
    if (isChar) *isChar = p->isChar;
    *isFloat = p->isFloat;
    return KRNOk;
  }
  return KRNErrUnknownOption;
}

// ---- Element bytes ------------------------------------------------------------------------------

namespace {

struct ElementType {
  uint32_t size = 1;
  uint8_t isUnsigned = 1;
  uint8_t bigEndian = 0;
  uint8_t isChar = 0;
  uint8_t isFloat = 0;
  uint8_t keepType = 0;
};

constexpr bool kMachineBigEndian = std::endian::native == std::endian::big;

int32_t decodePrecisionArgument(KRNContext *ctx, ElementType *t) {
  return DecodePrecisionString(ctx, &t->size, &t->isUnsigned, &t->bigEndian, &t->isChar,
                               &t->isFloat, &t->keepType);
}

// The bits of element i of an array of element size `size`, in the machine's own order.
uint64_t elementBits(const uint8_t *p, uint32_t size, size_t i) {
  switch (size) {
  case 1: return p[i];
  case 2: { uint16_t v; std::memcpy(&v, p + 2 * i, 2); return v; }
  case 4: { uint32_t v; std::memcpy(&v, p + 4 * i, 4); return v; }
  default: { uint64_t v; std::memcpy(&v, p + 8 * i, 8); return v; }
  }
}

// Writes the low 8 x size bits, least significant byte first or (bigEndian) last.
void putBytes(uint8_t *dst, uint64_t bits, uint32_t size, bool bigEndian) {
  for (uint32_t k = 0; k < size; ++k) {
    const uint8_t b = static_cast<uint8_t>(bits >> (8 * k));
    dst[bigEndian ? size - 1 - k : k] = b;
  }
}

void swapElements(uint8_t *p, uint32_t size, size_t count) {
  if (size < 2) return;
  for (size_t i = 0; i < count; ++i, p += size)
    for (uint32_t a = 0, b = size - 1; a < b; ++a, --b) {
      const uint8_t t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
}

// A stream number argument: a real scalar truncated toward zero; 43 becomes 44.
int32_t streamArgument(KRNContext *ctx, int32_t depth, int32_t *fd) {
  double x = 0;
  const int32_t rc = KRN_GetReal(ctx, depth, &x);
  if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
  *fd = saturatingTruncToInt32(x);
  return checkStreamAccess(ctx, *fd);
}

// The data value at depth 0 converted to the element type in place: its elements, their count
// and their size in memory (the precision's size).
int32_t convertForWriting(KRNContext *ctx, const ElementType &t, const uint8_t **elements,
                          int32_t *numel) {
  int32_t rc = t.isFloat ? KRN_NumToFloat(ctx, 0, t.size == 4, nullptr)
                         : KRN_NumToInt(ctx, 0, static_cast<int32_t>(t.size), t.isUnsigned != 0,
                                        false);
  if (rc != KRNOk) return rc;
  if (t.isFloat && t.size == 4) {
    float *re = nullptr;
    rc = KRN_GetSingleArray(ctx, 0, nullptr, nullptr, numel, &re, nullptr);
    *elements = reinterpret_cast<const uint8_t *>(re);
  } else if (t.isFloat) {
    double *re = nullptr;
    rc = KRN_GetDoubleArray(ctx, 0, nullptr, nullptr, numel, &re, nullptr);
    *elements = reinterpret_cast<const uint8_t *>(re);
  } else {
    void *data = nullptr;
    rc = KRN_GetIntArray(ctx, 0, nullptr, nullptr, numel, nullptr, nullptr, &data);
    *elements = static_cast<const uint8_t *>(data);
  }
  return rc;
}

int32_t argumentCountError(int32_t nargin, int32_t least, int32_t most) {
  if (nargin < least) return KRNErrTooFewArgin;
  if (nargin > most) return KRNErrTooManyArgin;
  return KRNOk;
}

} // namespace

// ---- fwrite, swrite, bwrite ---------------------------------------------------------------------

int32_t MS_fwrite(KRNContext *ctx, int32_t mode, int32_t nargin) {
  if (mode != 'f' && mode != 's' && mode != 'b') return KRNErrIllegal;
  const int32_t least = mode == 'f' ? 2 : 1;
  int32_t rc = argumentCountError(nargin, least, least + 1);
  if (rc == KRNOk) rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != KRNOk) return rc;
  ElementType t;
  const bool hasPrecision = nargin == least + 1;
  if (hasPrecision && (rc = decodePrecisionArgument(ctx, &t)) != KRNOk) return rc;
  const int32_t dataDepth = hasPrecision ? 1 : 0;
  int32_t fd = 0;
  if (mode == 'f' && (rc = streamArgument(ctx, dataDepth + 1, &fd)) != KRNOk) return rc;

  // Work on a copy of the data, so that the arguments stay intact until the end.
  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  auto fail = [&](int32_t code) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    return code;
  };
  if ((rc = KRN_PickObjects(ctx, dataDepth, 1)) != KRNOk) return fail(rc);
  const uint8_t *elements = nullptr;
  int32_t numel = 0;
  if ((rc = convertForWriting(ctx, t, &elements, &numel)) != KRNOk) return fail(rc);
  const uint64_t nbytes = static_cast<uint64_t>(t.size) * static_cast<uint64_t>(numel);
  if (nbytes > INT32_MAX) return fail(KRNErrDataOverflow);
  const int32_t n = static_cast<int32_t>(nbytes);

  uint8_t *out = nullptr;
  if (mode == 's') {
    int32_t room = n;
    void *p = nullptr;
    if ((rc = KRN_BeginPushString(ctx, &room, &p)) != KRNOk) return fail(rc);
    out = static_cast<uint8_t *>(p);
  } else if (mode == 'b') {
    const int32_t dims[2] = {n > 0 ? 1 : 0, n};
    void *p = nullptr;
    if ((rc = KRN_PushIntArray(ctx, 2, dims, 1, true, &p)) != KRNOk) return fail(rc);
    out = static_cast<uint8_t *>(p);
  } else {
    uint32_t freeBytes = 0;
    void *p = nullptr;
    KRN_GetAllTemporaryStorage(ctx, &freeBytes, &p);
    if (static_cast<uint32_t>(n) > freeBytes) return fail(KRNErrDataOverflow);
    out = static_cast<uint8_t *>(p);
  }
  // The converted copy lies just below the new value (or the scratch): still in place.
  for (int32_t i = 0; i < numel; ++i)
    putBytes(out + static_cast<size_t>(i) * t.size, elementBits(elements, t.size, static_cast<size_t>(i)),
             t.size, t.bigEndian != 0);

  if (mode == 'f') {
    // A write that no stream took is an error, not a success with nothing written.
    if ((rc = KRN_Write(ctx, fd, out, n)) != KRNOk) return fail(rc);
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    KRN_RemoveObjects(ctx, 0, nargin);
    return KRN_PushReal(ctx, numel);
  }
  if (mode == 's' && (rc = KRN_EndPushString(ctx, n)) != KRNOk) return fail(rc);
  KRN_RemoveObjects(ctx, 1, nargin + 1); // the arguments and the converted copy
  return KRNOk;
}

// ---- fread, sread -------------------------------------------------------------------------------

namespace {

// The shape asked by the size argument.
struct ReadShape {
  int64_t rows = -1; // -1: as many as there are
  int64_t cols = 1;
  bool colsGiven = false;
};

int32_t countOf(double x, int64_t *n) {
  if (std::isnan(x)) return KRNErrBadSize;
  if (x <= 0) *n = 0;
  else if (x >= 2147483647.0) *n = INT32_MAX;
  else *n = static_cast<int64_t>(x);
  return KRNOk;
}

int32_t readSizeArgument(KRNContext *ctx, int32_t depth, ReadShape *shape) {
  double *re = nullptr;
  int32_t numel = 0;
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isPlainDouble(d[0])) return KRNErrBadSize;
  if (KRN_GetDoubleArray(ctx, depth, nullptr, nullptr, &numel, &re, nullptr) != KRNOk)
    return KRNErrBadSize;
  if (numel > 2) return KRNErrBadSize;
  if (numel == 0) return KRNOk;
  if (!std::isinf(re[0]) || re[0] < 0) {
    const int32_t rc = countOf(re[0], &shape->rows);
    if (rc != KRNOk) return rc;
  }
  if (numel == 2) {
    if (std::isinf(re[1]) && re[1] > 0) return KRNErrBadSize;
    const int32_t rc = countOf(re[1], &shape->cols);
    if (rc != KRNOk) return rc;
    shape->colsGiven = true;
  }
  return KRNOk;
}

// Pushes the result array of the element type, rows x cols; *elements points at its data.
int32_t pushResultArray(KRNContext *ctx, const ElementType &t, int64_t rows, int64_t cols,
                        uint8_t **elements) {
  if (rows * cols > INT32_MAX) return KRNErrDataOverflow;
  const int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
  int32_t rc = KRNOk;
  void *p = nullptr;
  if (t.isFloat && t.size == 8) {
    double *re = nullptr;
    rc = KRN_PushDoubleArray(ctx, 2, dims, &re, nullptr);
    p = re;
  } else if (t.isFloat) {
    float *re = nullptr;
    rc = KRN_PushSingleArray(ctx, 2, dims, &re, nullptr);
    p = re;
  } else {
    rc = KRN_PushIntArray(ctx, 2, dims, t.size, t.isUnsigned != 0, &p);
  }
  if (rc == KRNOk) *elements = static_cast<uint8_t *>(p);
  return rc;
}

// Reads the stream into the result array on the top; *rows receives the whole rows read.
int32_t readStream(KRNContext *ctx, int32_t fd, const ElementType &t, const ReadShape &shape,
                   uint8_t *elements, int64_t *rows) {
  const uint64_t rowBytes = static_cast<uint64_t>(shape.cols) * t.size;
  uint64_t want = static_cast<uint64_t>(shape.rows) * rowBytes;
  if (shape.rows < 0) {
    const uint8_t *end = reinterpret_cast<const uint8_t *>(ctx->dataBase + ctx->dataCapacity);
    want = static_cast<uint64_t>(end - elements);
  }
  if (want > INT32_MAX) want = INT32_MAX;
  KRN_IOControl(ctx, fd, KRNIOBinaryRead, 0, nullptr, nullptr); // the answer is ignored
  int32_t got = 0;
  int32_t rc = KRN_Read(ctx, fd, elements, static_cast<int32_t>(want), 0, &got);
  if (got < 0) got = 0;
  if (rc == KRNNoDataYet || (rc == KRNErrEof && got > 0)) rc = KRNOk;
  if (rc != KRNOk) return rc;
  if (shape.rows < 0 && static_cast<uint64_t>(got) >= want) return KRNErrDataOverflow;
  *rows = rowBytes == 0 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(got) / rowBytes);
  return KRNOk;
}

// The bytes of sread's source at depth: a string's characters narrowed to bytes, or the
// elements of an int8 or uint8 array.
int32_t sourceBytes(KRNContext *ctx, int32_t depth, const uint8_t **bytes, int32_t *count,
                    bool *wide) {
  const uint32_t *d = descriptorAt(ctx, depth);
  if (!isBinary(d[0]) || (d[2] != KRNTagChar && d[2] != KRNTagTypedArray)) return KRNErrWrongType;
  uint8_t *data = dataAt(ctx, depth);
  const uint32_t code = typedHeader(data)[0];
  *wide = d[2] == KRNTagChar;
  if (!*wide && code != KRNElInt8 && code != KRNElUInt8) return KRNErrWrongType;
  KRN_GetArraySize(ctx, depth, nullptr, nullptr, count);
  *bytes = typedElements(data);
  return KRNOk;
}

// Turns the kept-type result on the top into its final form: chars for a char precision (a
// 1 x n row when no column count was given).
int32_t finishKeptType(KRNContext *ctx, const ElementType &t, bool colsGiven) {
  if (!t.isChar) return KRNOk;
  const int32_t rc = KRN_NumToInt(ctx, 0, 2, true, false);
  if (rc != KRNOk) return rc;
  descriptorAt(ctx, 0)[2] = KRNTagChar;
  if (colsGiven) return KRNOk;
  uint32_t *h = typedHeader(dataAt(ctx, 0));
  const uint32_t n = h[2] * h[3];
  h[2] = n > 0 ? 1 : 0;
  h[3] = n;
  return KRNOk;
}

} // namespace

int32_t MS_fread(KRNContext *ctx, int32_t fromString, int32_t nargin, int32_t nargout) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc == KRNOk) rc = argumentCountError(nargin, 1, 3);
  if (rc != KRNOk) return rc;
  if (nargout > 2) return KRNErrTooManyArgout;
  if (nargout < 0) nargout = 1;

  ElementType t;
  t.size = 1;
  if (nargin == 3 && (rc = decodePrecisionArgument(ctx, &t)) != KRNOk) return rc;
  ReadShape shape;
  if (nargin >= 2 && (rc = readSizeArgument(ctx, nargin - 2, &shape)) != KRNOk) return rc;
  const int32_t sourceDepth = nargin - 1;
  int32_t fd = 0;
  const uint8_t *source = nullptr;
  int32_t sourceCount = 0;
  bool wide = false;
  if (!fromString) rc = streamArgument(ctx, sourceDepth, &fd);
  else rc = sourceBytes(ctx, sourceDepth, &source, &sourceCount, &wide);
  if (rc != KRNOk) return rc;

  const uint32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  auto fail = [&](int32_t code) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    return code;
  };
  int64_t rows = shape.rows;
  if (rows == 0 || shape.cols == 0) {
    rows = 0;
  } else if (fromString) {
    const int64_t available = sourceCount / (shape.cols * t.size);
    if (rows < 0 || rows > available) rows = available;
  }
  if (rows != 0) {
    uint8_t *elements = nullptr;
    if ((rc = pushResultArray(ctx, t, rows < 0 ? 1 : rows, shape.cols, &elements)) != KRNOk)
      return fail(rc);
    if (fromString) {
      const int64_t n = rows * shape.cols * t.size;
      // The pushes above moved nothing below them: the source is where it was.
      for (int64_t i = 0; i < n; ++i)
        elements[i] = wide ? static_cast<uint8_t>(reinterpret_cast<const uint16_t *>(source)[i])
                           : source[i];
    } else {
      if ((rc = readStream(ctx, fd, t, shape, elements, &rows)) != KRNOk) return fail(rc);
      popValue(ctx); // pushed again with the rows read; the bytes stay in place
      if (rows > 0 && (rc = pushResultArray(ctx, t, rows, shape.cols, &elements)) != KRNOk)
        return fail(rc);
    }
    if (t.bigEndian != kMachineBigEndian)
      swapElements(elements, t.size, static_cast<size_t>(rows * shape.cols));
  }
  if (rows == 0) {
    uint8_t *unused = nullptr;
    rc = t.keepType ? pushResultArray(ctx, t, 0, 0, &unused) : KRN_PushEmptyArray(ctx);
    if (rc == KRNOk && t.keepType) rc = finishKeptType(ctx, t, shape.colsGiven);
    if (rc != KRNOk) return fail(rc);
  } else {
    rc = t.keepType ? finishKeptType(ctx, t, shape.colsGiven) : KRN_NumToFloat(ctx, 0, false, nullptr);
    if (rc != KRNOk) return fail(rc);
  }
  if (nargout == 2) {
    if ((rc = KRN_PushReal(ctx, static_cast<double>(rows * shape.cols))) != KRNOk) return fail(rc);
    KRN_SwapObjects(ctx, 2);
  }
  const int32_t results = nargout == 0 ? 0 : nargout;
  if (results == 0) popValue(ctx);
  KRN_RemoveObjects(ctx, results, nargin);
  return KRNOk;
}
