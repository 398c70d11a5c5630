// The front end of the frequency, step, impulse and root-locus commands: it tells a transfer
// function (numerator and denominator rows) from a state-space model (A, B, C, D) by the kinds
// of the arguments after them, takes the optional sampling period, frequency vector, options
// structure, style string and id, checks the model, writes one system record per
// transfer-function row (or one for the state-space model) and hands each model to the
// command's curve generator.
//
// The style string stays on the stack until the end: its bytes, converted in place, are read
// for every row, after generators have pushed and popped option values above it. Without a
// subplot the generators work in a scratch stream in the free data space (outputs only).
#include "graphics/control/control_plots.h"

using namespace plotcmd;
using namespace ctlplot;

namespace {

// What the arguments hold and where each optional one lies (depths below the top).
struct CommandArgs {
  bool stateSpace = false;
  bool hasW = false, hasOptions = false, hasStyle = false;
  double id = -1;
  Style style;
  const double *w = nullptr;
  int32_t nw = 0;
  double Ts = 1;
  int32_t optDepth = -1;
};

// Which arguments were given: recognition of the model, then w, options, style and id in turn.
int32_t recognise(KRNContext *ctx, int32_t *nargin, int32_t kindTF, int32_t kindSS, bool takesTs, bool takesW,
                  bool takesOptions, CommandArgs *a) {
  const int32_t T = takesTs ? 3 : 2, S = takesTs ? 5 : 4;
  const auto depthOf = [&](int32_t arg) { return *nargin - arg; }; // arg counts from 1
  a->stateSpace = *nargin >= S && !isTextOrStruct(ctx, depthOf(T + 1)) && !isTextOrStruct(ctx, depthOf(T + 2));
  int32_t k = a->stateSpace ? S : T;
  if (takesW && k < *nargin && !isTextOrStruct(ctx, depthOf(k + 1))) {
    a->hasW = true;
    ++k;
  }
  if (k < *nargin && isStruct(ctx, depthOf(k + 1))) {
    if (!takesOptions) return KRNErrBadArg;
    a->hasOptions = true;
    ++k;
  }
  if (k < *nargin && KRN_IsCharArray(ctx, depthOf(k + 1))) {
    a->hasStyle = true;
    ++k;
  }
  if (k < *nargin) {
    const int32_t rc = KRN_PopReal(ctx, &a->id);
    if (rc != 0) return rc;
    --*nargin;
  }
  if (k != *nargin || (a->stateSpace ? kindSS : kindTF) < 0) return KRNErrBadArg;
  return 0;
}

// The optional arguments above the model: style at depth 0, then options, w and Ts.
int32_t readOptionalArgs(KRNContext *ctx, bool takesTs, CommandArgs *a) {
  int32_t depth = 0, rc = 0;
  if (a->hasStyle) {
    if ((rc = styleAt(ctx, 0, &a->style)) != 0) return rc;
    ++depth;
  }
  if (a->hasOptions) a->optDepth = depth++;
  if (a->hasW) {
    int32_t ndims = 0, dims[16];
    double *re = nullptr;
    if ((rc = KRN_GetDoubleArray(ctx, depth++, &ndims, dims, &a->nw, &re, nullptr)) != 0) return rc;
    a->w = re;
  }
  if (takesTs) {
    if ((rc = KRN_GetReal(ctx, depth, &a->Ts)) != 0) return rc;
    if ((rc = checkSamplingPeriod(a->Ts)) != 0) return rc;
  }
  return 0;
}

// The model's share of a system record: [Ts], then the payload the model form lays out.
int32_t stateSpacePayload(bool takesTs, bool singleInput, const LTIModel &m) {
  return (takesTs ? 1 : 0) + 2 + (singleInput ? 0 : 1) + m.n * m.n + m.n * m.m + m.p * m.n + m.p * m.m;
}

void copyInto(double **at, const double *src, int64_t n) {
  for (int64_t i = 0; i < n; ++i) (*at)[i] = src[i];
  *at += n;
}

// Reads and checks A, B, C, D (arguments 1 to 4).
int32_t readStateSpace(KRNContext *ctx, int32_t nargin, bool singleInput, int32_t properness, LTIModel *model) {
  Matrix A, B, C, D;
  int32_t rc = 0;
  if ((rc = matrixAt(ctx, nargin - 4, &D)) != 0 || (rc = matrixAt(ctx, nargin - 3, &C)) != 0 ||
      (rc = matrixAt(ctx, nargin - 2, &B)) != 0 || (rc = matrixAt(ctx, nargin - 1, &A)) != 0)
    return rc;
  const int32_t p = D.rows, m = D.cols, n = C.cols;
  if (singleInput && m != 1) return KRNErrIncompatibleSize;
  if (C.rows != p && n != 0) return KRNErrIncompatibleSize;
  // With states, B has a column per input; without, it may be empty.
  if (B.rows != n || (B.cols != m && !(n == 0 && B.cols == 0))) return KRNErrIncompatibleSize;
  if (A.rows != n || A.cols != n) return KRNErrIncompatibleSize;
  if (properness == 2)
    for (int64_t i = 0; i < D.numel(); ++i)
      if (D.re[i] != 0) return KRNErrBadArg;
  *model = LTIModel{};
  model->kind = LTIStateSpace;
  model->A = const_cast<double *>(A.re);
  model->B = const_cast<double *>(B.re);
  model->C = const_cast<double *>(C.re);
  model->D = const_cast<double *>(D.re);
  model->n = n;
  model->m = m;
  model->p = p;
  return 0;
}

} // namespace

