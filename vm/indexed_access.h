// Shared by the machine's indexing instructions (indexed and field reading, element references,
// indexed assignment, for loops over values, and the method retry of indexing): readers of
// values held in variable blocks, the variable-reference helpers, the struct-field and object
// lookups, and the steps that grow an element inside its variable's heap block.
//
// A variable reference (descriptor {8, 4, 0}) designates a variable's heap block and, by a unit
// offset, the header of one element nested in it (its words: vm/variable_instructions.h). Addresses handed back here point into the heap or
// the data stack and are valid only until the next allocation, free or push.
#pragma once

#include <cstdint>

#include "builtins/value_indexing.h"
#include "runtime/indexing.h"
#include "runtime/krn.h"
#include "vm/variable_instructions.h"
#include "vm/vm.h"

// ---- Arrays read in place (KRNArrayView, KRNReadArrayView: builtins/value_indexing.h) -----------

// The heap element readers: the value whose 16-byte header is at header, read as the value
// API's double, single and integer readers read a stack value; 35 instead of 43 for a value of
// another kind. Outputs may be null.
int32_t GetArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel, double **re,
                   double **im);
int32_t GetSingleArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel,
                         float **re, float **im);
int32_t GetIntArrayEl(uint32_t *header, int32_t *ndims, int32_t *dims, int32_t *numel,
                      int32_t *elsize, uint8_t *isUnsigned, void **data);

// The storage position of A(i) or A(i, j) (n 1 or 2, no colon) when every index value on the
// top is a real double scalar inside the plain real double matrix whose header is at header;
// false otherwise (the general path then decides, errors included).
bool KRNScalarIndexPosition(KRNContext *ctx, int32_t n, uint32_t colonMask, const uint32_t *header,
                            uint32_t *position);

// ---- Variable references ---------------------------------------------------------------------------

// Reports code for the variable a reference names ("... for variable x"), with the field name
// id and integer argument where its message has them (0 and -1 when absent). Returns code.
int32_t KRNRefError(KRNContext *ctx, const uint32_t *ref, int32_t code, int32_t field = 0,
                    int32_t intArg = -1);

// ---- Structs, objects and lists ----------------------------------------------------------------------

// Finds field (a name id) among the elements of the list-family value of class cls whose data
// (size units) is at data; for an object read by a method of accessClass, among the part that
// belongs to that class. element receives the unit offset of the field's header from data.
// 0; 39 (message names the field); 40 when an object's part for accessClass does not exist; 3.
int32_t FindStructField(KRNContext *ctx, const uint8_t *data, uint32_t size, int32_t field,
                        uint32_t cls, int32_t accessClass, int32_t *element);
// Number of elements of the list-family value whose header is at header (a hidden dims element
// counts).
int32_t KRNGetListElLength(const uint32_t *header);
// Pushes a free list of copies of the elements named field (their names dropped) of the run of
// size units at data (the fields of a struct array): none when no element has that name. 0, 1, 3.
int32_t KRNPushFieldValues(KRNContext *ctx, const uint8_t *data, uint32_t size, int32_t field);
// The unit offset from data of the header of the first element named field among the nfields
// elements that begin at unit from (the fields of one struct of a struct array), or -1.
int64_t KRNFieldInRun(const uint8_t *data, uint64_t from, int32_t nfields, int32_t field);
// A struct array of one struct stands for that struct where one value is read: the unit offset
// from data of the header of that struct's field (the first of that name), or -1 when the
// struct array (aux, data of size units, elements as for KRNListShape) holds several structs
// or none, or its struct lacks the field.
int64_t KRNOnlyStructField(uint32_t aux, const uint8_t *data, uint32_t size, int32_t field,
                           int64_t elements = -1);
// Pushes what `end` at index position k (1-based) of n stands for in an array of ndims/dims.
int32_t PushLastIndex(KRNContext *ctx, int32_t k, int32_t n, int32_t ndims, const int32_t *dims);

// Size of a cell array, struct array, list (1 x length) or struct (1 x 1) whose data (size
// units) is at data; first receives the unit offset of the first element after a hidden dims
// element, nfields the field count of structs (-1 for lists and cells), numel the element
// count. elements, when known (not -1), is the number of elements of the run, hidden one
// included; else the run is walked to count them. 0, or 12 for a malformed hidden dims element
// or an element count that does not match the dims, 43 for other kinds.
int32_t KRNListShape(uint32_t aux, const uint8_t *data, uint32_t size, int32_t *ndims,
                     int32_t *dims, int32_t *numel, int32_t *nfields, uint32_t *first,
                     int64_t elements = -1);
// KRNListShape of the element eh that the reference designates, its elements counted by the
// variable's element index.
int32_t KRNRefListShape(KRNContext *ctx, const uint32_t *ref, const uint32_t *eh, int32_t *ndims,
                        int32_t *dims, int32_t *numel, int32_t *nfields, uint32_t *first);

// ---- Growing elements inside a variable ----------------------------------------------------------------

// Gives the element whose header is at unit offset of the variable that ref designates delta
// more units at the end of its data (negative delta: removes the last |delta| units of its
// data, in place), in place when the variable's block has room, else in a larger block (the
// holder and ref word 3 take it). Every enclosing element and the element itself grow by delta;
// room (may be null)
// receives the address of the new units, zeroed. 0, 5 when the heap is full, 12 for a stale
// reference.
int32_t ResizeElement(KRNContext *ctx, uint32_t *ref, uint32_t offset, int32_t delta,
                      uint8_t **room);
// Rebuilds the list, cell array (nfields -1), struct or struct array (nfields fields per
// struct) that ref designates, of size ndims/dims, as a cell or struct array of the larger size
// newNdims/newDims; old elements keep their subscripts, new cells are [], new structs take the
// field names of the first old struct with [] values. 0, 1, 3, 5, 12.
int32_t ExpandCellArrayVar(KRNContext *ctx, uint32_t *ref, int32_t ndims, const int32_t *dims,
                           int32_t nfields, int32_t newNdims, const int32_t *newDims);
// Reads the n index values on the top as scalar integers into subs[0..n-1], 0-based (the last
// index is the top value) and removes them. 34 for n above 16, 31 for a value that is not
// numeric, 29 for a value below 1, 104 / 102 from the integer reader; nothing removed then.
int32_t FillSubsArray(KRNContext *ctx, int32_t *subs, int32_t n);

// ---- Steps of a reference (element references) ------------------------------------------------------

// s.f on the reference on the top: the reference moves to the field (created when the reference
// may create). A struct array of one struct stands for that struct (its field is read, or
// added to it by a target); any other struct array designated is read by value: the reference
// is replaced by the free list of its field values (as a target: 129).
int32_t KRNRefFieldStep(KRNContext *ctx, int32_t field, int32_t accessClass);
// c{...} (structMode 0) or s(...).f (structMode 1) on the reference below the index values.
int32_t KRNRefElementStep(KRNContext *ctx, int32_t structMode, int32_t n, uint32_t colonMask,
                          int32_t field, int32_t count);

// Replaces the subscript struct on the top by the values of its "subs" list (a list, a cell
// array or one value), the strings ":" becoming colons of mask (another string: 27). n receives
// the number of indices (at most 16, else 34).
int32_t KRNExplodeSubscripts(KRNContext *ctx, int32_t *n, uint32_t *mask);

// A selection of elements read by c{...} or s(...).f made into what the instruction leaves: the
// list or cell on the top becomes a free list (structMode 0), or the field of the selected
// structs is taken (structMode 1); a single value stays a value.
int32_t KRNFinishBraceSelection(KRNContext *ctx, int32_t structMode, int32_t field);
