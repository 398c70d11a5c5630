// The document name table: 32-byte slots {id, name[28]} after an 8-byte header, in order of
// entry, searched linearly.
//
// Invariants: ids are unique and names are unique, compared byte for byte on at most 28
// characters; no id lies in 0x40000000 .. 0xBFFFFFFF (as unsigned), the range that handler
// declarations use for integer constants; count <= capacity. A failed addition changes nothing.
#include "document/name_table.h"

#include <cstring>

#include "document/document.h"

// The standard variables' ids and names, not kept in id order (24 follows 27); the last entry has
// id -1.
const NMgrStdParam stdParam[] = {
    {2, "_z"},       {3, "_z0"},       {4, "_z1"},       {5, "_x"},        {6, "_x0"},
    {7, "_x1"},      {8, "_y"},        {9, "_y0"},       {10, "_y1"},      {11, "_theta"},
    {12, "_theta0"}, {13, "_theta1"},  {14, "_rho"},     {15, "_rho0"},    {16, "_rho1"},
    {17, "_p0"},     {18, "_p1"},      {19, "_kx"},      {20, "_ky"},      {21, "_dx"},
    {22, "_dy"},     {23, "_q"},       {25, "_id"},      {26, "_nb"},      {27, "_ix"},
    {24, "_m"},      {28, "_param"},   {29, "_key"},     {30, "_fd"},      {31, "_width"},
    {32, "_height"}, {33, "_xdata"},   {34, "_xdatatype"}, {35, "_msg"},   {36, "_cursor"},
    {37, "_idlerate"}, {38, "_idleamount"}, {100, "_pl"}, {101, "_ppl"},   {102, "_3d"},
    {103, "_title"}, {104, "_version"}, {105, "_help"},  {-1, ""},
};

namespace {

// Both init and expand refuse areas smaller than this many bytes.
constexpr int32_t kMinAreaSize = 256;

// The slots start right after the header, so the table and its slots share one area.
NMgrSlot *slots(NameMgr *table) { return reinterpret_cast<NMgrSlot *>(table + 1); }

// The 8-byte header plus the first 32-byte slot take 40 bytes, and each further 32 bytes adds a
// slot: 256 gives (256 - 40) / 32 + 1 = 7 slots, using 232 bytes.
uint32_t capacityFor(int32_t size) { return static_cast<uint32_t>((size - 40) / 32 + 1); }

// The characters of a name as the table sees them: up to its length or NUL, at most 28.
struct Key {
  const char *chars;
  int32_t length;
};

// A length of zero, a negative one, or one of 28 or more means "up to 28 characters"; a NUL ends
// the key sooner, so "ab\0c" with length 4 gives the key "ab".
Key keyOf(const char *name, int32_t length) {
  const int32_t limit = length > 0 && length < NMgrNameLength ? length : NMgrNameLength;
  int32_t n = 0;
  while (n < limit && name[n] != '\0') ++n;
  return {name, n};
}

Key keyOf(const NMgrSlot &slot) { return keyOf(slot.name, NMgrNameLength); }

// Lengths are compared first, so "ab" never matches "abc".
bool sameKey(const Key &a, const Key &b) {
  return a.length == b.length && std::memcmp(a.chars, b.chars, static_cast<size_t>(a.length)) == 0;
}

// Read as unsigned, this refuses every id of 2^30 or more and every id below -2^30; ids from -2^30
// up to 2^30 - 1, including -1, pass.
bool refusedId(int32_t id) {
  const uint32_t u = static_cast<uint32_t>(id);
  return u >= 0x40000000u && u <= 0xBFFFFFFFu;
}

// The caller has already checked count < capacity. Zero-filling makes a shorter name
// NUL-terminated; a 28-character name has no NUL, which is why keys are bounded at 28.
void append(NameMgr *table, int32_t id, const Key &key) {
  NMgrSlot &slot = slots(table)[table->count++];
  slot.id = id;
  std::memset(slot.name, 0, sizeof slot.name);
  std::memcpy(slot.name, key.chars, static_cast<size_t>(key.length));
}

} // namespace

// `table` may be null; the area must hold at least `size` bytes.
int32_t NMgr_InitNameMgr(NameMgr **table, void *area, int32_t size) {
  if (size < kMinAreaSize) return ZRErrTooSmallNameBuf;
  NameMgr *t = static_cast<NameMgr *>(area);
  t->capacity = capacityFor(size);
  t->count = 0;
  if (table) *table = t;
  return 0;
}