int32_t ZRXF_FetchTFOrSS(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                         int32_t capacity, int32_t *fill, int32_t kindTF, int32_t kindSS, ZRResponseGenerator generator,
                         uint8_t properness, uint8_t singleInput, uint8_t discrete, uint8_t takesTs, uint8_t takesW,
                         uint8_t takesOptions) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  if ((scale == nullptr || mem == nullptr || fill == nullptr) && nargout < 1) return KRNErrBadContext;
  CommandArgs a;
  if ((rc = recognise(ctx, &nargin, kindTF, kindSS, takesTs, takesW, takesOptions, &a)) != 0) return rc;
  if ((rc = readOptionalArgs(ctx, takesTs, &a)) != 0) return rc;
  const bool recording = nargout < 1;
  ScratchStream scratch;
  bool generated = false;

  if (a.stateSpace) {
    LTIModel model;
    if ((rc = readStateSpace(ctx, nargin, singleInput, properness, &model)) != 0) return rc;
    ZRDrawAttr *table = nullptr;
    const int32_t entries = singleInput ? model.p : model.m;
    if ((rc = styleTable(ctx, a.style, entries, &table)) != 0) return rc;
    useScratchStreamIfNone(ctx, entries > 0 ? entries : 1, &scratch, &mem, &capacity, &fill, &scale);
    if (recording) {
      const int32_t payload = stateSpacePayload(takesTs, singleInput, model);
      if ((rc = checkRoom(ZRRecData + int64_t{payload}, capacity, fill)) != 0) return rc;
      if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
      const ZRDrawAttr recordAttr{ZRStyleDefault, 0, 0, 0};
      double *d = appendRecord(mem, fill, kindSS, a.id, 1, recordAttr, payload);
      if (takesTs) *d++ = a.Ts;
      *d++ = model.n;
      *d++ = model.p;
      if (!singleInput) *d++ = model.m;
      copyInto(&d, model.A, int64_t{model.n} * model.n);
      copyInto(&d, model.B, int64_t{model.n} * model.m);
      copyInto(&d, model.C, int64_t{model.p} * model.n);
      copyInto(&d, model.D, int64_t{model.p} * model.m);
    }
    if (generator) {
      rc = generator(ctx, nargout, mem, capacity, fill, &model, discrete, a.Ts, a.optDepth, a.w, a.nw, table, a.id, 1,
                     scale);
      if (rc != 0) return rc;
      generated = true;
    }
  } else {
    Matrix num, den;
    if ((rc = matrixAt(ctx, nargin - 2, &den)) != 0 || (rc = matrixAt(ctx, nargin - 1, &num)) != 0) return rc;
    if (num.rows != den.rows) return KRNErrIncompatibleSize;
    if (num.rows > 1 && nargout > 0) return KRNErrBadSize;
    const int32_t rows = num.rows, degNum = num.cols - 1, degDen = den.cols - 1;
    const bool empty = rows == 0 || degNum < 0 || degDen < 0;
    if (!empty)
      for (int32_t r = 0; r < rows; ++r) {
        LTIModel model;
        if ((rc = stripTransferFunction(num.re + int64_t{r} * num.cols, degNum, den.re + int64_t{r} * den.cols,
                                        degDen, properness, &model)) != 0)
          return rc;
      }
    useScratchStreamIfNone(ctx, 0, &scratch, &mem, &capacity, &fill, &scale);
    if (recording && (rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
    for (int32_t r = 0; !empty && r < rows; ++r) {
      LTIModel model;
      stripTransferFunction(num.re + int64_t{r} * num.cols, degNum, den.re + int64_t{r} * den.cols, degDen, 0, &model);
      ZRDrawAttr attr;
      if ((rc = decode(a.style, r, ZRStyleDefault, &attr)) != 0) return rc;
      if (recording) {
        const int32_t payload = (takesTs ? 1 : 0) + 2 + model.degNum + 1 + model.degDen + 1;
        if ((rc = checkRoom(ZRRecData + int64_t{payload}, capacity, fill)) != 0) return rc;
        double *d = appendRecord(mem, fill, kindTF, a.id, r + 1, attr, payload);
        if (takesTs) *d++ = a.Ts;
        *d++ = model.degNum;
        *d++ = model.degDen;
        copyInto(&d, model.num, model.degNum + 1);
        copyInto(&d, model.den, model.degDen + 1);
      }
      if (generator) {
        rc = generator(ctx, nargout, mem, capacity, fill, &model, discrete, a.Ts, a.optDepth, a.w, a.nw, &attr, a.id,
                       r + 1, scale);
        if (rc != 0) return rc;
        generated = true;
      }
    }
  }

  if (!generated && nargout > 0 && (rc = pushEmpty(ctx, nargout)) != 0) return rc;
  KRN_RemoveObjects(ctx, nargout > 0 ? nargout : 0, nargin);
  return nargout < 0 ? KRN_PushVoid(ctx) : 0;
}
