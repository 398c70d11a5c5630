// What the control-design commands share (internal to graphics/control/): the options of the
// response commands, argument tests, transfer-function rows, the scratch taken from the top of
// plot memory, the pushing of response matrices and the widening of limits by finite points.
//
// Scratch lives in the plot stream behind the records being written, or at the top of the
// stream's capacity; nothing that is not committed through *fill survives a call.
#pragma once

#include <cstdint>

#include "graphics/plot_command_support.h"
#include "numerics/numerics.h"
#include "runtime/options.h"
#include "runtime/try_catch.h"

namespace ctlplot {

// `responseOptTable`: "Delay", "NegFreq", then the hidden "Range" and "tOnly".
extern const KRNOptDescr responseOptTable[];

// Reads the options structure at optDepth (-1: none, every output neutral). Any output may be
// null; range is two values ([0, 0] when not given). A nonzero delay of a discrete response is
// ignored with a warning on stream 2. 0, 21 for a Range of neither 0 nor 2 elements, or the
// option functions' errors.
int32_t GetOptions(KRNContext *ctx, int32_t optDepth, int32_t discrete, double *delay, uint8_t *negFreq,
                   uint8_t *tOnly, double *range);

// The argument at depth is a char array or a structure.
bool isTextOrStruct(KRNContext *ctx, int32_t depth);
bool isStruct(KRNContext *ctx, int32_t depth);

// A sampling period: a positive finite number, else 103 ("Argument out of range").
int32_t checkSamplingPeriod(double Ts);
// 0 when both ends of a Range option are finite, else 107: a sweep or a time grid cannot reach
// an infinite end (Nyquist and Nichols map infinite frequencies to the circle's end themselves).
int32_t checkFiniteRange(const double range[2]);
// Whole numbers of sampling periods from a ratio of times computed in doubles: a ratio within
// 1e-9 of its size of a whole number counts as that number (0.3/0.1 is 2.9999999999999996 and
// 14.95/0.05 is 299.00000000000006), so that a time on a sample adds or loses none.
double ceilPeriods(double ratio);
double floorPeriods(double ratio);

// The kept part of a polynomial of deg + 1 coefficients after its leading zeros (at most deg of
// them, so that a polynomial of zeros keeps one coefficient).
int32_t leadingZeros(const double *p, int32_t deg);

// One transfer function: numerator and denominator with their leading zeros removed. 20 when
// the denominator is zero or the function is improper (properness 1) or not strictly proper (2).
int32_t stripTransferFunction(const double *num, int32_t degNum, const double *den, int32_t degDen,
                              int32_t properness, LTIModel *model);

// Scratch taken downward from the top of the stream (capacity) while it stays above the records
// being written (floor): each take moves the top down; null when it would pass the floor.
struct TopScratch {
  double *mem;
  int64_t top;
  int64_t floor;
  double *take(int64_t n) {
    if (n < 0 || top - n < floor) return nullptr;
    top -= n;
    return mem + top;
  }
};

// The plot stream of a command that runs without a subplot: the upper half of the free data
// space less its last `reserved` units (where a style table taken with KRN_GetTemporaryStorage
// lies), so that the response matrices pushed from its records never overlap them.
struct ScratchStream {
  double *mem = nullptr;
  int32_t capacity = 0;
  int32_t fill = 0;
};
void scratchStream(KRNContext *ctx, int64_t reserved, ScratchStream *s);
// Without a stream (mem null: no subplot, outputs only), switches the command to the scratch
// stream s and forgets the scale.
void useScratchStreamIfNone(KRNContext *ctx, int64_t reserved, ScratchStream *s, double **mem, int32_t *capacity,
                            int32_t **fill, ZRScale **scale);

// Pops the last argument as an id that must be one element (107 otherwise).
int32_t popSingleId(KRNContext *ctx, double *id);

// y[0 .. k1] <- the unit-step response of num/den (den[0] != 0, degNum <= degDen) from rest.
void stepRecursion(const double *num, int32_t degNum, const double *den, int32_t degDen, int32_t k1, double *y);

// Pushes a rows x cols matrix whose column c is the rows values from first + c * stride.
int32_t pushColumns(KRNContext *ctx, int32_t rows, int32_t cols, const double *first, int64_t stride);
// Pushes nargout empty matrices (for a command that computed nothing).
int32_t pushEmpty(KRNContext *ctx, int32_t nargout);

// Widens the automatic limits by the points whose coordinates are both finite.
void expandFinite(ZRScale *scale, const double *x, const double *y, int32_t n);

// A table of count attributes in temporary storage, entry i decoded from style element i with
// the default colour; 10001 when it does not fit, 108 for a malformed style.
int32_t styleTable(KRNContext *ctx, const plotcmd::Style &style, int32_t count, ZRDrawAttr **table);

// Root locus of den + k num (k from 0 to infinity), A and B its polynomials, highest power first.
// The n + m coefficients of A'B - AB' (degree n + m - 1, B of degree m aligned on the constant
// term): its roots are where the gain -A/B is stationary, the points where branches meet.
void stationaryPolynomial(const double *A, int32_t n, const double *B, int32_t m, double *D);
// p of degree d at the complex point x + iy (Horner's rule).
void evaluatePolynomial(const double *p, int32_t d, double x, double y, double *re, double *im);
// The gain -A/B at x + iy when it is real (to 1e-6 of its size) and positive: the point lies on
// the locus; NaN otherwise.
double locusGain(const double *A, int32_t n, const double *B, int32_t m, double x, double y);
// The roots of p (degree d; leading coefficients negligible beside the largest, 2^-104 of it,
// dropped with their roots at infinity) into re, im: from the companion matrix when room (at
// work) holds it, else by the Laguerre search, which may overwrite p. The roots found, or -1
// when the search failed.
int32_t polynomialRoots(double *p, int32_t d, double *re, double *im, double *work, int64_t room);
// The largest multiplicity of a root told from the noise of rounding.
constexpr int32_t kMostMultiple = 16;
// Roots that are one multiple root, at their mean: a root of multiplicity q is found only to
// about eps^(1/q) of the roots' size, so a group of q roots (q at most kMostMultiple) chained
// within eps^(1/q) size of each other, no farther than that from their mean and about as far
// from it each, is taken for one; so are roots closer than pixel (0: none), which no picture
// tells apart. (The roots of a polynomial of high degree, near a circle, chain into one group
// that is no multiple root.) Root i at re[i stride], im[i stride]; group: k integers of scratch.
void gatherMultipleRoots(double *re, double *im, int64_t stride, int32_t k, double size, double pixel,
                         int32_t *group);
// The automatic view of the locus of den (degree n) and num (degree m) into view (xmin, xmax,
// ymin, ymax): its poles and zeros, the points where branches meet and those where they cross
// the imaginary axis, with a margin. scratch: room slots, at least 8 (n + m) + 8. False when
// there is no such point or too little room.
bool rootLocusView(const double *den, int32_t n, const double *num, int32_t m, double *scratch, int64_t room,
                   double view[4]);

// Long loops poll for a cancel every this many steps.
constexpr int32_t kAbortPollSteps = 4096;

// Responses longer than this many samples are refused (109).
constexpr double kMaxSamples = 1000000;

} // namespace ctlplot
