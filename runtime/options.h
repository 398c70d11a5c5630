// Option structures: the settings of a family of functions (threads, dialogs, ODE solvers,
// optimisation, response plots, fonts) held in an ordinary struct value whose field names are
// option names, built and updated by a companion xxxset function and read back field by field
// with the family's defaults.
//
// Each family declares a static table of `KRNOptDescr` records ended by a record of type 13.
// The functions here are generic over such tables.
#pragma once

#include "runtime/krn.h"

enum KRNOptType : int32_t {
  KRNOptReal = 0,        // real scalar: data[0]
  KRNOptVector2 = 1,     // real row vectors of 2, 3, 4 elements: data[0] .. data[type]
  KRNOptVector3 = 2,
  KRNOptVector4 = 3,
  KRNOptBoolean = 4,     // logical scalar: data[0] != 0
  KRNOptAny = 5,         // any value; default []
  KRNOptList = 6,        // any value; default an empty list
  KRNOptString0 = 7,     // strings of 0 to 4 characters, one per double: data[0] .. data[type - 8]
  KRNOptString1 = 8,
  KRNOptString2 = 9,
  KRNOptString3 = 10,
  KRNOptString4 = 11,
  KRNOptText = 12,       // string of any length: the text that `text` designates (null: empty)
  KRNOptEnd = 13,        // end of table
};

// One option descriptor: 56 bytes with 8-byte pointers (the default data holds four f64, or a
// text pointer for type 12).
struct KRNOptDescr {
  char name[16]; // NUL-padded; compared exactly
  int32_t type;  // KRNOptType
  uint8_t hidden; // nonzero: not in the default structure (still settable and readable)
  uint8_t unused[3];
  union {
    double data[4];
    const char *text;
  };
};
static_assert(sizeof(KRNOptDescr) == 56, "option descriptor record is 56 bytes");

// Index of the record named name (len < 0: NUL-terminated), -1 when there is none.
int32_t FindOptDescr(const KRNOptDescr *table, const char *name, int32_t len);

// Body of an xxxset function: nargin arguments (an optional options struct first when nargin is
// odd, then name/value pairs) are replaced by one options struct. 0, 43, 108, 3 or an error of
// the name table or the value API.
int32_t KRNStructOptions(KRNContext *ctx, int32_t nargin, const KRNOptDescr *table);
// Pushes the value of option name from the options struct at argDepth, or its default. 0, 39
// (name not in the table), 43 (the argument is neither [] nor a struct), 1 or 3.
int32_t KRNPickStructOpt(KRNContext *ctx, int32_t argDepth, const char *name,
                         const KRNOptDescr *table);
// Pops the top value as a real scalar; an empty value gives dflt. 0, 21 (more than one
// element), 43.
int32_t KRNPopRealOpt(KRNContext *ctx, double dflt, double *x);
// Reads option name as a real; options of type 0 and 4 take the table's default instead of dflt.
int32_t KRNGetRealOpt(KRNContext *ctx, int32_t argDepth, const char *name, const KRNOptDescr *table,
                      double dflt, double *x);
int32_t KRNGetBooleanOpt(KRNContext *ctx, int32_t argDepth, const char *name,
                         const KRNOptDescr *table, uint8_t dflt, uint8_t *flag);
