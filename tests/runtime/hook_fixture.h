// Test fixture for code that talks to the host through hook records: an engine block plus
// extension tables built per test (kept alive as long as the context), a capturing "+write"
// hook, and readers of strings on the stack.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "runtime/streams.h"
#include "engine_fixture.h"

// Library files served from memory by a "+readlib" hook: name "." suffix -> text. Register
// readMemoryLibrary with the MemoryLibrary as its user data.
struct MemoryLibrary {
  std::map<std::string, std::string> files;
};

inline int32_t readMemoryLibrary(KRNContext *, const char *name, const char *suffix, const char *,
                                 uint8_t *buf, int32_t bufSize, int32_t *len, int32_t *, uint8_t *,
                                 void *ud) {
  const auto *lib = static_cast<const MemoryLibrary *>(ud);
  const auto it = lib->files.find(std::string(name) + "." + (suffix ? suffix : ""));
  if (it == lib->files.end()) return KRNErrFileNotFound;
  const int32_t size = static_cast<int32_t>(it->second.size());
  if (buf != nullptr) {
    if (size > bufSize) return KRNErrDataOverflow;
    std::memcpy(buf, it->second.data(), it->second.size());
  }
  *len = size;
  return KRNOk;
}

// Everything a capturing "+write" hook received: "fd:text|" per call.
struct WriteLog {
  std::string text;
  int32_t answer = 0;     // what the hook answers
  int32_t onlyFd = -1;    // >= 0: answer 301 for other streams
};

inline int32_t logWrite(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *ud) {
  WriteLog *log = static_cast<WriteLog *>(ud);
  if (log->onlyFd >= 0 && fd != log->onlyFd) return KRNHookPassOn;
  if (len == 0) return log->answer; // the printf engine's probe for the line end
  log->text += std::to_string(fd) + ":" + std::string(reinterpret_cast<const char *>(data), len) + "|";
  return log->answer;
}

inline KRNXFnStruct hookRecord(const char *name, KRNXFnFunction fn, void *userData = nullptr,
                               uint8_t flag = 0, int32_t number = 0) {
  KRNXFnStruct r{};
  r.fn = fn;
  r.userData = userData;
  r.number = number;
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.minNargin = flag;
  return r;
}

class HookTest : public EngineTest {
protected:
  std::deque<std::vector<KRNXFnStruct>> tables;

  // Registers a table of the given records (an end record is added).
  void addTable(std::vector<KRNXFnStruct> records, bool prepend = false) {
    records.push_back(KRNXFnStruct{});
    tables.push_back(std::move(records));
    ASSERT_EQ(KRN_AddExtensionFunctions(ctx, tables.back().data(), prepend ? 1 : 0), 0);
  }
  // A "+write" record logging into log.
  void addWriter(WriteLog *log, uint8_t eolMode = 1, bool prepend = false) {
    addTable({hookRecord("+write", KRNHookFunction(logWrite), log, eolMode)}, prepend);
  }
  // The engine's error table, as the host registers it.
  void addErrorTable(const KRNErrorMsg *table = standardKRNErrorMsg, bool prepend = false) {
    addTable({hookRecord("+errmsgtable", KRNErrorTableHook(table))}, prepend);
  }
};

// The string (char array) at depth, narrowed to bytes.
inline std::string stringAt(KRNContext *ctx, int depth = 0) {
  std::vector<uint8_t> buf(1 << 16);
  int32_t len = 0;
  EXPECT_EQ(KRN_GetString(ctx, depth, buf.data(), static_cast<int32_t>(buf.size()), &len), 0);
  return std::string(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(len));
}

inline std::string popStringValue(KRNContext *ctx) {
  std::string s = stringAt(ctx, 0);
  KRN_RemoveObjects(ctx, 0, 1);
  return s;
}
