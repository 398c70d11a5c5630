// The value display: the dispatcher MS_display that turns the value on the top of the stack
// into text on a stream, the named-result header MS_displaywithvarname, the display of numeric,
// char and logical arrays page by page, and the output buffer shared by all formatters.
//
// The scratch buffer is the whole free part of the data stack above its top, valid only during
// one call: nothing is pushed while a display runs. When that room is nearly gone (a value that
// fills the stack), a small buffer on the host's stack takes its place so that no number is cut. Output buffering of the stream is turned on
// at the start of a display and off again on every way out after that point, so that the host
// receives one value's text in one burst. On an abort (501) the text written so far stays on
// the stream and the value stays on the stack.
#include <cassert>
#include <cstring>

#include "builtins/builtins.h"
#include "builtins/display.h"
#include "runtime/context.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "runtime/kru.h"
#include "runtime/list_layout.h"
#include "runtime/streams.h"
#include "runtime/try_catch.h"

// ---- Output buffer --------------------------------------------------------------------------

void DisplayFlush(DisplayOut *out) {
  assert(out->pos >= 0 && (out->pos == 0 || out->pos <= out->size));
  if (out->pos > 0) KRN_Write(out->ctx, out->fd, out->buf, out->pos);
  out->pos = 0;
}

int32_t DisplayFlushAndPoll(DisplayOut *out) {
  DisplayFlush(out);
  return KRN_CheckAbort(out->ctx) ? KRNErrHalted : KRNOk;
}

int32_t DisplayFlushIfFull(DisplayOut *out) {
  if (out->pos < out->size - kDisplayFlushMargin) return KRNOk;
  return DisplayFlushAndPoll(out);
}

int32_t DisplayEndLine(DisplayOut *out) {
  DisplayFlush(out);
  KRN_WriteEol(out->ctx, out->fd);
  return KRN_CheckAbort(out->ctx) ? KRNErrHalted : KRNOk;
}

void DisplayAppend(DisplayOut *out, const char *text) {
  KRUAppendString(out->buf, &out->pos, text, out->size);
}

void DisplayWriteLine(DisplayOut *out, const char *text) {
  DisplayAppend(out, text);
  DisplayFlush(out);
  KRN_WriteEol(out->ctx, out->fd);
}

