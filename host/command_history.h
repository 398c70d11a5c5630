// The command history: a fixed store of the commands typed at the prompt, browsed with the up
// and down arrows and kept from one session to the next in its stored form.
//
// The store is one block of N 32-bit words, written only by these plain functions:
//   word 0 N, word 1 M = N / 32 (the most entries), word 2 the count, word 3 the browsing
//   cursor (0 ... count; count means not browsing), words 4 ... 4 + M - 1 the byte offset of
//   each entry from the block's start, words 4 + M ... 4 + 2M - 1 their byte lengths, and from
//   byte 16 + 8M to byte 4N the entries' bytes, oldest first, one after the other.
// An entry is the command's UTF-8 text and its NUL (its length counts the NUL); it is never
// empty, and no entry equals the one stored just before it.
// Stored form: each entry with its NUL, oldest first, followed by "\n!!\n".
#pragma once

#include <cstdint>

constexpr int32_t kHistDefaultWords = 8192; // 32 KiB: 256 entries, 30,704 bytes of text
constexpr int32_t kHistSavedEntries = 100;  // the newest entries kept from one session to the next

// Writes bytes (length bytes) somewhere; 0 when written.
typedef int32_t (*HistWriteFn)(const char *bytes, int32_t length, void *data);
// Reads at most maximum bytes into buffer and sets *count (0 at the end); 0 when it could read.
typedef int32_t (*HistReadFn)(char *buffer, int32_t maximum, int32_t *count, void *data);

// Makes an empty store of n words (n >= 64).
void HistInit(uint32_t *block, int32_t n);
// Empties the store (its capacity stays).
void HistReset(uint32_t *block);
int32_t HistCount(const uint32_t *block);
// Stores bytes[0, length) as the newest entry (length counts the NUL; a text without its NUL
// gets one). Old entries are dropped to make room; an empty text, a repeat of the newest entry
// or a text longer than the data area is not stored. Browsing starts again from the newest end.
void HistPut(uint32_t *block, const char *bytes, int32_t length);
// The older entry. On entry *text and *length may give the command being typed (null or 0 when
// none): when the user is not browsing yet it is stored first, so that down finds it again. An
// empty store answers null and 0. At the oldest entry up answers it again.
void HistUp(uint32_t *block, const char **text, int32_t *length);
// The newer entry; at the newest entry down answers it again. An empty store answers null and 0.
void HistDown(uint32_t *block, const char **text, int32_t *length);
// Entry index (0 the oldest), or null and 0 outside 0 ... count - 1.
void HistGet(const uint32_t *block, int32_t index, const char **text, int32_t *length);
// Ends browsing: the cursor goes to the newest end.
void HistHome(uint32_t *block);
// Writes the newest maxEntries entries in the stored form. Returns 0 or the first error of write.
int32_t HistDump(const uint32_t *block, int32_t maxEntries, HistWriteFn write, void *data);
// Empties the store and rebuilds it from the stored form read through read: a separator counts
// only right after an entry's NUL. Bytes after the last separator are ignored; an entry too long
// for the data area is skipped.
void HistRestore(uint32_t *block, HistReadFn read, void *data);
