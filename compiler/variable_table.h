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

// Reads the identifier at *pos and finds it in names (count entries) or appends it (when
// capacity allows). index receives its position, varargKind whether the identifier is
// "varargin" or "varargout" (for a new name and an existing one alike); either may be null.
// *pos moves past the identifier on success and on 197. Returns 0; 163 (not an identifier); 205 (more than 32 characters, message names it);
// 189 (null table, or capacity below 1 and the name is new: message names it); 197 (exists and
// failIfExists); 182 (table full).
int32_t ParseVar(const char *text, int32_t textLength, int32_t *pos, char *names, uint32_t *count,
                 int32_t capacity, uint8_t failIfExists, int32_t *index, int32_t *varargKind,
                 KRNContext *ctx);

// Position of the entry equal to name[0..len) among count entries; -1 when none (also for a
// null table or a length outside 1..32).
int32_t KRNFindVariable(const char *names, uint32_t count, const char *name, int32_t len);
// Length of the name in entry (at most 32).
int32_t KRNVariableNameLength(const char *entry);
