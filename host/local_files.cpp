// Local files for the engine: library sources and other files named through the search path are
// read with the C library; nothing with a URL scheme is ever fetched, so no code reaches the
// engine from the network. The path table is static data registered once per engine.
#include "host/local_files.h"

#include <cstdio>

#include "runtime/error_codes.h"
#include "runtime/search_path.h"

namespace {

// The path table: a section marker, the records of the search path, and the end record.
KRNXFnStruct pathTable[KRNPathRecordCount + 2];

// Size of an open file, or -1.
long fileSize(std::FILE *f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

} // namespace

int32_t HostReadLocalFile(const char *path, int32_t isURL, uint8_t *buffer, int32_t bufSize,
                          int32_t *len) {
  if (path == nullptr || isURL) return KRNErrFileNotFound;
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return KRNErrFileNotFound;
  const long size = fileSize(f);
  int32_t rc = KRNErrFileNotFound;
  if (size >= 0 && size <= INT32_MAX) {
    int32_t n = static_cast<int32_t>(size);
    if (buffer != nullptr) {
      if (n > bufSize) n = bufSize < 0 ? 0 : bufSize;
      if (std::fread(buffer, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n)) rc = KRNOk;
    } else {
      rc = KRNOk;
    }
    if (rc == KRNOk && len != nullptr) *len = n;
  }
  std::fclose(f);
  return rc;
}

int32_t HostRegisterLocalFiles(KRNContext *ctx) {
  if (pathTable[1].name[0] == '\0') {
    std::snprintf(pathTable[0].name, sizeof pathTable[0].name, "!files");
    KRNPathExtensionRecords(pathTable + 1, KRNPathRecordCount, HostReadLocalFile, nullptr);
  }
  KRNSetPath(".", 1);
  return KRN_AddExtensionFunctions(ctx, pathTable, 1);
}
