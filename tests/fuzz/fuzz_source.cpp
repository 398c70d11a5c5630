// Fuzz target: source text typed as one command line, compiled and run (within the poll budget).
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/command_loop.h"
#include "tests/fuzz/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  fuzz::Engine e;
  if (!fuzz::start(&e)) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::FILE *none = std::fopen("/dev/null", "r");
  ConsoleSource source;
  source.in = none; // console input meets the end of the input
  RunCommandLine(&e.host, text.data(), static_cast<int32_t>(text.size()), &source);
  std::fclose(none);
  fuzz::stop(&e);
  return 0;
}
