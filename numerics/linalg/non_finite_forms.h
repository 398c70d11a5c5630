// What the eigenvalue and Hessenberg-Schur functions answer for a matrix with an Inf or NaN
// element: a matrix already in the form asked for is its own form (a triangular matrix's
// eigenvalues are its diagonal, an upper triangular matrix is its Schur form with U = I, an
// upper Hessenberg one its Hessenberg form with P = I); any other such matrix answers NaN in
// every element the form leaves free (its zeros below the form stay zero), never finite parts
// that an iteration made up from the Inf or NaN. Internal to numerics/linalg/.
#pragma once

#include <cstdint>

#include "numerics/stack_arguments.h"

namespace numlinalg {

// Whether every element of a (both planes) is finite.
bool allFinite(const numargs::Matrix &a);

// Whether every element (i, j) of the square a with i - j > below or j - i > above is zero in
// both planes (a NaN is not zero): below 0 and above n for upper triangular, below 1 for
// upper Hessenberg, below n and above 0 for lower triangular.
bool zeroOutsideBand(const numargs::Matrix &a, int32_t below, int32_t above);

// Sets the elements (i, j) of the n x n matrix (im may be null) with i - j <= below to NaN in
// both planes and the others to 0: below n - 1 for all of it.
void fillNaN(double *re, double *im, int32_t n, int32_t below);

// Sets the n x n matrix (im may be null) to the identity.
void setIdentity(double *re, double *im, int32_t n);

} // namespace numlinalg
