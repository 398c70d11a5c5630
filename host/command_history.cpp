// The command history store: entries packed oldest first in the data area of one block of 32-bit
// words (layout in command_history.h), with their offsets and lengths in two tables of M words.
//
// Kept true between calls: 0 <= count <= M; 0 <= cursor <= count; entry 0 starts at the data
// area's start and every other entry right after the one before; every entry lies inside the
// block and ends with its NUL byte. Dropping the oldest entry moves the others' bytes down once.
#include "host/command_history.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace {

enum : int32_t { kWords = 0, kMaxEntries = 1, kCount = 2, kCursor = 3, kTables = 4 };

constexpr char kSeparator[] = "\n!!\n";
constexpr int32_t kSeparatorLength = 4;

int32_t words(const uint32_t *b) { return static_cast<int32_t>(b[kWords]); }
int32_t maxEntries(const uint32_t *b) { return static_cast<int32_t>(b[kMaxEntries]); }
int32_t count(const uint32_t *b) { return static_cast<int32_t>(b[kCount]); }
int32_t dataStart(const uint32_t *b) { return 16 + 8 * maxEntries(b); }
int32_t dataEnd(const uint32_t *b) { return 4 * words(b); }
uint32_t &offsetOf(uint32_t *b, int32_t i) { return b[kTables + i]; }
uint32_t &lengthOf(uint32_t *b, int32_t i) { return b[kTables + maxEntries(b) + i]; }
uint32_t offsetOf(const uint32_t *b, int32_t i) { return b[kTables + i]; }
uint32_t lengthOf(const uint32_t *b, int32_t i) { return b[kTables + maxEntries(b) + i]; }
const char *bytesOf(const uint32_t *b, int32_t i) { return reinterpret_cast<const char *>(b) + offsetOf(b, i); }
char *bytesOf(uint32_t *b, int32_t i) { return reinterpret_cast<char *>(b) + offsetOf(b, i); }

// Where the next entry goes: after the newest, or at the data area's start.
int32_t freeStart(const uint32_t *b) {
  const int32_t n = count(b);
  return n == 0 ? dataStart(b) : static_cast<int32_t>(offsetOf(b, n - 1) + lengthOf(b, n - 1));
}

void dropOldest(uint32_t *b) {
  const int32_t n = count(b);
  assert(n > 0);
  const uint32_t first = lengthOf(b, 0);
  const int32_t end = freeStart(b);
  char *base = reinterpret_cast<char *>(b);
  std::memmove(base + dataStart(b), base + dataStart(b) + first,
               static_cast<size_t>(end - dataStart(b)) - first);
  for (int32_t i = 0; i + 1 < n; ++i) {
    offsetOf(b, i) = offsetOf(b, i + 1) - first;
    lengthOf(b, i) = lengthOf(b, i + 1);
  }
  b[kCount] = static_cast<uint32_t>(n - 1);
  if (b[kCursor] > 0) --b[kCursor];
}

void answer(const uint32_t *b, int32_t i, const char **text, int32_t *length) {
  *text = bytesOf(b, i);
  *length = static_cast<int32_t>(lengthOf(b, i));
}

void answerNone(const char **text, int32_t *length) {
  *text = nullptr;
  *length = 0;
}

} // namespace

void HistInit(uint32_t *block, int32_t n) {
  block[kWords] = static_cast<uint32_t>(n);
  block[kMaxEntries] = static_cast<uint32_t>(n / 32);
  HistReset(block);
}

void HistReset(uint32_t *block) {
  block[kCount] = 0;
  block[kCursor] = 0;
  offsetOf(block, 0) = static_cast<uint32_t>(dataStart(block));
}

int32_t HistCount(const uint32_t *block) { return count(block); }

