// Walking the compiled elements of one document: finding its header element, the next element
// of a kind in the instance's current language, its text elements, and the instance that holds
// a document by file name.
//
// Language scope: a `beginlanguage` element opens scope when it is the instance's current
// language, a language alias when the element it repeats is, an `endlanguage` element closes
// it; elements outside every language section are in scope only before the first
// `endlanguage`. A walk never trusts a length word: an element that would run past the words in
// use ends it.
#include "document/core/elements.h"

#include <cstring>

#include "document/core/areas.h"

namespace {

// The scope after the language element at pos (offset from the document's header), or the
// scope unchanged for other elements.
bool scopeAfter(const int32_t *w, int32_t pos, int32_t offset, int32_t language, bool scope) {
  switch (w[pos]) {
  case ZRElBeginLanguage:
    return offset == language;
  case ZRElLanguageAlias:
    return w[pos + 1] > 2 && w[pos + 2] == language;
  case ZRElEndLanguage:
    return false;
  default:
    return scope;
  }
}

} // namespace

const char *ZRElementString(const int32_t *payload, int32_t words, int32_t *length) {
  if (words < 1 || payload[0] < 0 || payload[0] >= 4 * (words - 1)) return nullptr;
  if (length) *length = payload[0];
  return reinterpret_cast<const char *>(payload + 1);
}

const char *ZRHeaderFileName(const int32_t *w, int32_t *length) {
  const char *name = w[1] > ZRLibHeaderWords ? ZRElementString(w + ZRLibHeaderWords, w[1] - ZRLibHeaderWords, length) : nullptr;
  if (name == nullptr) {
    *length = 0;
    return "";
  }
  return name;
}

int32_t ZRGetLibOffset(ZRContext *ctx, int32_t id, int32_t *offset) {
  const int32_t *w = ZRGetElements(ctx);
  for (int32_t pos = 0; ZRIsElement(w, ctx->elementsUsed, pos); pos = ZRNextElement(w, ctx->elementsUsed, pos)) {
    if (w[pos] == ZRElHeader && w[pos + 1] >= 4 && w[pos + 2] == id) {
      if (offset) *offset = pos;
      return 0;
    }
  }
  return ZRErrNonexistentInstance;
}

int32_t ZRGetNextLibElement(ZRContext *ctx, int32_t id, int32_t *offset, int32_t type) {
  const ZRInstance *instance = ZRGetInstance(ctx, id);
  int32_t doc = 0;
  if (instance == nullptr || ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
  const int32_t language = instance->language;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  const int32_t wanted = type == ZRElInitOfLanguage ? ZRElInit : type;
  // A continued walk resumes right after an element that was in scope.
  bool scope = !(type == ZRElInitOfLanguage && *offset < 0);
  int32_t pos = *offset < 0 ? doc : doc + *offset;
  if (*offset >= 0 || type != ZRElHeader) pos = ZRNextElement(w, used, pos);
  for (; ZRIsElement(w, used, pos); pos = ZRNextElement(w, used, pos)) {
    const int32_t t = w[pos];
    if (t == ZRElHeader) {
      if (type != ZRElHeader) return ZRNoMoreElements;
      scope = true; // a new document
    }
    scope = scopeAfter(w, pos, pos - doc, language, scope);
    if ((type == ZRElBeginLanguage && t == ZRElBeginLanguage) || (t == wanted && scope)) {
      *offset = pos - doc;
      return 0;
    }
  }
  return ZRNoMoreElements;
}

int32_t GetTextElement(ZRContext *ctx, int32_t id, int32_t type, const char **text, int32_t *length) {
  const ZRInstance *instance = ZRGetInstance(ctx, id);
  int32_t doc = 0;
  if (instance == nullptr || ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
  const int32_t *w = ZRGetElements(ctx);
  const int32_t used = ctx->elementsUsed;
  bool scope = true;
  for (int32_t pos = ZRNextElement(w, used, doc); ZRIsElement(w, used, pos); pos = ZRNextElement(w, used, pos)) {
    const int32_t t = w[pos];
    if (t == ZRElHeader || t == ZRElMenu || t == ZRElFigure) break;
    scope = scopeAfter(w, pos, pos - doc, instance->language, scope);
    if (t != type || !scope) continue;
    const char *s = ZRElementString(w + pos + 2, w[pos + 1] - 2, length);
    if (s == nullptr) break;
    if (text) *text = s;
    return 0;
  }
  return ZRNoMoreElements;
}

int32_t ZRGetInstanceIdByName(ZRContext *ctx, const char *fileName) {
  const size_t n = std::strlen(fileName);
  const int32_t *w = ZRGetElements(ctx);
  for (int32_t i = 0; i < ctx->instanceCount; ++i) {
    const int32_t id = ZRInstanceSlot(ctx, i)->id;
    int32_t doc = 0;
    if (ZRGetLibOffset(ctx, id, &doc) != 0) continue;
    int32_t length = 0;
    const char *name = ZRHeaderFileName(w + doc, &length);
    const size_t len = static_cast<size_t>(length);
    if (len < n || std::memcmp(name, fileName, n) != 0) continue;
    if (len == n || name[n] == '.') return id;
  }
  return -1;
}
