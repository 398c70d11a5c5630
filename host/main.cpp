// The terminal host `zr`: reads its options, builds the engine in its memory block and reports
// what it can do. Running commands needs the compiler and the virtual machine, which come later.
#include <cstdio>
#include <cstring>

#include "host/engine_host.h"

namespace {

constexpr const char kUsage[] =
    "Usage: zr [options]\n"
    "\n"
    "ZR, an interactive numeric computing environment (terminal host).\n"
    "\n"
    "Options:\n"
    "  --mem SIZE     size of the engine's memory block (default 8M)\n"
    "  --maxmem SIZE  size up to which the block may grow (default 64M)\n"
    "  --version      print the engine's version and exit\n"
    "  --help         print this help and exit\n"
    "\n"
    "SIZE is a number of bytes, or of kibibytes or mebibytes with the suffix K or M.\n";

int usageError(const char *message, const char *arg) {
  std::fprintf(stderr, "zr: %s%s\n", message, arg ? arg : "");
  std::fputs("Try 'zr --help'.\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  int64_t mem = kHostDefaultMemory;
  int64_t maxMem = kHostDefaultMaxMemory;
  bool maxGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s\n", KRN_GetVersionString());
      return 0;
    }
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--mem") == 0 || std::strcmp(a, "--maxmem") == 0) {
      if (i + 1 >= argc) return usageError("missing size after ", a);
      int64_t value = 0;
      if (!ParseMemorySize(argv[i + 1], &value)) return usageError("not a memory size: ", argv[i + 1]);
      if (a[2] == 'm' && a[3] == 'e') mem = value;
      else maxMem = value, maxGiven = true;
      ++i;
      continue;
    }
    if (a[0] == '-' && a[1] == '-') return usageError("unknown option ", a);
  }
  if (!maxGiven && maxMem < mem) maxMem = mem;
  if (maxMem < mem) return usageError("--maxmem is smaller than --mem", nullptr);

  EngineHost host;
  if (int32_t rc = EngineHostStart(&host, mem, maxMem); rc != 0) {
    std::fprintf(stderr, "zr: cannot start the engine in a block of %lld bytes (error %d)\n",
                 static_cast<long long>(mem), rc);
    return 1;
  }
  std::fputs("zr: commands cannot be run yet: the compiler and the virtual machine are not built.\n",
             stderr);
  EngineHostStop(&host);
  return 2;
}
