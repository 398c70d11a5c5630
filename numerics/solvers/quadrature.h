// The rule of the adaptive quadrature `quad` (internal to numerics/): the 15-point Kronrod
// extension of the 7-point Gauss-Legendre rule on [-1, 1]. Node 0 and the nodes +-node[j]
// (j = 1 .. 7) carry the Kronrod weight kronrod[j]; the Gauss rule uses the even j (its weight
// gauss[j], zero at the odd j, whose nodes only the Kronrod rule has). The Kronrod rule
// integrates polynomials up to degree 23 exactly, the Gauss rule up to degree 13.
#pragma once

struct GaussKronrodNode {
  double node;
  double kronrod;
  double gauss;
};

extern const GaussKronrodNode gaussKronrod15[8];