void HistPut(uint32_t *block, const char *bytes, int32_t length) {
  block[kCursor] = block[kCount];
  if (bytes == nullptr || length < 1 || bytes[0] == 0) return;
  const bool hasNul = bytes[length - 1] == 0;
  const int32_t textLength = hasNul ? length - 1 : length; // the bytes before the NUL
  const int32_t stored = textLength + 1;
  const int32_t n = count(block);
  if (n > 0 && lengthOf(block, n - 1) == static_cast<uint32_t>(stored) &&
      std::memcmp(bytesOf(block, n - 1), bytes, static_cast<size_t>(textLength)) == 0)
    return;
  if (stored > dataEnd(block) - dataStart(block)) return;
  // Old entries go while any remain; a store without room for one entry keeps nothing.
  while (count(block) > 0 && (count(block) >= maxEntries(block) || freeStart(block) + stored > dataEnd(block)))
    dropOldest(block);
  if (maxEntries(block) < 1) return;
  const int32_t i = count(block);
  const int32_t at = freeStart(block);
  char *dest = reinterpret_cast<char *>(block) + at;
  std::memcpy(dest, bytes, static_cast<size_t>(textLength));
  dest[textLength] = 0;
  offsetOf(block, i) = static_cast<uint32_t>(at);
  lengthOf(block, i) = static_cast<uint32_t>(stored);
  block[kCount] = static_cast<uint32_t>(i + 1);
  block[kCursor] = block[kCount];
}

void HistUp(uint32_t *block, const char **text, int32_t *length) {
  if (block[kCursor] == block[kCount] && *text != nullptr && *length > 0) {
    HistPut(block, *text, *length);
    if (block[kCursor] > 0) --block[kCursor]; // at the typed text, or the newest entry equal to it
  }
  if (count(block) == 0) return answerNone(text, length);
  if (block[kCursor] > 0) --block[kCursor];
  answer(block, static_cast<int32_t>(block[kCursor]), text, length);
}

void HistDown(uint32_t *block, const char **text, int32_t *length) {
  const int32_t n = count(block);
  if (n == 0) return answerNone(text, length);
  int32_t cursor = static_cast<int32_t>(block[kCursor]) + 1;
  if (cursor > n - 1) cursor = n - 1;
  block[kCursor] = static_cast<uint32_t>(cursor);
  answer(block, cursor, text, length);
}

void HistGet(const uint32_t *block, int32_t index, const char **text, int32_t *length) {
  if (index < 0 || index >= count(block)) return answerNone(text, length);
  answer(block, index, text, length);
}

void HistHome(uint32_t *block) { block[kCursor] = block[kCount]; }

int32_t HistDump(const uint32_t *block, int32_t max, HistWriteFn write, void *data) {
  const int32_t n = count(block);
  for (int32_t i = n - max > 0 ? n - max : 0; i < n; ++i) {
    int32_t rc = write(bytesOf(block, i), static_cast<int32_t>(lengthOf(block, i)), data);
    if (rc == 0) rc = write(kSeparator, kSeparatorLength, data);
    if (rc != 0) return rc;
  }
  return 0;
}

void HistRestore(uint32_t *block, HistReadFn read, void *data) {
  HistInit(block, words(block));
  // The entry being read, with its separator; an entry longer than the data area is skipped up
  // to the separator that ends it. A separator counts only right after an entry's NUL, so that a
  // command of several lines holding a line "!!" stays whole (the last five bytes read are kept
  // apart to find it).
  std::vector<char> entry(static_cast<size_t>(dataEnd(block) - dataStart(block) + kSeparatorLength + 1));
  const int32_t capacity = static_cast<int32_t>(entry.size());
  int32_t used = 0;
  bool tooLong = false;
  char last[kSeparatorLength + 1] = {1, 1, 1, 1, 1};
  char chunk[4096];
  for (;;) {
    int32_t got = 0;
    if (read(chunk, static_cast<int32_t>(sizeof chunk), &got, data) != 0 || got <= 0) return;
    for (int32_t k = 0; k < got && k < static_cast<int32_t>(sizeof chunk); ++k) {
      const char c = chunk[k];
      std::memmove(last, last + 1, kSeparatorLength);
      last[kSeparatorLength] = c;
      if (used < capacity) entry[static_cast<size_t>(used++)] = c;
      else tooLong = true;
      if (last[0] != 0 || std::memcmp(last + 1, kSeparator, kSeparatorLength) != 0) continue;
      if (!tooLong) HistPut(block, entry.data(), used - kSeparatorLength);
      used = 0;
      tooLong = false;
      std::memset(last, 1, sizeof last);
    }
  }
}
