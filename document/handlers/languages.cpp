// Document languages: the `beginlanguage` sections of a document, each named by a text of a
// first name and, after a ';', a second name (its alias); the listing of the languages for the
// host, the current language of an instance and its change by name.
//
// An instance's language is the offset of a `beginlanguage` element from its document's header
// element, -2 when the document has none. Each language is listed once, by the first section
// that names its second name.
#include "runtime/kru.h"
#include <cstring>

#include "document/core/elements.h"

namespace {

bool sameFolded(const char *a, int32_t an, const char *b, int32_t bn) {
  return a != nullptr && an == bn && KRUAreStringsEqual(a, an, b, bn, 1);
}

} // namespace

int32_t GetLanguageStrings(ZRContext *ctx, int32_t id, int32_t offset, const char **first,
                           int32_t *firstLength, const char **second, int32_t *secondLength) {
  const char *f = nullptr, *s = nullptr;
  int32_t fn = 0, sn = 0, doc = 0;
  if (offset >= 0) {
    if (ZRGetLibOffset(ctx, id, &doc) != 0) return ZRErrNonexistentInstance;
    const int32_t *w = ZRGetElements(ctx);
    const int32_t at = doc + offset;
    if (!ZRIsElement(w, ctx->elementsUsed, at) || w[at] != ZRElBeginLanguage) return ZRErrUndefElement;
    int32_t n = 0;
    const char *text = ZRElementString(w + at + 2, w[at + 1] - 2, &n);
    if (text == nullptr) return ZRErrUndefElement;
    const void *semicolon = std::memchr(text, ';', static_cast<size_t>(n));
    const int32_t k = semicolon ? static_cast<int32_t>(static_cast<const char *>(semicolon) - text) : n;
    f = text;
    fn = k;
    s = text;
    sn = n;
    if (k < n - 1) {
      s = text + k + 1;
      sn = n - k - 1;
    }
  }
  if (first) *first = f;
  if (firstLength) *firstLength = fn;
  if (second) *second = s;
  if (secondLength) *secondLength = sn;
  return 0;
}

int32_t ZR_GetNextLanguage(ZRContext *ctx, int32_t id, int32_t *offset, const char **first,
                           int32_t *firstLength, const char **second, int32_t *secondLength) {
  const int32_t searchStart = *offset;
  int32_t at = searchStart;
  for (;;) {
    const int32_t rc = ZRGetNextLibElement(ctx, id, &at, ZRElBeginLanguage);
    if (rc != 0) return rc;
    const char *alias = nullptr;
    int32_t aliasLength = 0;
    GetLanguageStrings(ctx, id, at, nullptr, nullptr, &alias, &aliasLength);
    // Listed already when a section before the search start has the same second name.
    bool listed = false;
    for (int32_t e = -1; !listed && ZRGetNextLibElement(ctx, id, &e, ZRElBeginLanguage) == 0 && e <= searchStart;) {
      const char *other = nullptr;
      int32_t otherLength = 0;
      GetLanguageStrings(ctx, id, e, nullptr, nullptr, &other, &otherLength);
      listed = otherLength == aliasLength && std::memcmp(other, alias, static_cast<size_t>(aliasLength)) == 0;
    }
    if (listed) continue;
    *offset = at;
    return GetLanguageStrings(ctx, id, at, first, firstLength, second, secondLength);
  }
}

int32_t ZR_GetLanguage(ZRContext *ctx, int32_t id, int32_t *offset, const char **first,
                       int32_t *firstLength, const char **second, int32_t *secondLength) {
  const ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (offset) *offset = in->language;
  return GetLanguageStrings(ctx, id, in->language, first, firstLength, second, secondLength);
}

int32_t ZR_SetLanguageByName(ZRContext *ctx, int32_t id, const char *name, int32_t length) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (length < 0) length = static_cast<int32_t>(std::strlen(name));
  int32_t offset = -1;
  const char *first = nullptr, *second = nullptr;
  int32_t firstLength = 0, secondLength = 0;
  for (;;) {
    const int32_t rc = ZR_GetNextLanguage(ctx, id, &offset, &first, &firstLength, &second, &secondLength);
    if (rc != 0) return rc;
    if (!sameFolded(first, firstLength, name, length) && !sameFolded(second, secondLength, name, length)) continue;
    in = ZRGetInstance(ctx, id);
    if (in->language == offset) return 0;
    in->language = offset;
    return ZRLanguageChanged;
  }
}

int32_t ZR_ShouldRebuildMenus(ZRContext *ctx, int32_t id) {
  ZRInstance *in = ZRGetInstance(ctx, id);
  if (in == nullptr || !in->menusChanged) return 0;
  in->menusChanged = 0;
  return 1;
}
