// Build tool: compiles one function of the language into a static code template that the
// program image holds, and writes it as a C++ source file.
//
//   compile_template SOURCE.krn OUTPUT.cpp ACCESSOR HEADER
//
// The function (the first one of SOURCE) is compiled without variable names or line markers by
// a throwaway engine, and its code header and code are written as an 8-byte aligned word array
// behind `const KRNBytecode *ACCESSOR()`, declared in HEADER. Static code runs in any engine,
// so the tool refuses every instruction that names something of the compiling engine's own
// tables: user functions by index, extension functions, fields and globals by name-table
// offset, function references, inline function literals and line markers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compiler.h"
#include "runtime/error_codes.h"
#include "runtime/frames.h"
#include "vm/vm.h"

namespace {

constexpr int64_t kBlockBytes = 16 << 20;

struct Refused {
  uint16_t opcode;
  const char *why;
};
const Refused kRefused[] = {
    {KRNOpDeclare, "a global or persistent declaration"},
    {KRNOpField, "a field named by the engine's name table"},
    {KRNOpElementField, "a field named by the engine's name table"},
    {KRNOpInline, "an inline function literal"},
    {KRNOpFunctionRef, "a function reference"},
    {KRNOpCallUser, "a call of a user function by index"},
    {KRNOpReservedCall, "a reserved call"},
    {KRNOpLine, "a line marker"},
    {KRNOpShowVar, "a statement that shows its value"},
    {KRNOpAssignShow, "a statement that shows its value"},
    {KRNOpShowNamed, "a statement that shows its value"},
};

int fail(const char *what, const std::string &detail) {
  std::fprintf(stderr, "compile_template: %s%s\n", what, detail.c_str());
  return 1;
}

bool readFile(const char *path, std::string *text) {
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  std::fclose(f);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) return fail("usage: compile_template SOURCE.krn OUTPUT.cpp ACCESSOR HEADER", "");
  std::string text;
  if (!readFile(argv[1], &text)) return fail("cannot read ", argv[1]);
  // The function begins at its header line; the comment lines before it are left out.
  size_t at = text.compare(0, 9, "function ") == 0 ? 0 : text.find("\nfunction ");
  if (at == std::string::npos) return fail("no function in ", argv[1]);
  if (at > 0) ++at;
  int32_t firstLine = 1;
  for (size_t i = 0; i < at; ++i) firstLine += text[i] == '\n';
  const size_t nameStart = text.find('=', at) + 1;
  size_t nameEnd = text.find('(', nameStart);
  std::string name = text.substr(nameStart, nameEnd - nameStart);
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();

  void *block = std::malloc(kBlockBytes);
  KRNContext *ctx = nullptr;
  if (block == nullptr || KRN_New(block, kBlockBytes, &ctx) != KRNOk) return fail("no engine", "");
  KRN_DebuggingInfo(ctx, 0);
  int32_t index = -1;
  int32_t rc = AddUserFunctionHeader(ctx, name.data(), static_cast<int32_t>(name.size()), nullptr, 0,
                                     0, 0, 0, 0, &index);
  if (rc == KRNOk)
    rc = KRNAddUserFunctionById(ctx, index, text.data() + at, static_cast<int32_t>(text.size() - at),
                                1, firstLine, 1);
  if (rc != KRNOk) {
    int32_t line = 0;
    char message[256] = {};
    KRN_GetErrorMessage(ctx, rc, 0, reinterpret_cast<uint8_t *>(message), sizeof message, &line);
    return fail("the template does not compile: ", message);
  }
  const int32_t start = KRNRecordAt(ctx, index)->code;
  const KRNBytecode *words = ctx->codeBase + start;
  const uint32_t end = ctx->codeTop;
  KRNCodeHeader header;
  std::memcpy(&header, words, sizeof header);
  if (start % 4 != 0) return fail("the code header is not 8-byte aligned", "");
  if (!(header.flags & KRNCodeNoNames)) return fail("variable names were kept", "");
  const uint32_t first = 4 + header.nargin;
  uint32_t length = end - static_cast<uint32_t>(start);
  for (uint32_t w = first; w < length;) {
    const KRNBytecode op = words[w];
    for (const Refused &r : kRefused)
      if (op == r.opcode)
        return fail("the template holds ", std::string(r.why) + " at word " + std::to_string(w));
    if (op >= KRNOpExtensionBase)
      return fail("the template calls an extension function at word ", std::to_string(w));
    const int32_t n = KRNGetInstrLength(words + w);
    if (n < 1) return fail("unreadable code at word ", std::to_string(w));
    w += static_cast<uint32_t>(n);
    if (op == KRNOpEndOfCode && w >= length) break;
  }

  FILE *out = std::fopen(argv[2], "w");
  if (out == nullptr) return fail("cannot write ", argv[2]);
  std::fprintf(out, "// Generated at build time from %s by compile_template: do not edit.\n",
               std::strrchr(argv[1], '/') ? std::strrchr(argv[1], '/') + 1 : argv[1]);
  std::fprintf(out, "// Header: flags %u, %u variables, %u inputs, %u outputs; %u words.\n",
               header.flags, header.variables, header.nargin, header.nargout, length);
  std::fprintf(out, "#include \"%s\"\n\nnamespace {\n\nalignas(8) const KRNBytecode kTemplate[] = {", argv[4]);
  for (uint32_t w = 0; w < length; ++w)
    std::fprintf(out, "%s%u,", w % 12 == 0 ? "\n    " : " ", words[w]);
  std::fprintf(out, "\n};\n\n} // namespace\n\nconst KRNBytecode *%s() { return kTemplate; }\n", argv[3]);
  std::fclose(out);
  std::free(block);
  return 0;
}
