// The search path store and the search that expands a file name into candidate paths.
//
// The store is one NUL-terminated text of at most KRNPathCapacity bytes, shared by the whole
// process as the path is a setting of the host, not of one engine. A search tries the asking
// file's own directory first, then each entry up to the store's NUL (so the empty entry after a
// final ";" is never tried, while an empty entry between two ";" stands for the bare name).
// Candidates never exceed KRNCandidateMaxLength bytes: a longer expansion is skipped whole, so
// that no cut name can reach the host's reader.
#include "runtime/search_path.h"

#include <cstring>

namespace {

char pathStore[KRNPathCapacity + 1];
char whichBuffer[KRNCandidateSize];

// A candidate being built in a buffer of KRNCandidateSize bytes.
struct Candidate {
  char *text;
  int32_t len;
  bool tooLong;

  void put(const char *s, int32_t n) {
    if (tooLong || n <= 0) return;
    if (len + n > KRNCandidateMaxLength) {
      tooLong = true;
      return;
    }
    std::memcpy(text + len, s, static_cast<size_t>(n));
    len += n;
  }
  void put(const char *s) { put(s, static_cast<int32_t>(std::strlen(s))); }
  void putSuffix(const char *suffix) {
    if (suffix == nullptr || suffix[0] == 0) return;
    put(".", 1);
    put(suffix);
  }
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when the entry holds a %f, %b or %s code ("%%" is an escaped percent sign).
bool isTemplate(const char *entry, int32_t n) {
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (entry[i] != '%') continue;
    const char code = entry[i + 1];
    if (code == 'f' || code == 'b' || code == 's') return true;
    if (code == '%') ++i;
  }
  return false;
}

// Copies the entry with its codes substituted.
void expandCodes(Candidate &c, const char *entry, int32_t n, const char *name, const char *suffix) {
  for (int32_t i = 0; i < n; ++i) {
    const char ch = entry[i];
    const char code = i + 1 < n ? entry[i + 1] : 0;
    if (ch != '%' || (code != 'f' && code != 'b' && code != 's' && code != '%')) {
      c.put(&entry[i], 1);
      continue;
    }
    ++i;
    if (code == 'f' || code == 'b') c.put(name);
    if (code == 'f' || code == 's') c.putSuffix(suffix);
    if (code == '%') c.put("%", 1);
  }
}

// A directory completed with "/", the name and the suffix; an empty directory gives the bare
// name.
void completeDirectory(Candidate &c, const char *name, const char *suffix) {
  if (c.len > 0 && c.text[c.len - 1] != '/') c.put("/", 1);
  c.put(name);
  c.putSuffix(suffix);
}

struct Search {
  const char *name;
  const char *suffix;
  KRNReadFileCB readCB;
  uint8_t *buffer;
  int32_t bufSize;
  int32_t *len;
  uint8_t *remote;
  char *candidate;
  int32_t *refusal; // the first refusal met, or 300
};

bool tryCandidate(const Search &s, Candidate &c) {
  if (c.tooLong) return false;
  c.text[c.len] = 0;
  const int32_t url = KRNIsURLPath(c.text);
  const int32_t answer = s.readCB(c.text, url, s.buffer, s.bufSize, s.len);
  if (answer != KRNOk && answer != KRNReadSandboxed) {
    if (*s.refusal == KRNErrFileNotFound && KRNIsReadRefusal(answer)) *s.refusal = answer;
    return false;
  }
  if (s.remote) *s.remote = url != 0 || answer == KRNReadSandboxed ? 1 : 0;
  return true;
}

// Why a file cannot be read, by the reader's answer; the last record stands for no file.
struct Refusal {
  int32_t answer;
  const char *text;
};
constexpr Refusal kRefusals[] = {
    {KRNReadIsDirectory, "Is a directory"},
    {KRNReadNotPlainFile, "is not a plain file"},
    {KRNReadDenied, "Permission denied"},
    {KRNErrFileNotFound, "No such file or directory"},
};

bool tryCallerDirectory(const Search &s, const char *callerPath) {
  const char *slash = std::strrchr(callerPath, '/');
  Candidate c{s.candidate, 0, false};
  if (slash) c.put(callerPath, static_cast<int32_t>(slash - callerPath + 1));
  completeDirectory(c, s.name, s.suffix);
  return tryCandidate(s, c);
}

bool tryEntry(const Search &s, const char *entry, int32_t n) {
  Candidate c{s.candidate, 0, false};
  expandCodes(c, entry, n, s.name, s.suffix);
  if (!isTemplate(entry, n)) completeDirectory(c, s.name, s.suffix);
  return tryCandidate(s, c);
}

} // namespace

