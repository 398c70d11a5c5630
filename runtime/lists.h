// Lists, cell arrays, structs, struct arrays and objects on the value stack.
//
// All five share one layout: a list-family value (flag 0x04) whose data is a run of elements,
// each a 16-byte `KRNListElementHeader` {flags, size, aux, name id} followed by the element's
// own data units. Cell and struct arrays begin with a hidden, unnamed dims element (an int32
// row holding the dims, and for a struct array the field count after them). These functions
// build such values from values on the stack, take them apart, reshape them and read their
// elements and field names. Like the rest of the value API they take the context first, name
// values by depth (0 = top) and return engine status codes; addresses they hand back are valid
// only until data on the stack moves.
#pragma once

#include "runtime/krn.h"

// Largest number of dims a cell or struct array may carry (the index limit of the language).
constexpr int32_t KRNMaxCellDims = 16;

// Kind tests: 1 true, 0 false; they never fail.
int32_t KRN_IsListOrCellArray(KRNContext *ctx, int32_t index);
int32_t KRN_IsStruct(KRNContext *ctx, int32_t index);
int32_t KRN_IsObject(KRNContext *ctx, int32_t index);

// Readers.
int32_t KRN_GetList(KRNContext *ctx, int32_t index, int32_t *count, void **first);
int32_t KRNGetCellArrayOrStructFromData(const uint32_t descriptor[3], const void *first, char kind,
                                        int32_t *ndims, int32_t *dims, int32_t *numel,
                                        int32_t *nfields, void **firstElement);
int32_t KRNGetCellArrayOrStruct(KRNContext *ctx, int32_t index, char kind, int32_t *ndims,
                                int32_t *dims, int32_t *numel, int32_t *nfields,
                                void **firstElement);
int32_t KRN_GetCellArray(KRNContext *ctx, int32_t index, int32_t *ndims, int32_t *dims,
                         int32_t *numel, void **first);
int32_t KRN_PushElFromList(KRNContext *ctx, int32_t index, int32_t k);
int32_t KRN_PushFieldFromStruct(KRNContext *ctx, int32_t index, const uint8_t *name, int32_t len);
int32_t KRN_GetFieldName(KRNContext *ctx, int32_t index, int32_t k, const uint8_t **name,
                         int32_t *len);
int32_t KRNGetInline(KRNContext *ctx, int32_t index, const uint16_t **code, const uint8_t **text,
                     int32_t *textlen, const double **captured);

// Builders.
int32_t KRN_MakeList(KRNContext *ctx, int32_t n, bool append, const uint8_t *name, int32_t namelen);
int32_t KRN_PushNewCellArray(KRNContext *ctx, int32_t ndims, const int32_t *dims);
int32_t KRN_ReshapeCellArray(KRNContext *ctx, int32_t ndims, const int32_t *dims);
int32_t KRN_ReshapeArray(KRNContext *ctx, int32_t ndims, const int32_t *dims);
int32_t KRN_ExplodeList(KRNContext *ctx, int32_t *count);

// Shared with the option structures: replaces (or appends) the field named by nameId of the
// struct at depth 1 with the value on the top, which is consumed. 0, 3 (no room to append), 43
// (depth 1 is not a struct).
int32_t KRNSetStructField(KRNContext *ctx, int32_t nameId);
// Finds the element named nameId in the run of elements of `units` data units at data; the
// byte offset of its header, or -1.
int64_t KRNFindNamedElement(const uint8_t *data, uint32_t units, int32_t nameId);
