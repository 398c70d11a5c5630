// The document name table: 32-byte slots {id, name[28]} after an 8-byte header, in order of
// entry. A table of kIndexFrom names or more also keeps two hash indexes over its slots, so
// that finding a name or an id does not walk them (a document declaring n variables is read in
// time linear in n). The indexes take the top of the slot array:
//
//   header {capacity, count} | slots ... | name buckets | id buckets | {buckets, largest id}
//
// Each bucket array has `buckets` entries, a power of two at least twice the count; an entry is a
// slot index + 1, 0 when empty; collisions probe the next entries. A table whose next slot would
// reach its indexes is full (10003), as one whose slots are all used, so that it grows.
//
// Invariants: ids are unique and names are unique, compared byte for byte on at most 28
// characters; with count >= kIndexFrom every slot below count is in both indexes and the
// largest-id word holds the largest id of the slots; no id lies in 0x40000000 .. 0xBFFFFFFF (as
// unsigned), the range that handler declarations use for integer constants; count <= capacity. A
// failed addition changes nothing.
#include "document/core/name_table.h"

#include <cstring>

#include "document/document.h"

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

constexpr int32_t kMinAreaSize = 256;
constexpr uint32_t kIndexFrom = 64;    // names from which a table keeps its indexes
constexpr uint32_t kFirstBuckets = 128; // entries of each index when it is first built

NMgrSlot *slots(NameMgr *table) { return reinterpret_cast<NMgrSlot *>(table + 1); }

uint32_t capacityFor(int32_t size) { return static_cast<uint32_t>((size - 40) / 32 + 1); }

// The indexes, at the top of the slot array.
struct IndexHeader {
  uint32_t buckets;
  int32_t largest;
};
bool indexed(const NameMgr *table) { return table->count >= kIndexFrom; }
uint8_t *slotsEnd(NameMgr *table) { return reinterpret_cast<uint8_t *>(slots(table) + table->capacity); }
IndexHeader *indexHeader(NameMgr *table) { return reinterpret_cast<IndexHeader *>(slotsEnd(table)) - 1; }
uint32_t *nameBuckets(NameMgr *table) {
  return reinterpret_cast<uint32_t *>(indexHeader(table)) - 2 * size_t{indexHeader(table)->buckets};
}
uint32_t *idBuckets(NameMgr *table) { return nameBuckets(table) + indexHeader(table)->buckets; }

// Whether count slots and indexes of the given size fit in the slot array.
bool fits(const NameMgr *table, uint32_t count, uint32_t buckets) {
  const uint64_t index = count >= kIndexFrom ? sizeof(IndexHeader) + 8 * uint64_t{buckets} : 0;
  return count <= table->capacity && 32 * uint64_t{count} + index <= 32 * uint64_t{table->capacity};
}

// The bucket count for count names: the present one while it keeps the load at most one half.
uint32_t bucketsFor(uint32_t count, uint32_t present) {
  uint32_t b = present < kFirstBuckets ? kFirstBuckets : present;
  while (2 * uint64_t{count} > b) b *= 2;
  return b;
}

// The characters of a name as the table sees them: up to its length or NUL, at most 28.
struct Key {
  const char *chars;
  int32_t length;
};

Key keyOf(const char *name, int32_t length) {
  const int32_t limit = length > 0 && length < NMgrNameLength ? length : NMgrNameLength;
  int32_t n = 0;
  while (n < limit && name[n] != '\0') ++n;
  return {name, n};
}

Key keyOf(const NMgrSlot &slot) { return keyOf(slot.name, NMgrNameLength); }

bool sameKey(const Key &a, const Key &b) {
  return a.length == b.length && std::memcmp(a.chars, b.chars, static_cast<size_t>(a.length)) == 0;
}

bool refusedId(int32_t id) {
  const uint32_t u = static_cast<uint32_t>(id);
  return u >= 0x40000000u && u <= 0xBFFFFFFFu;
}