// Only the capacity changes and no slot moves, so the area must already span newSize bytes at the
// same address.
int32_t NMgr_ExpandNameMgr(NameMgr *table, int32_t newSize) {
  if (newSize < kMinAreaSize || capacityFor(newSize) < table->count) return ZRErrTooSmallNameBuf;
  table->capacity = capacityFor(newSize);
  return 0;
}

// A refused id, or an id or name already present, returns ZRErrVarDuplicate and leaves the table
// untouched.
int32_t NMgr_AddNameWithID(NameMgr *table, int32_t id, const char *name, int32_t length) {
  if (table->count >= table->capacity) return ZRErrNoMoreNameSlot;
  if (refusedId(id)) return ZRErrVarDuplicate;
  const Key key = keyOf(name, length);
  for (uint32_t i = 0; i < table->count; ++i) {
    const NMgrSlot &slot = slots(table)[i];
    if (slot.id == id || sameKey(keyOf(slot), key)) return ZRErrVarDuplicate;
  }
  append(table, id, key);
  return 0;
}

// On a duplicate name, the existing id comes back through *id together with the error.
int32_t NMgr_AddName(NameMgr *table, const char *name, int32_t length, int32_t *id) {
  if (table->count >= table->capacity) return ZRErrNoMoreNameSlot;
  const Key key = keyOf(name, length);
  int64_t largest = -1; // so that an empty table gives id 0
  for (uint32_t i = 0; i < table->count; ++i) {
    const NMgrSlot &slot = slots(table)[i];
    if (sameKey(keyOf(slot), key)) {
      if (id) *id = slot.id;
      return ZRErrVarDuplicate;
    }
    // The first slot always sets `largest`, even when its id is negative: ids {5, -3} give 6, and
    // {-7} gives -6.
    if (i == 0 || slot.id > largest) largest = slot.id;
  }
  // Ids run out before they reach the range of integer constants.
  const int64_t next = largest + 1;
  // Once `next` reaches 0x40000000, the table accepts no more automatic ids.
  if (refusedId(static_cast<int32_t>(next)) || next > INT32_MAX) return ZRErrNoMoreNameSlot;
  append(table, static_cast<int32_t>(next), key);
  if (id) *id = static_cast<int32_t>(next);
  return 0;
}

int32_t NMgr_GetNameID(NameMgr *table, const char *name, int32_t length, int32_t *id) {
  const Key key = keyOf(name, length);
  for (uint32_t i = 0; i < table->count; ++i) {
    const NMgrSlot &slot = slots(table)[i];
    if (sameKey(keyOf(slot), key)) {
      if (id) *id = slot.id;
      return 0;
    }
  }
  return ZRErrVarNotFound;
}

// The name handed back points into the slot, so it lacks a NUL when it is 28 characters long.
int32_t NMgr_GetNameFromID(NameMgr *table, int32_t id, const char **name) {
  for (uint32_t i = 0; i < table->count; ++i) {
    NMgrSlot &slot = slots(table)[i];
    if (slot.id == id) {
      if (name) *name = slot.name;
      return 0;
    }
  }
  return ZRErrVarNotFound;
}

// Names shorter than 28 characters are accepted without being recorded. Longer ones are stored as
// {2-byte length, characters}, and two of them that share their first 28 characters but differ
// afterwards collide.
int32_t NMgr_CheckNameInScope(NMgrNameScope *scope, const char *name, int32_t length) {
  int32_t n = 0;
  if (length > 0)
    while (n < length && name[n] != '\0') ++n;
  else
    n = static_cast<int32_t>(std::strlen(name));
  if (n < NMgrNameLength) return 0;
  for (int32_t p = 0; p + 2 <= scope->used;) {
    uint16_t seen = 0;
    std::memcpy(&seen, scope->buffer + p, 2);
    const uint8_t *text = scope->buffer + p + 2;
    // Only names of 28 or more characters are ever recorded, so both sides hold at least 28 bytes
    // here.
    if (std::memcmp(text, name, NMgrNameLength) == 0) {
      if (seen == n && std::memcmp(text, name, static_cast<size_t>(n)) == 0) return 0;
      return ZRErrNameCollision;
    }
    p += 2 + seen;
  }
  // When the buffer is full, nothing is recorded and the name is refused.
  if (n > 0xFFFF || scope->used + 2 + n > scope->size) return ZRErrExhaustedResources;
  const uint16_t stored = static_cast<uint16_t>(n);
  std::memcpy(scope->buffer + scope->used, &stored, 2);
  std::memcpy(scope->buffer + scope->used + 2, name, static_cast<size_t>(n));
  scope->used += 2 + n;
  return 0;
}
