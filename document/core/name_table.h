// The document name table `NameMgr`: one table per document context mapping the names of
// variables, handler functions and special arguments to small integer ids, so that compiled
// document elements and the variable store hold no text.
// Internal to document/: core/, reader/, handlers/ and figures/ include it.
#pragma once

#include <cstdint>

// In its area: the header, then `capacity` slots in order of entry (a large table keeps indexes
// at the top of its slots, name_table.cpp).
struct NameMgr {
  uint32_t capacity; // (area size - 40) / 32 + 1
  uint32_t count;
};

constexpr int32_t NMgrNameLength = 28; // characters a slot keeps

struct NMgrSlot {
  int32_t id;
  char name[NMgrNameLength]; // NUL-ended when shorter than 28 characters
};
static_assert(sizeof(NMgrSlot) == 32 && sizeof(NameMgr) == 8, "32-byte slots after an 8-byte header");

// A standard name with its fixed id; the table `stdParam` ends with id -1.
struct NMgrStdParam {
  int32_t id;
  char name[12];
};
extern const NMgrStdParam stdParam[];

// Names are (pointer, length); a length of 0 or less means NUL-terminated. Out-pointers may be
// null. Every function returns 0 or an error code.
int32_t NMgr_InitNameMgr(NameMgr **table, void *area, int32_t size);
int32_t NMgr_ExpandNameMgr(NameMgr *table, int32_t newSize);
// The bytes at the start of the area that a move must carry: the header and the slots in use
// (ExpandNameMgr builds the indexes anew from them).
int64_t NMgr_BytesInUse(const NameMgr *table);
int32_t NMgr_AddNameWithID(NameMgr *table, int32_t id, const char *name, int32_t length);
// A new name gets the largest id present plus 1; a name already present gives 10011 with its id.
int32_t NMgr_AddName(NameMgr *table, const char *name, int32_t length, int32_t *id);
int32_t NMgr_GetNameID(NameMgr *table, const char *name, int32_t length, int32_t *id);
// The name field of an id (28 characters at most, NUL-ended only when shorter), valid until the
// table changes.
int32_t NMgr_GetNameFromID(NameMgr *table, int32_t id, const char **name);

// The table keeps 28 characters of a name, so two different longer names that agree in them
// would become one. A document or command that declares names checks each one against the
// names of 28 characters or more it has declared before, kept in scratch memory it supplies
// (records {u16 length, bytes}): 0 when the name cannot be taken for another one (it is
// recorded when it is that long), 10059 when it agrees with a different one in the first 28
// characters, 10000 when the scratch is full.
struct NMgrNameScope {
  uint8_t *buffer;
  int32_t size;
  int32_t used;
};
int32_t NMgr_CheckNameInScope(NMgrNameScope *scope, const char *name, int32_t length);
