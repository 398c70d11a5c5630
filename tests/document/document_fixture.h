// Test fixture: a document context in a block owned by the test, grown by the test's own
// expand-memory callback (a new buffer each time, the old one poisoned so that a stale address
// shows at once), with stream 2 captured, and helpers that write compiled document elements the
// way the document reader lays them out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/core/areas.h"
#include "document/document.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "runtime/search_path.h"

struct DocBlock {
  std::unique_ptr<uint64_t[]> mem;
  int32_t size = 0;           // bytes of the block the test owns
  int32_t maxSize = 1 << 30;  // growth beyond this is refused
  int32_t fixedGrowth = 0;    // when set, the size every growth asks for
  int32_t reserve = 0;        // when set, bytes held from the start: growth up to it stays in place
  bool refuse = false;        // refuse growth (after moving the block when moveOnRefusal)
  bool moveOnRefusal = false;
  int growths = 0;
  std::string err;            // what the engine wrote on stream 2
  std::string out;            // and on stream 1
  std::map<std::string, std::string> files; // what the "+readlib" hook reads
  std::map<std::string, int32_t> refusals;  // names the hook finds but cannot read, and why
  bool remoteFiles = false;   // the hook marks what it reads as needing the sandbox
  ZRContext *ctx = nullptr;

  static int32_t writeHook(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *user) {
    if (fd != 1 && fd != 2) return KRNHookPassOn;
    DocBlock *b = static_cast<DocBlock *>(user);
    (fd == 2 ? b->err : b->out).append(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
    return 0;
  }

  static int32_t readHook(KRNContext *, const char *name, const char *suffix, const char *, uint8_t *buffer,
                          int32_t bufSize, int32_t *len, int32_t *, uint8_t *remote, void *user) {
    DocBlock *b = static_cast<DocBlock *>(user);
    std::string key = name;
    if (suffix != nullptr) key += std::string(".") + suffix;
    if (const auto refused = b->refusals.find(key); refused != b->refusals.end()) return refused->second;
    const auto found = b->files.find(key);
    if (found == b->files.end()) return KRNErrFileNotFound;
    const int32_t n = std::min(bufSize, static_cast<int32_t>(found->second.size())); // cut, as hosts do
    if (buffer != nullptr) std::memcpy(buffer, found->second.data(), static_cast<size_t>(n));
    if (len) *len = n;
    if (remote && b->remoteFiles) *remote = 1;
    return 0;
  }

  // Moves the contents into a new buffer of newSize bytes.
  void moveTo(int32_t newSize) {
    std::unique_ptr<uint64_t[]> bigger(new uint64_t[static_cast<size_t>(newSize + 7) / 8]());
    std::memcpy(bigger.get(), mem.get(), static_cast<size_t>(std::min(size, newSize)));
    std::memset(mem.get(), 0xA5, static_cast<size_t>(size));
    mem = std::move(bigger);
    size = newSize;
  }

  // The host's protocol: refused when 5/4 of the given size reaches the maximum, else 3/2 of it.
  static int32_t expand(ZRContext **block, int32_t *given, void *user) {
    DocBlock *b = static_cast<DocBlock *>(user);
    if (b->refuse) {
      if (b->moveOnRefusal) {
        b->moveTo(b->size);
        *block = reinterpret_cast<ZRContext *>(b->mem.get());
      }
      return 0;
    }
    const int64_t asked = b->fixedGrowth ? b->fixedGrowth : *given + *given / 2;
    if (*given + *given / 4 >= b->maxSize || asked <= b->size) return 0;
    const int32_t grown = static_cast<int32_t>(std::min<int64_t>(asked, b->maxSize));
    if (grown <= b->reserve)
      b->size = grown; // the block stays where it is
    else
      b->moveTo(grown);
    b->growths += 1;
    *block = reinterpret_cast<ZRContext *>(b->mem.get());
    *given = b->size;
    return 1;
  }

  // Builds a context in a block of bytes; the set-up status.
  int32_t create(int32_t bytes) {
    size = bytes;
    mem.reset(new uint64_t[static_cast<size_t>(std::max(bytes, reserve) + 7) / 8]());
    const int32_t rc = ZR_InitZR(&ctx, mem.get(), bytes, "UTF-8", 1);
    if (rc == 0) {
      if (reserve > 0) ZR_SetExpandMemInPlace(ctx, 1);
      records[0] = KRNXFnRecord("+write", KRNHookFunction(writeHook), 1, 0, 0, 0, this);
      records[1] = KRNXFnRecord("+readlib", KRNHookFunction(readHook), 0, 0, 0, 0, this);
      EXPECT_EQ(ZR_SetExtensionFunctions(ctx, records), 0);
      ZR_SetExpandMemCallback(ctx, expand, this);
    }
    return rc;
  }

  KRNXFnStruct records[3] = {}; // the "+write" and "+readlib" hooks; in place while the block lives

  // Loads a document from its text into a new instance; the reader's status.
  int32_t load(const std::string &text, int32_t *id, const char *name = "doc.zr", uint8_t keepSource = 0,
               const char *data = nullptr) {
    uint8_t created = 0;
    int32_t lines = 0;
    return ZR_LoadZRFile(&ctx, id, &created, name, -1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                         &lines, data, -1, keepSource, nullptr, nullptr);
  }
  // Runs a command line in the current figure: what it writes on stream 1, then "|" and what it
  // writes on stream 2 when it does.
  std::string command(const std::string &text) {
    out.clear();
    err.clear();
    ZR_ExecCommand(&ctx, text.data(), static_cast<int32_t>(text.size()));
    return out + (err.empty() ? "" : "|" + err);
  }
  // Loads a document file through the "+readlib" hook.
  int32_t loadFile(const char *name, int32_t *id, uint8_t keepSource = 0) {
    uint8_t created = 0;
    return ZR_LoadZRFile(&ctx, id, &created, name, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, keepSource,
                         nullptr, nullptr);
  }
};

// The smallest block (a multiple of 2048 bytes) in which a document context can be set up.
inline int32_t smallestBlock() {
  static int32_t smallest = 0;
  if (smallest == 0) {
    for (int32_t bytes = 8192;; bytes += 2048) {
      DocBlock b;
      if (b.create(bytes) == 0) {
        smallest = bytes;
        break;
      }
    }
  }
  return smallest;
}

inline NameMgr *names(ZRContext *ctx) { return reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)); }
inline ZRVariableMgr *store(ZRContext *ctx) {
  return reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
}