namespace {

// Scratch larger than this is not needed: a flush happens every buffer-full anyway, and the
// bound keeps every position sum far from 32-bit overflow.
constexpr uint32_t kMaxScratchBytes = 1u << 30;

// Bytes of the named-result header: a 32-byte name and " =".
constexpr int32_t kHeaderBufferBytes = 36;

// ---- Arrays of binary tags 3, 4 and 5 ----------------------------------------------------------

enum class ArrayClass { Double, Single, Integer, Char, Logical };

struct ArrayView {
  ArrayClass cls;
  int32_t ndims;
  const int32_t *dims; // inside the typed-array header on the stack
  int32_t elemSize;    // integer classes
  uint8_t isUnsigned;
  const void *re;      // elements (real plane)
  const void *im;      // imaginary plane or null
};

// Describes the typed array on the top of the stack; 43 becomes 44 so that the machine can
// look for a display method of the value.
int32_t describeArray(KRNContext *ctx, ArrayView *v) {
  const uint32_t tag = krn::auxAt(ctx, 0);
  int32_t numel = 0;
  double *dre = nullptr, *dim = nullptr;
  void *idata = nullptr;
  float *sre = nullptr, *sim = nullptr;
  *v = ArrayView{};
  int32_t rc = KRN_GetDoubleArray(ctx, 0, &v->ndims, nullptr, &numel, &dre, &dim);
  if (rc == KRNOk) {
    v->cls = ArrayClass::Double;
    v->re = dre;
    v->im = dim;
  } else {
    rc = KRN_GetIntArray(ctx, 0, &v->ndims, nullptr, &numel, &v->elemSize, &v->isUnsigned,
                         &idata);
    if (rc == KRNOk) {
      v->cls = tag == KRNTagChar      ? ArrayClass::Char
               : tag == KRNTagLogical ? ArrayClass::Logical
                                      : ArrayClass::Integer;
      v->re = idata;
    } else {
      rc = KRN_GetSingleArray(ctx, 0, &v->ndims, nullptr, &numel, &sre, &sim);
      if (rc != KRNOk) return rc == KRNErrWrongType ? KRNErrWrongArgTypes : rc;
      v->cls = ArrayClass::Single;
      v->re = sre;
      v->im = sim;
    }
  }
  v->dims = reinterpret_cast<const int32_t *>(krn::typedHeader(krn::dataAt(ctx, 0)) + 2);
  return KRNOk;
}

int32_t arrayTypeCode(const ArrayView &v) {
  switch (v.cls) {
  case ArrayClass::Double: return kArrayTypeDouble;
  case ArrayClass::Single: return kArrayTypeSingle;
  default: return v.elemSize;
  }
}

bool isOneByOne(const ArrayView &v) { return v.ndims == 2 && v.dims[0] == 1 && v.dims[1] == 1; }

bool needsHeader(const ArrayView &v) {
  if (v.ndims >= 3) return true;
  if (v.ndims != 2) return false;
  const bool numeric = v.cls == ArrayClass::Double || v.cls == ArrayClass::Single ||
                       v.cls == ArrayClass::Integer;
  const bool empty = v.dims[0] == 0 || v.dims[1] == 0;
  return (numeric && !isOneByOne(v)) || (v.cls == ArrayClass::Logical && empty);
}

// One two-dimensional page of rows x cols elements starting at element offset first.
int32_t displayPage(DisplayOut *out, const ArrayView &v, int32_t rows, int32_t cols,
                    size_t first) {
  const bool scalar = isOneByOne(v);
  switch (v.cls) {
  case ArrayClass::Double: {
    const double *re = static_cast<const double *>(v.re) + first;
    const double *im = v.im ? static_cast<const double *>(v.im) + first : nullptr;
    return DisplayMatrix(out->ctx, out->fd, rows, cols, re, im, out->size, out->buf);
  }
  case ArrayClass::Single: {
    const float *re = static_cast<const float *>(v.re) + first;
    const float *im = v.im ? static_cast<const float *>(v.im) + first : nullptr;
    return DisplaySingleMatrix(out->ctx, out->fd, rows, cols, re, im, scalar ? 1 : 0, 1,
                               out->size, out->buf);
  }
  case ArrayClass::Integer: {
    const uint8_t *data = static_cast<const uint8_t *>(v.re) + first * static_cast<size_t>(v.elemSize);
    const bool signOnly =
        static_cast<int64_t>(rows) * cols > 1 && out->ctx->dispFormat.letter == '+';
    return DisplayIntMatrix(out->ctx, out->fd, v.elemSize, v.isUnsigned, rows, cols, data,
                            scalar ? 1 : 0, 1, signOnly ? 1 : 0, out->size, out->buf);
  }
  case ArrayClass::Char:
    return DisplayCharPage(out, rows, cols, static_cast<const uint16_t *>(v.re) + first);
  case ArrayClass::Logical:
    return DisplayLogicalPage(out, rows, cols, static_cast<const uint8_t *>(v.re) + first);
  }
  return KRNOk;
}

// Writes "(:,:,k) =" and a line end before page k of a three-dimensional array.
void writePageHeading(DisplayOut *out, int32_t k) {
  KRN_Write(out->ctx, out->fd, reinterpret_cast<const uint8_t *>("(:,:,"), 5);
  KRN_WriteReal(out->ctx, out->fd, static_cast<double>(k));
  KRN_Write(out->ctx, out->fd, reinterpret_cast<const uint8_t *>(") ="), 3);
  KRN_WriteEol(out->ctx, out->fd);
}

int32_t displayArray(DisplayOut *out) {
  KRNContext *ctx = out->ctx;
  ArrayView v;
  if (int32_t rc = describeArray(ctx, &v)) return rc;
  if (needsHeader(v)) {
    AppendArrayType(out->buf, out->size, &out->pos, arrayTypeCode(v), v.isUnsigned,
                    v.cls == ArrayClass::Logical, v.cls == ArrayClass::Char, v.ndims, v.dims, -1);
    DisplayFlush(out);
    KRN_WriteEol(ctx, out->fd);
  }
  if (v.ndims >= 4 || v.ndims < 2) return KRNOk;
  const int32_t rows = v.dims[0], cols = v.dims[1];
  if (v.ndims == 2) return displayPage(out, v, rows, cols, 0);
  const size_t pageSize = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (int32_t k = 0; k < v.dims[2]; ++k) {
    if (k > 0 && ctx->dispFormat.loose) KRN_WriteEol(ctx, out->fd);
    writePageHeading(out, k + 1);
    if (int32_t rc = displayPage(out, v, rows, cols, pageSize * static_cast<size_t>(k))) return rc;
  }
  return KRNOk;
}

// ---- Dispatch ---------------------------------------------------------------------------------

// The text of the value on the top; 44 for a value without a text of its own.
int32_t displayValue(DisplayOut *out) {
  KRNContext *ctx = out->ctx;
  const uint32_t flags = krn::flagsAt(ctx, 0);
  if (krn::isListFamily(flags)) return DisplayListValue(out);
  if (krn::isBinary(flags)) {
    const uint32_t tag = krn::auxAt(ctx, 0);
    if (tag == KRNTagInlineFunction) {
      DisplayWriteLine(out, "<inline function>");
      return KRNOk;
    }
    if (tag == KRNTagFunctionRef) {
      DisplayAppendFunctionRef(out, krn::dataAt(ctx, 0), krn::sizeAt(ctx, 0));
      DisplayWriteLine(out, "");
      return KRNOk;
    }
    if (krn::isTypedTag(tag)) return displayArray(out);
    return KRNErrWrongArgTypes;
  }
  if (!krn::isPlainDouble(flags)) return KRNErrWrongArgTypes;
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int32_t rc = KRN_GetMatrix(ctx, 0, &rows, &cols, &re, &im)) return rc;
  return DisplayMatrix(ctx, out->fd, rows, cols, re, im, out->size, out->buf);
}