void KRNSetPath(const char *text, int32_t len) {
  if (text == nullptr) len = 0;
  else if (len < 0) len = static_cast<int32_t>(std::strlen(text));
  if (len > KRNPathCapacity) len = KRNPathCapacity;
  if (len > 0) std::memmove(pathStore, text, static_cast<size_t>(len));
  pathStore[len] = 0;
}

int32_t KRNGetPath(char *buf, int32_t size) {
  if (size < 1) return 0;
  int32_t n = static_cast<int32_t>(std::strlen(pathStore));
  if (n > size) n = size;
  std::memcpy(buf, pathStore, static_cast<size_t>(n));
  return n;
}

bool KRNIsReadRefusal(int32_t answer) {
  for (const Refusal &r : kRefusals)
    if (r.answer == answer) return answer != KRNErrFileNotFound;
  return false;
}

const char *KRNReadRefusalText(int32_t answer) {
  for (const Refusal &r : kRefusals)
    if (r.answer == answer) return r.text;
  return kRefusals[sizeof kRefusals / sizeof kRefusals[0] - 1].text;
}

int32_t KRNIsURLPath(const char *candidate) {
  int32_t letters = 0;
  while (isAsciiLetter(candidate[letters])) ++letters;
  return letters >= 2 && candidate[letters] == ':' ? 1 : 0;
}

int32_t KRNIsRemotePath(const char *candidate) {
  if (!KRNIsURLPath(candidate)) return 0;
  const bool file = (candidate[0] | 0x20) == 'f' && (candidate[1] | 0x20) == 'i' &&
                    (candidate[2] | 0x20) == 'l' && (candidate[3] | 0x20) == 'e' && candidate[4] == ':';
  return file ? 0 : 1;
}

int32_t ReadFile(const char *name, const char *suffix, const char *callerPath, char *candidate,
                 KRNReadFileCB readCB, uint8_t *buffer, int32_t bufSize, int32_t *len,
                 uint8_t *remote) {
  if (readCB == nullptr || name == nullptr) return KRNErrFileNotFound;
  char scratch[KRNCandidateSize];
  int32_t refusal = KRNErrFileNotFound;
  const Search s{name, suffix, readCB, buffer, bufSize, len, remote, candidate ? candidate : scratch, &refusal};
  if (callerPath && tryCallerDirectory(s, callerPath)) return KRNOk;
  for (const char *entry = pathStore; *entry;) {
    const char *end = std::strchr(entry, ';');
    if (end == nullptr) end = entry + std::strlen(entry);
    if (tryEntry(s, entry, static_cast<int32_t>(end - entry))) return KRNOk;
    entry = *end ? end + 1 : end;
  }
  return refusal;
}

int32_t KRNShSuppReadLibraryCallback(KRNContext *, const char *name, const char *suffix,
                                     const char *callerPath, uint8_t *buffer, int32_t bufSize,
                                     int32_t *len, int32_t *flag, uint8_t *remote, void *readCB) {
  int32_t ignored = 0;
  if (len == nullptr) len = &ignored;
  *len = 0;
  if (flag) *flag = 1;
  return ReadFile(name, suffix, callerPath, nullptr, reinterpret_cast<KRNReadFileCB>(readCB),
                  buffer, bufSize, len, remote);
}

const char *KRNPathWhich(KRNContext *, const char *name, const char *suffix, KRNReadFileCB readCB) {
  int32_t len = 0;
  if (ReadFile(name, suffix, nullptr, whichBuffer, readCB, nullptr, 0, &len, nullptr) != KRNOk)
    return nullptr;
  return whichBuffer;
}
