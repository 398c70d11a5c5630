// Test support of the array built-ins: pushers for numeric, char, logical, list, cell and
// struct values, and `describe`, which renders the top value as one line of text
// ("int8 1x2 [1 44]", "cell 1x3 {1 2 3}", "struct 1x2 (b c a) {...}") so that cases compare
// one string.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/array_support.h"
#include "builtins/builtins.h"
#include "runtime/lists.h"
#include "tests/runtime/engine_fixture.h"

namespace arraytest {

inline const uint8_t *bytes(const char *s) { return reinterpret_cast<const uint8_t *>(s); }

// A real double array of the given dims holding 1, 2, 3, ... in storage order (plus offset).
inline void pushCounting(KRNContext *ctx, std::vector<int32_t> dims, double offset = 0) {
  double *re = nullptr;
  ASSERT_EQ(KRN_PushDoubleArray(ctx, static_cast<uint32_t>(dims.size()), dims.data(), &re, nullptr), 0);
  int32_t n = 1;
  for (int32_t d : dims) n *= d;
  for (int32_t i = 0; i < n; ++i) re[i] = offset + i + 1;
}

inline void pushLogicalRow(KRNContext *ctx, std::initializer_list<uint8_t> values) {
  const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
  uint8_t *p = nullptr;
  ASSERT_EQ(KRN_PushLogicalArray(ctx, 2, dims, &p), 0);
  std::copy(values.begin(), values.end(), p);
}

inline void pushSingleRow(KRNContext *ctx, std::initializer_list<float> values) {
  const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
  float *p = nullptr;
  ASSERT_EQ(KRN_PushSingleArray(ctx, 2, dims, &p, nullptr), 0);
  std::copy(values.begin(), values.end(), p);
}

// A plain list of real scalars.
inline void pushList(KRNContext *ctx, std::initializer_list<double> values) {
  for (double v : values) ASSERT_EQ(KRN_PushReal(ctx, v), 0);
  ASSERT_EQ(KRN_MakeList(ctx, static_cast<int32_t>(values.size()), false, nullptr, 0), 0);
}

// A cell array of the given dims whose cells hold the values in storage order.
inline void pushCells(KRNContext *ctx, std::vector<int32_t> dims, std::initializer_list<double> values) {
  pushList(ctx, values);
  ASSERT_EQ(KRN_ReshapeCellArray(ctx, static_cast<int32_t>(dims.size()), dims.data()), 0);
}

inline std::string number(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

inline std::string dimsText(int32_t nd, const int32_t *dims) {
  std::string s;
  for (int32_t i = 0; i < nd; ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
  return s;
}

inline std::string className(const krnarray::NumericArray &a) {
  using krnarray::ArrayClass;
  if (a.klass == ArrayClass::Double) return "double";
  if (a.klass == ArrayClass::Single) return "single";
  if (a.tag == KRNTagChar) return "char";
  if (a.tag == KRNTagLogical) return "logical";
  return std::string(a.isUnsigned ? "uint" : "int") + std::to_string(8 * a.elsize);
}

inline double elementAsDouble(const krnarray::NumericArray &a, const uint8_t *plane, uint32_t i) {
  using krnarray::ArrayClass;
  if (a.klass == ArrayClass::Double) return reinterpret_cast<const double *>(plane)[i];
  if (a.klass == ArrayClass::Single) return reinterpret_cast<const float *>(plane)[i];
  const uint32_t code = a.elsize + (a.isUnsigned ? 128 : 0);
  return static_cast<double>(krnTestIntegerElement(plane, code, i));
}

std::string describe(KRNContext *ctx, int depth = 0);

// Elements of a list-family value as text, each described on its own.
inline std::string describeElements(KRNContext *ctx, int32_t count) {
  std::string s;
  for (int32_t k = 1; k <= count; ++k) {
    EXPECT_EQ(KRN_PushElFromList(ctx, 0, k), 0);
    s += (k > 1 ? " " : "") + describe(ctx, 0);
    KRN_RemoveObjects(ctx, 0, 1);
  }
  return s;
}

inline std::string fieldNames(KRNContext *ctx, int32_t first, int32_t count) {
  std::string s;
  for (int32_t k = first; k < first + count; ++k) {
    const uint8_t *name = nullptr;
    int32_t len = 0;
    EXPECT_EQ(KRN_GetFieldName(ctx, 0, k, &name, &len), 0);
    s += (k > first ? " " : "") + std::string(reinterpret_cast<const char *>(name), static_cast<size_t>(len));
  }
  return s;
}

// Numbers are written with %g; a scalar double is written alone ("5"); other arrays as
// "class dims [values]" with "re+imi" for complex elements; lists "list {...}", cells
// "cell dims {...}", structs "struct (fields) {values}", struct arrays
// "struct dims (fields) {struct struct ...}".
inline std::string describe(KRNContext *ctx, int depth) {
  const auto d = descriptor(ctx, depth);
  if (depth != 0) {
    EXPECT_EQ(KRN_PickObjects(ctx, depth, 1), 0);
    std::string s = describe(ctx, 0);
    KRN_RemoveObjects(ctx, 0, 1);
    return s;
  }
  krnarray::NumericArray a;
  if (krnarray::readNumericArray(ctx, 0, &a) == 0) {
    if (a.klass == krnarray::ArrayClass::Double && a.numel == 1 && !a.complex && d[0] == 0)
      return number(reinterpret_cast<const double *>(a.re)[0]);
    std::string s = className(a) + " " + dimsText(a.ndims, a.dims) + " [";
    for (uint32_t i = 0; i < a.numel; ++i) {
      s += (i ? " " : "") + number(elementAsDouble(a, a.re, i));
      if (a.complex) {
        const double im = elementAsDouble(a, a.im, i);
        s += (im < 0 ? "" : "+") + number(im) + "i";
      }
    }
    return s + "]";
  }
  if ((d[0] & KRNFlagList) == 0) return "other";
  int32_t nd = 0, numel = 0, nfields = 0;
  int32_t dims[16] = {};
  if (KRNGetCellArrayOrStruct(ctx, 0, '?', &nd, dims, &numel, &nfields, nullptr) != 0) return "other";
  switch (d[2]) {
  case KRNListPlain:
    return "list {" + describeElements(ctx, numel) + "}";
  case KRNListCell:
    return "cell " + dimsText(nd, dims) + " {" + describeElements(ctx, numel) + "}";
  case KRNListStruct: {
    std::string s = "struct (" + fieldNames(ctx, 1, nfields) + ") {";
    for (int32_t k = 1; k <= nfields; ++k) {
      const uint8_t *name = nullptr;
      int32_t len = 0;
      KRN_GetFieldName(ctx, 0, k, &name, &len);
      EXPECT_EQ(KRN_PushFieldFromStruct(ctx, 0, name, len), 0);
      s += (k > 1 ? " " : "") + describe(ctx, 0);
      KRN_RemoveObjects(ctx, 0, 1);
    }
    return s + "}";
  }
  default: {
    std::string s = "struct " + dimsText(nd, dims) + " (" +
                    (numel ? fieldNames(ctx, 2, nfields) : std::to_string(nfields)) + ") {";
    for (int32_t k = 1; k <= numel; ++k) {
      EXPECT_EQ(KRN_PushElFromList(ctx, 0, k), 0);
      std::string one = describe(ctx, 0);
      KRN_RemoveObjects(ctx, 0, 1);
      // Each struct repeats the field names; keep only its values.
      s += (k > 1 ? " " : "") + one.substr(one.find('{'));
    }
    return s + "}";
  }
  }
}

} // namespace arraytest
