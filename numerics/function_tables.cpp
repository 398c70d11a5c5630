// Registration of the numerical library's extension tables, in one place so that a host adds
// the whole library with one call.
#include "numerics/numerics.h"

#include "numerics/calculus_functions.h"
#include "runtime/error_codes.h"
#include "runtime/value_stack.h"

int32_t NumRegisterFunctionTables(KRNContext *ctx) {
  const KRNXFnStruct *const tables[] = {
      NumLinearAlgebraFunctionTable(), NumCalculusFunctionTable(),   NumSpecialFunctionTable(),
      NumUtilityFunctionTable(),       NumQuaternionFunctionTable(), NumLTIFunctionTable(),
  };
  for (const KRNXFnStruct *table : tables) {
    const int32_t rc = KRN_AddExtensionFunctions(ctx, table, 1);
    if (rc != KRNOk) return rc;
  }
  krn::acceptBorrowed(ctx, XF_Fft); // fft(x) and ifft(x) read a variable's array where it lies
  return KRNOk;
}