// The name id of a variable name.
inline int32_t nameIdOf(ZRContext *ctx, const char *name) {
  int32_t nameId = 0;
  EXPECT_EQ(NMgr_GetNameID(names(ctx), name, -1, &nameId), 0) << name;
  return nameId;
}
// Pushes the value of variable nameId in the current frame of instance id onto the value stack.
inline void pushStored(ZRContext *ctx, int32_t id, int32_t nameId) {
  int32_t size = 0;
  void *data = nullptr;
  EXPECT_EQ(ZRV_GetVariable(store(ctx), id, 0, nameId, &size, &data), 0);
  EXPECT_EQ(KRN_PushObject(ZR_GetKRNPtr(ctx), static_cast<const double *>(data)), 0);
}
// The real parts of the matrix in variable nameId, row by row.
inline std::vector<double> storedMatrix(ZRContext *ctx, int32_t id, int32_t nameId) {
  pushStored(ctx, id, nameId);
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  int32_t m = 0, n = 0;
  double *re = nullptr, *im = nullptr;
  EXPECT_EQ(KRN_GetMatrix(krn, 0, &m, &n, &re, &im), 0);
  std::vector<double> v(re, re + m * n);
  KRN_RemoveObjects(krn, 0, 1);
  return v;
}
// The real scalar in variable nameId (-1 when it holds none).
inline double storedReal(ZRContext *ctx, int32_t id, int32_t nameId) {
  pushStored(ctx, id, nameId);
  double v = -1;
  EXPECT_EQ(KRN_PopReal(ZR_GetKRNPtr(ctx), &v), 0);
  return v;
}

// Writes compiled elements at the end of the elements area, as the document reader does.
struct ElementWriter {
  ZRContext *ctx;
  int32_t doc = -1; // word index of the last header written

  int32_t *grow(int32_t words) {
    int32_t *w = ZRGetElements(ctx) + ctx->elementsUsed;
    ctx->elementsUsed += words;
    return w;
  }
  // Returns the element's offset from the current document's header.
  int32_t element(int32_t type, std::vector<int32_t> payload) {
    const int32_t at = ctx->elementsUsed;
    int32_t *w = grow(2 + static_cast<int32_t>(payload.size()));
    w[0] = type;
    w[1] = 2 + static_cast<int32_t>(payload.size());
    std::copy(payload.begin(), payload.end(), w + 2);
    return at - doc;
  }
  int32_t header(int32_t instanceId, int32_t library, const char *name) {
    doc = ctx->elementsUsed;
    const int32_t n = static_cast<int32_t>(std::strlen(name));
    const int32_t length = ZRLibHeaderLength(n);
    int32_t *w = grow(length);
    std::fill(w, w + length, 0);
    w[0] = ZRElHeader;
    w[1] = length;
    w[2] = instanceId;
    w[3] = library;
    w[4] = n;
    std::memcpy(w + 5, name, static_cast<size_t>(n));
    return 0;
  }
  // A string or text element: {u32 length, bytes, NUL, padding}.
  int32_t text(int32_t type, const std::string &s) {
    std::vector<int32_t> payload(1 + (s.size() + 1 + 3) / 4, 0);
    payload[0] = static_cast<int32_t>(s.size());
    std::memcpy(payload.data() + 1, s.data(), s.size());
    return element(type, payload);
  }
  // A handler without outputs or inputs calling the function of name id fn (-1: none); with a
  // filter word for the mouse handlers that take one.
  int32_t handler(int32_t type, int32_t fn, int32_t filter) { return element(type, {filter, fn, 0, 0}); }
  int32_t handler(int32_t type, int32_t fn) { return element(type, {fn, 0, 0}); }
};