uint32_t hashOf(const Key &key) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < key.length; ++i) h = (h ^ static_cast<uint8_t>(key.chars[i])) * 16777619u;
  return h ^ (h >> 16);
}

uint32_t hashOf(int32_t id) {
  const uint32_t h = static_cast<uint32_t>(id) * 2654435761u;
  return h ^ (h >> 16);
}

// The bucket of a key: the one holding its slot, or the empty one where it would go.
template <typename Same> uint32_t *probe(uint32_t *buckets, uint32_t count, uint32_t hash, Same same) {
  const uint32_t mask = count - 1;
  for (uint32_t at = hash & mask;; at = (at + 1) & mask)
    if (buckets[at] == 0 || same(buckets[at] - 1)) return buckets + at;
}

// The slot of a name or an id, or -1.
int32_t findName(NameMgr *table, const Key &key) {
  if (!indexed(table)) {
    for (uint32_t k = 0; k < table->count; ++k)
      if (sameKey(keyOf(slots(table)[k]), key)) return static_cast<int32_t>(k);
    return -1;
  }
  const uint32_t entry = *probe(nameBuckets(table), indexHeader(table)->buckets, hashOf(key),
                                [&](uint32_t k) { return sameKey(keyOf(slots(table)[k]), key); });
  return static_cast<int32_t>(entry) - 1;
}

int32_t findId(NameMgr *table, int32_t id) {
  if (!indexed(table)) {
    for (uint32_t k = 0; k < table->count; ++k)
      if (slots(table)[k].id == id) return static_cast<int32_t>(k);
    return -1;
  }
  const uint32_t entry = *probe(idBuckets(table), indexHeader(table)->buckets, hashOf(id),
                                [&](uint32_t k) { return slots(table)[k].id == id; });
  return static_cast<int32_t>(entry) - 1;
}

int32_t largestId(NameMgr *table) {
  if (indexed(table)) return indexHeader(table)->largest;
  int32_t largest = slots(table)[0].id;
  for (uint32_t k = 1; k < table->count; ++k)
    if (slots(table)[k].id > largest) largest = slots(table)[k].id;
  return largest;
}

void addToIndexes(NameMgr *table, uint32_t k) {
  IndexHeader *h = indexHeader(table);
  const NMgrSlot &slot = slots(table)[k];
  *probe(nameBuckets(table), h->buckets, hashOf(keyOf(slot)), [](uint32_t) { return false; }) = k + 1;
  *probe(idBuckets(table), h->buckets, hashOf(slot.id), [](uint32_t) { return false; }) = k + 1;
  if (k == 0 || slot.id > h->largest) h->largest = slot.id;
}

// The indexes built again, with the given bucket count, for the slots in use.
void reindex(NameMgr *table, uint32_t buckets) {
  indexHeader(table)->buckets = buckets;
  std::memset(nameBuckets(table), 0, 8 * size_t{buckets});
  indexHeader(table)->largest = 0;
  for (uint32_t k = 0; k < table->count; ++k) addToIndexes(table, k);
}

// Appends a slot; fits() said that it and the indexes it needs have room.
void append(NameMgr *table, int32_t id, const Key &key, uint32_t buckets) {
  NMgrSlot &slot = slots(table)[table->count];
  slot.id = id;
  std::memset(slot.name, 0, sizeof slot.name);
  std::memcpy(slot.name, key.chars, static_cast<size_t>(key.length));
  const uint32_t k = table->count++;
  if (!indexed(table)) return;
  if (table->count == kIndexFrom || buckets != indexHeader(table)->buckets) reindex(table, buckets);
  else addToIndexes(table, k);
}

// The bucket count the next addition needs, or 0 when the table has no room for it.
uint32_t roomForOneMore(NameMgr *table) {
  const uint32_t present = table->count >= kIndexFrom ? indexHeader(table)->buckets : 0;
  const uint32_t buckets = bucketsFor(table->count + 1, present);
  return fits(table, table->count + 1, buckets) ? buckets : 0;
}

} // namespace

