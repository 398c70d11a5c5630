// Variable instructions: reading, writing, incrementing, clearing and declaring the variables of
// the current scope, and variable references (small stack values that designate a variable, or
// an element nested in its heap block, so that indexed and field assignments can change the
// block in place). Slots are frame words holding heap block indices (-1 unset); a slot whose
// block has flag 8 links to a global or persistent variable record, whose word 2 holds the
// shared value's block. Assignments allocate the new block before freeing the old one, so a
// full heap never loses a variable's old value.
#pragma once

#include <cstdint>

struct KRNContext;

// Variable reference words (descriptor {8, 4, 0}; eight words in its four data units).
enum KRNVarRefWord : int32_t {
  KRNRefCreate = 0,  // create flag given to MS_pushvarref
  KRNRefMarker = 1,  // always 2
  KRNRefSlotPos = 2, // word offset from the descriptor-stack base of the word holding the block
  KRNRefBlock = 3,   // heap block index of the variable's value
  KRNRefOffset = 4,  // unit offset of the designated element's header inside the block
  KRNRefCreated = 5, // 1 when the reference created the variable
  KRNRefSlot = 6,    // slot number, for error messages
  // 1 when MS_pushvarref made the variable; unlike word 5 it stays while the reference moves
  // inward, so that a failed assignment can take the variable back (KRNUndoMadeVariables).
  KRNRefMadeVariable = 7,
};

// [86, v, flag]: global (owner -1) or persistent (owner = the owning function's index).
int32_t MS_global(KRNContext *ctx, int32_t slot, int32_t owner);
// [87, n]: the clear command with n string arguments on the stack.
int32_t MS_clearcmd(KRNContext *ctx, int32_t nargs);
// [88, v]: pushes a copy of variable slot. 120 unset, 2 / 4 when a stack is full.
int32_t MS_getvar(KRNContext *ctx, int32_t slot);
// [90, v]: pops the top value into variable slot. 129 for a free list, 5 when the heap is full
// (the old value stays).
int32_t MS_setvar(KRNContext *ctx, int32_t slot);
// [95, v] / [96, v]: adds step in place to the real part of a plain double matrix. 120, 35.
int32_t MS_incvar(KRNContext *ctx, int32_t slot, double step);
// [97, v]: clears variable slot (and the shared value of a global or persistent it links to).
int32_t MS_clear(KRNContext *ctx, int32_t slot);
// [108, v] / [109, v]: pushes a reference to variable slot; create 1 makes a missing variable.
int32_t MS_pushvarref(KRNContext *ctx, int32_t slot, int32_t create);
// A failed assignment leaves its variable as it was: every reference among the values of the
// frames from the current one out to lastFrame (all frames when lastFrame is -1) that made its
// variable gives the variable's block back and unsets it. Called before those values are dropped.
void KRNUndoMadeVariables(KRNContext *ctx, int32_t lastFrame);
// [110]: replaces a reference on the top by a copy of what it designates.
int32_t MS_getvaluefromvarref(KRNContext *ctx);
// [112]: stores the value below the reference on the top into what it designates; pops both.
int32_t MS_setvaluetovarref(KRNContext *ctx);

// The eight words of the reference at depth, or null when that value is no reference.
uint32_t *KRNRefWordsAt(KRNContext *ctx, int32_t depth);
// The word that holds the variable's block index (a frame slot or a variable record's value
// word) for a reference's holder encoding, or null when it no longer exists.
int32_t *KRNRefHolder(KRNContext *ctx, int32_t holderPos);
// The header of the element a reference designates, checked to lie inside its variable; null
// when the reference no longer matches its variable. varUnits receives the variable's units
// (header included).
uint32_t *KRNRefElement(KRNContext *ctx, const uint32_t *ref, uint32_t *varUnits);
// Names (32 bytes each, NUL-padded) and number of the variables of the current scope; names
// null and count 0 when there is no scope. The address is valid until the block moves.
int32_t KRNGetLocalVar(KRNContext *ctx, const char **names, int32_t *count);
// Aux word of the variable's value when it is list-family, else 0 (also when unset).
uint32_t KRNGetVariableObjectClass(KRNContext *ctx, int32_t slot);
// Class-name id of the object at depth of the stack (through a reference), else 0.
uint32_t KRNGetObjectClass(KRNContext *ctx, int32_t depth);
// For a reference the binary tag of what it designates (0 when not binary data), for any
// other value its aux word.
uint32_t KRNGetBinaryTag(KRNContext *ctx, int32_t depth);
// Makes the block of the reference's variable hold at least units (header included), of which
// varUnits are in use: a block too small is replaced by one half as large again (the holder and
// ref word 3 follow), so that growing a value step by step stays linear. 0, 5.
int32_t KRNEnsureVarRoom(KRNContext *ctx, uint32_t *ref, uint64_t units, uint32_t varUnits);
// The store of [90, slot] for a value of descriptor words descriptor whose data the caller
// writes itself: the variable's block is prepared as MS_setvar prepares it (reused when large
// enough, shrunk to fit, else a new block taken before the old one is freed), its header written,
// and the address of its data units returned. Null, with nothing changed, when the slot links to
// a global, its block is avoidBlock, or the heap is full.
uint64_t *KRNStoreBlockFor(KRNContext *ctx, int32_t slot, const uint32_t descriptor[3], int32_t avoidBlock);
// Stores the value at depth (its flags masked by flagsMask) into the element the reference
// designates, keeping the element's name word; the sizes of enclosing elements follow. The
// value stays on the stack. 0, 5, 12.
int32_t KRNStoreIntoElement(KRNContext *ctx, uint32_t *ref, int32_t depth, uint32_t flagsMask);
// Shrinks allocated heap block index to units data units when larger, freeing the rest.
void ReduceVarSize(KRNContext *ctx, int32_t index, int32_t units);
