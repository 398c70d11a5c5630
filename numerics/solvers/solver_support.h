// Helpers shared by the functions that call user code through the re-entry protocol (internal
// to numerics/solvers/): their state vectors on the value stack, the call of the user function, the
// reading of its result, optional numeric arguments and trace lines.
//
// A solver keeps a real row vector of state (and sometimes working arrays) above its arguments.
// Its address is fetched again on every entry: nothing of it is kept across a call.
#pragma once

#include <cstdint>

#include "runtime/krn.h"

namespace numsolver {

// Pushes a 1 x n real state vector of zeros; *state receives its elements.
int32_t pushState(KRNContext *ctx, int32_t n, double **state);
// The elements of the real state vector at depth (1 x n expected); null when it is not one.
double *stateAt(KRNContext *ctx, int32_t depth, int32_t n);

// On re-entry with nargin = -(nres + 1): checks that the user function gave one result (126
// when it gave none, so that nothing below is taken for it; extra results are dropped).
int32_t oneResult(KRNContext *ctx, int32_t nargin);

// Calls the function value at funDepth with the nargs values on top as its arguments and one
// output; the solver returns this result at once.
int32_t callUser(KRNContext *ctx, int32_t funDepth, int32_t nargs);

// The value of a number as a step code or count stored in a state vector.
inline int32_t code(double x) { return static_cast<int32_t>(x); }

// True for NaN and for magnitudes beyond the largest double.
bool notFinite(double v);

// Trace output on stream 2: texts, numbers in the display format, line ends.
void trace(KRNContext *ctx, const char *text);
void traceReal(KRNContext *ctx, double x);
void traceEol(KRNContext *ctx);

// The fields of the optimisation options (optimOptTable) as a solver holds them.
struct OptimOptions {
  double tolX;
  double maxIter;
  double maxFunEvals;
  double display;
};

// Reads "TolX", "MaxIter", "MaxFunEvals" and "Display", in this order, from the options
// argument at depth; a missing or empty field keeps the value *o holds.
int32_t readOptimOptions(KRNContext *ctx, int32_t depth, OptimOptions *o);

// A solver of one real variable called as (fun, x0, options, p1, ..., pk): the size of its state
// vector, where its option elements begin (TolX, MaxIter, MaxFunEvals and Display in this
// order) and its defaults. Element 0 of the state is its step, element 1 the first nargin.
struct ScalarSearch {
  int32_t stateSize;
  int32_t optionsAt;
  double tolXMin;      // the default TolX, also the smallest accepted
  double maxIter;      // the defaults of the limits
  double maxFunEvals;
};

// The first call: pushes the state vector with nargin, reads the options (when nargin > 2) into
// it with Display made 0 or 1 and a smaller or NaN TolX raised to tolXMin, and reads x0 at depth
// nargin - 1: one element or two (21 otherwise), lower <= upper (107 otherwise); one element or
// two equal ones give lower = upper. *state is valid until the next push.
int32_t startScalarSearch(KRNContext *ctx, int32_t nargin, const ScalarSearch &search,
                          double **state, double *lower, double *upper);

// A re-entry: takes the one result of fun into *v (a real scalar) and finds the state vector
// on top (KRNErrIllegal when it is not there).
int32_t resumeScalarSearch(KRNContext *ctx, int32_t nargin, const ScalarSearch &search, double *v,
                           double **state);

// Calls fun at x as fun(x, p1, ..., pk) for the first nargin of such a solver.
int32_t callScalarFunction(KRNContext *ctx, int32_t nargin, double x);

} // namespace numsolver

// Reads an optional numeric scalar argument at depth: a 1 x 1 double gives its real value, an
// empty one dflt, another size 21; a typed integer array of one element its value, of none
// dflt, of more 21; other values the error of KRN_GetIntArray.
int32_t GetRealOpt(KRNContext *ctx, int32_t depth, double dflt, double *out);
