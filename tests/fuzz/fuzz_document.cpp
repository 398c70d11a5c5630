// Fuzz target: the bytes of a document (".zr") or, when they begin with "%ZR ", of a data file
// (".zrd"), opened as the terminal host opens a file: read into an instance, its figure made
// (init and draw handlers within the poll budget), then closed (terminate handlers).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/document_mode.h"
#include "tests/fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 18) return 0;
  fuzz::Engine e;
  if (!fuzz::start(&e)) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  const bool dataFile = size >= 4 && std::memcmp(data, "%ZR ", 4) == 0;
  int32_t id = -1;
  OpenDocumentFile(&e.host, dataFile ? "fuzz.zrd" : "fuzz.zr", text, &id);
  if (id >= 0) {
    e.polls = 0;
    CloseDocument(&e.host, id);
  }
  fuzz::stop(&e);
  return 0;
}
