// Variable table of the code being compiled: lookup and appending of 32-byte zero-padded names,
// with an optional hash index over them.
//
// The table memory belongs to the caller; this file only reads entries and appends new ones at
// position count, so every index handed out stays valid for the rest of the compilation. An
// entry holds 1 to 32 name bytes followed by zero bytes up to 32 (none for a 32-byte name). The
// hash index's slots belong to the caller too; they hold positions, so the table may move.
#include "compiler/variable_table.h"

#include <cassert>
#include <cstring>

#include "runtime/context.h"
#include "runtime/error_codes.h"

namespace {

constexpr int32_t kErrNotVariableName = 163;
constexpr int32_t kErrTableFull = 182;
constexpr int32_t kErrAlreadyExists = 197;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentifierChar(char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

int32_t namedError(KRNContext *ctx, int32_t code, const char *name, int32_t len) {
  if (ctx != nullptr)
    KRNSetCompileErrorMessage(ctx, code, -1, 0, len, reinterpret_cast<const uint8_t *>(name));
  return code;
}

// The first-byte test rejects most entries before memcmp. Matching len bytes is not enough: for
// "ab" against entry "abc", memcmp agrees but entry[2] is 'c', so it is no match. A 32-byte name
// has no terminator, so that byte is not read.
bool entryIs(const char *entry, const char *name, int32_t len) {
  return entry[0] == name[0] && std::memcmp(entry, name, static_cast<size_t>(len)) == 0 &&
         (len == KRNVariableEntryBytes || entry[len] == 0);
}

// FNV-1a over the name's bytes.
uint32_t hashName(const char *name, int32_t len) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < len; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
  return h;
}

// Hashes the stored name over its unpadded length, so it lands where a lookup of the bare
// identifier probes. Linear probing stops only at an empty slot, which the half-full rule keeps
// available. A slot stores position + 1 because 0 marks empty.
void enterVariable(KRNVariableIndex *ix, const char *names, uint32_t position) {
  const char *entry = names + static_cast<size_t>(position) * KRNVariableEntryBytes;
  uint32_t h = hashName(entry, KRNVariableNameLength(entry)) & ix->mask;
  while (ix->slots[h] != 0) h = (h + 1) & ix->mask;
  ix->slots[h] = position + 1;
}

int32_t varargKindOf(const char *name, int32_t len) {
  if (len == 8 && std::memcmp(name, "varargin", 8) == 0) return KRNVarargIn;
  if (len == 9 && std::memcmp(name, "varargout", 9) == 0) return KRNVarargOut;
  return KRNVarargNone;
}

} // namespace

int32_t KRNVariableNameLength(const char *entry) {
  int32_t n = 0;
  while (n < KRNVariableEntryBytes && entry[n] != 0) ++n;
  return n;
}

void KRNBuildVariableIndex(KRNVariableIndex *ix, uint32_t *memory, uint32_t slotCount,
                           const char *names, uint32_t count) {
  // A power of two lets mask = slotCount - 1 act as the modulo. For example, 64 slots give mask 63
  // and allow up to 32 entries. The product is taken in 64 bits so that 2 * count cannot wrap.
  assert(slotCount > 0 && (slotCount & (slotCount - 1)) == 0 && 2 * uint64_t{count} <= slotCount);
  ix->slots = memory;
  ix->mask = slotCount - 1;
  std::memset(memory, 0, sizeof(uint32_t) * size_t{slotCount});
  for (uint32_t i = 0; i < count; ++i) enterVariable(ix, names, i);
}

int32_t KRNFindVariable(const char *names, uint32_t count, const char *name, int32_t len,
                        const KRNVariableIndex *variableIndex) {
  if (names == nullptr || len < 1 || len > KRNVariableEntryBytes) return -1;
  if (variableIndex != nullptr && variableIndex->slots != nullptr) {
    const KRNVariableIndex &ix = *variableIndex;
    // Probing walks from the hashed slot to the first empty one. Entries are never removed, so a
    // name that was entered always sits before that empty slot in its chain. Positions at or
    // beyond count are skipped.
    for (uint32_t h = hashName(name, len) & ix.mask; ix.slots[h] != 0; h = (h + 1) & ix.mask) {
      const uint32_t i = ix.slots[h] - 1;
      if (i < count && entryIs(names + static_cast<size_t>(i) * KRNVariableEntryBytes, name, len))
        return static_cast<int32_t>(i);
    }
    return -1;
  }
  // Without slots the lookup scans every entry, and the first equal entry wins.
  for (uint32_t i = 0; i < count; ++i) {
    if (entryIs(names + static_cast<size_t>(i) * KRNVariableEntryBytes, name, len))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t ParseVar(const char *text, int32_t textLength, int32_t *pos, char *names, uint32_t *count,
                 int32_t capacity, uint8_t failIfExists, int32_t *index, int32_t *varargKind,
                 KRNContext *ctx, KRNVariableIndex *variableIndex) {
  if (varargKind != nullptr) *varargKind = KRNVarargNone;
  const int32_t start = *pos;
  // A name must start with a letter or "_". Digits may follow.
  if (start < 0 || start >= textLength || !isLetter(text[start])) return kErrNotVariableName;
  int32_t end = start;
  while (end < textLength && isIdentifierChar(text[end])) ++end;
  const char *name = text + start;
  const int32_t len = end - start;
  // The length is checked first, so an overlong name is reported even for a null table. On every
  // error return *pos is left unmoved.
  if (len > KRNVariableEntryBytes) return namedError(ctx, KRNErrNameTooLong, name, len);
  if (names == nullptr || count == nullptr)
    return namedError(ctx, KRNErrVariableNotFound, name, len);
  // The kind is set before lookup, so it is reported for new and existing names, and even when the
  // table then turns out to be full.
  if (varargKind != nullptr) *varargKind = varargKindOf(name, len);

  const int32_t found = KRNFindVariable(names, *count, name, len, variableIndex);
  if (found >= 0) {
    if (index != nullptr) *index = found;
    *pos = end;
    // The index and position are set even on 197, so the caller still learns where the duplicate
    // is.
    return failIfExists ? kErrAlreadyExists : 0;
  }
  // With capacity below 1 the table is lookup-only.
  if (capacity < 1) return namedError(ctx, KRNErrVariableNotFound, name, len);
  if (*count >= static_cast<uint32_t>(capacity)) return kErrTableFull;

  char *entry = names + static_cast<size_t>(*count) * KRNVariableEntryBytes;
  // Zeroing before the copy gives the padding; a 32-byte name fills the entry.
  std::memset(entry, 0, KRNVariableEntryBytes);
  std::memcpy(entry, name, static_cast<size_t>(len));
  if (index != nullptr) *index = static_cast<int32_t>(*count);
  // The entry is already written here, and enterVariable hashes it from the table.
  if (variableIndex != nullptr && variableIndex->slots != nullptr)
    enterVariable(variableIndex, names, *count);
  *count += 1;
  *pos = end;
  assert(KRNFindVariable(names, *count, name, len, variableIndex) ==
         static_cast<int32_t>(*count) - 1);
  return 0;
}