bool topIsObject(KRNContext *ctx) {
  return krn::isListFamily(krn::flagsAt(ctx, 0)) && krn::isObjectKind(krn::auxAt(ctx, 0));
}

} // namespace

int32_t MS_display(KRNContext *ctx, int32_t fd, int32_t pop) {
  if (ctx->descTop < 3) return KRNErrWrongType; // nothing to show
  if (krn::flagsAt(ctx, 0) & KRNFlagVoid) {
    if (pop) krn::popValue(ctx);
    return KRNOk;
  }
  const bool loose = ctx->dispFormat.loose != 0;
  KRN_IOControlBuffering(ctx, fd, 1);
  if (loose) KRN_WriteEol(ctx, fd);
  uint32_t nbytes = 0;
  void *scratch = nullptr;
  KRN_GetAllTemporaryStorage(ctx, &nbytes, &scratch);
  if (nbytes > kMaxScratchBytes) nbytes = kMaxScratchBytes;
  uint8_t fallback[kDisplayMinBuffer];
  DisplayOut out{ctx, fd, static_cast<uint8_t *>(scratch), static_cast<int32_t>(nbytes), 0,
                 static_cast<int32_t>(nbytes)};
  if (out.size < kDisplayMinBuffer) {
    out.buf = fallback;
    out.size = kDisplayMinBuffer;
  }
  if (int32_t rc = displayValue(&out)) {
    KRN_IOControlBuffering(ctx, fd, 0);
    return rc;
  }
  if (pop) krn::popValue(ctx);
  if (loose) KRN_WriteEol(ctx, fd);
  KRN_IOControlBuffering(ctx, fd, 0);
  return KRNOk;
}

int32_t KRN_WriteObject(KRNContext *ctx, int32_t fd) { return MS_display(ctx, fd, 1); }

int32_t MS_displaywithvarname(KRNContext *ctx, int32_t nameSlot, int32_t allowObject,
                              int32_t pop) {
  KRN_IOControlBuffering(ctx, KRNFdStdout, 1);
  uint8_t header[kHeaderBufferBytes];
  int32_t pos = 0;
  const char *name = KRNGetName(ctx, nameSlot);
  if (name && name[0]) {
    // A slot name is NUL-padded to KRNVarNameBytes; a full-length name has no NUL.
    const void *nul = std::memchr(name, 0, KRNVarNameBytes);
    const int32_t len = nul ? static_cast<int32_t>(static_cast<const char *>(nul) - name)
                            : KRNVarNameBytes;
    KRUAppendText(header, &pos, name, len, kHeaderBufferBytes);
    KRUAppendString(header, &pos, " =", kHeaderBufferBytes);
  } else {
    KRUAppendString(header, &pos, "??? =", kHeaderBufferBytes);
  }
  if (ctx->dispFormat.loose) KRN_WriteEol(ctx, KRNFdStdout);
  KRN_Write(ctx, KRNFdStdout, header, pos);
  KRN_WriteEol(ctx, KRNFdStdout);
  if (!allowObject && ctx->descTop >= 3 && topIsObject(ctx)) {
    KRN_IOControlBuffering(ctx, KRNFdStdout, 0);
    return KRNErrWrongArgTypes;
  }
  const int32_t rc = MS_display(ctx, KRNFdStdout, pop);
  KRN_IOControlBuffering(ctx, KRNFdStdout, 0);
  return rc;
}
