// Variable table of the code being compiled: a function's locals, or the variables of the
// workspace that command-line code runs in.
//
// The table is an array of 32-byte entries, each a name of 1 to 32 characters padded with zero
// bytes (a name of exactly 32 characters has no terminator); the variable index used in the
// bytecode is the entry's position. The table memory is the caller's (the code buffer of a
// function being compiled, or a workspace's name array); entries are only ever appended.
#pragma once

#include <cstdint>

struct KRNContext;

// Bytes of one entry (a name of at most this many characters).
constexpr int32_t KRNVariableEntryBytes = 32;

// Kinds of the special argument names reported by ParseVar.
enum KRNVarargKind : int32_t {
  KRNVarargNone = 0,
  KRNVarargIn = 1,  // "varargin"
  KRNVarargOut = 2, // "varargout"
};

// A hash index over a variable table, so that a table of n names costs O(1) per lookup instead
// of O(n): open addressing over a power of two of slots, each 0 (empty) or an entry's position
// plus one, kept at most half full. Its memory is the compiler's (scratch storage); without
// slots lookups scan the table. Entries are only ever added, so positions stay valid.
struct KRNVariableIndex {
  uint32_t *slots = nullptr;
  uint32_t mask = 0; // slots - 1
};

// Sets up ix over slotCount slots (a power of two) at memory, entering the first count entries.
void KRNBuildVariableIndex(KRNVariableIndex *ix, uint32_t *memory, uint32_t slotCount,
                           const char *names, uint32_t count);

// Reads the identifier at *pos and finds it in names (count entries) or appends it (when
// capacity allows). index receives its position, varargKind whether the identifier is
// "varargin" or "varargout" (for a new name and an existing one alike); either may be null.
// With an index (may be null) the lookup uses it and an appended name enters it; the caller
// keeps it at most half full. *pos moves past the identifier on success and on 197. Returns 0;
// 163 (not an identifier); 205 (more than 32 characters, message names it); 189 (null table,
// or capacity below 1 and the name is new: message names it); 197 (exists and failIfExists);
// 182 (table full).
int32_t ParseVar(const char *text, int32_t textLength, int32_t *pos, char *names, uint32_t *count,
                 int32_t capacity, uint8_t failIfExists, int32_t *index, int32_t *varargKind,
                 KRNContext *ctx, KRNVariableIndex *variableIndex = nullptr);

// Position of the entry equal to name[0..len) among count entries; -1 when none (also for a
// null table or a length outside 1..32). The index, when given with slots, must hold exactly
// the count entries.
int32_t KRNFindVariable(const char *names, uint32_t count, const char *name, int32_t len,
                        const KRNVariableIndex *variableIndex = nullptr);
// Length of the name in entry (at most 32).
int32_t KRNVariableNameLength(const char *entry);