int32_t NMgr_InitNameMgr(NameMgr **table, void *area, int32_t size) {
  if (size < kMinAreaSize) return ZRErrTooSmallNameBuf;
  NameMgr *t = static_cast<NameMgr *>(area);
  t->capacity = capacityFor(size);
  t->count = 0;
  if (table) *table = t;
  return 0;
}

int64_t NMgr_BytesInUse(const NameMgr *table) {
  return static_cast<int64_t>(sizeof(NameMgr)) + static_cast<int64_t>(sizeof(NMgrSlot)) * table->count;
}

int32_t NMgr_ExpandNameMgr(NameMgr *table, int32_t newSize) {
  if (newSize < kMinAreaSize) return ZRErrTooSmallNameBuf;
  NameMgr grown = *table;
  grown.capacity = capacityFor(newSize);
  const uint32_t buckets = bucketsFor(table->count, 0);
  if (!fits(&grown, table->count, buckets)) return ZRErrTooSmallNameBuf;
  table->capacity = grown.capacity;
  if (indexed(table)) reindex(table, buckets); // at the top of the larger slot array
  return 0;
}

int32_t NMgr_AddNameWithID(NameMgr *table, int32_t id, const char *name, int32_t length) {
  const uint32_t buckets = roomForOneMore(table);
  if (buckets == 0) return ZRErrNoMoreNameSlot;
  if (refusedId(id)) return ZRErrVarDuplicate;
  const Key key = keyOf(name, length);
  if (findId(table, id) >= 0 || findName(table, key) >= 0) return ZRErrVarDuplicate;
  append(table, id, key, buckets);
  return 0;
}

int32_t NMgr_AddName(NameMgr *table, const char *name, int32_t length, int32_t *id) {
  const uint32_t buckets = roomForOneMore(table);
  if (buckets == 0) return ZRErrNoMoreNameSlot;
  const Key key = keyOf(name, length);
  const int32_t found = findName(table, key);
  if (found >= 0) {
    if (id) *id = slots(table)[found].id;
    return ZRErrVarDuplicate;
  }
  // Ids run out before they reach the range of integer constants.
  const int64_t next = table->count == 0 ? 0 : int64_t{largestId(table)} + 1; // 0 in an empty table
  if (refusedId(static_cast<int32_t>(next)) || next > INT32_MAX) return ZRErrNoMoreNameSlot;
  append(table, static_cast<int32_t>(next), key, buckets);
  if (id) *id = static_cast<int32_t>(next);
  return 0;
}

int32_t NMgr_GetNameID(NameMgr *table, const char *name, int32_t length, int32_t *id) {
  const int32_t found = findName(table, keyOf(name, length));
  if (found < 0) return ZRErrVarNotFound;
  if (id) *id = slots(table)[found].id;
  return 0;
}

int32_t NMgr_GetNameFromID(NameMgr *table, int32_t id, const char **name) {
  const int32_t found = findId(table, id);
  if (found < 0) return ZRErrVarNotFound;
  if (name) *name = slots(table)[found].name;
  return 0;
}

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
    if (std::memcmp(text, name, NMgrNameLength) == 0) {
      if (seen == n && std::memcmp(text, name, static_cast<size_t>(n)) == 0) return 0;
      return ZRErrNameCollision;
    }
    p += 2 + seen;
  }
  if (n > 0xFFFF || scope->used + 2 + n > scope->size) return ZRErrExhaustedResources;
  const uint16_t stored = static_cast<uint16_t>(n);
  std::memcpy(scope->buffer + scope->used, &stored, 2);
  std::memcpy(scope->buffer + scope->used + 2, name, static_cast<size_t>(n));
  scope->used += 2 + n;
  return 0;
}
