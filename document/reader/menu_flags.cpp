// The generated function `_menuFlags` of a document whose menu, import or export entries carry
// enable or checkmark expressions: its inputs are the document's own variables, `_xdatatype`
// and `_param`; its outputs `_M` (enabled and checked per menu entry), `_I` and `_E` (enabled
// per import and export entry), one list per kind in entry order.
//
// The text is built in the largest free block of plot memory (scratch until the next plot
// record): the body from byte 4096 as the entries are read, the header at byte 0 at the end,
// padded with blanks up to the body. Nothing is ever written past the block: a body that would
// outgrow it answers 10001 at the end so that the reader grows the block and reads again (and,
// when growth is refused, reads once more without generating the function).
#include <cstring>

#include "document/reader/document_reader.h"

namespace {

constexpr int32_t kMinBuffer = 8192;
constexpr char kKindLetter[ZRMenuKindCount] = {'M', 'I', 'E'};
constexpr int32_t kFirstUserVariable = 106;

void append(ZRMenuFlagsText *m, const char *bytes, int32_t n) {
  if (m->overflow || m->pos + n > m->size) {
    m->overflow = 1;
    return;
  }
  std::memcpy(m->buffer + m->pos, bytes, static_cast<size_t>(n));
  m->pos += n;
}

void append(ZRMenuFlagsText *m, const char *s) { append(m, s, static_cast<int32_t>(std::strlen(s))); }

// Appends a list opening "_K=[" for kind.
void openList(ZRMenuFlagsText *m, int32_t kind) {
  const char open[] = {'_', kKindLetter[kind], '=', '[', '\0'};
  append(m, open);
}

// Writes the header at byte 0 and pads it to the body; false when it does not fit before it.
bool writeHeader(ZRDocReader *r) {
  ZRMenuFlagsText *m = &r->menu;
  int32_t pos = 0;
  const auto put = [&](const char *bytes, int32_t n) {
    if (pos + n <= ZRMenuFlagsBodyStart) std::memcpy(m->buffer + pos, bytes, static_cast<size_t>(n));
    pos += n;
  };
  put("function (_M,_I,_E)=_menuFlags(", 31);
  NameMgr *names = reinterpret_cast<NameMgr *>(ZRAreaStart(r->ctx, ZRAreaNames));
  bool first = true;
  int32_t nameId = 0;
  for (int32_t k = 0; ZRV_GetVarIdFromIndex(ZRReaderStore(r), r->id, k, 0, &nameId) == 0; ++k) {
    const char *name = nullptr;
    if (nameId < kFirstUserVariable || NMgr_GetNameFromID(names, nameId, &name) != 0) continue;
    if (!first) put(",", 1);
    first = false;
    put(name, static_cast<int32_t>(strnlen(name, NMgrNameLength)));
  }
  if (!first) put(",", 1);
  put("_xdatatype,_param)", 18);
  if (pos > ZRMenuFlagsBodyStart) return false;
  std::memset(m->buffer + pos, ' ', static_cast<size_t>(ZRMenuFlagsBodyStart - pos));
  return true;
}

} // namespace

int32_t ZRMenuFlagsAddEntry(ZRDocReader *r, int32_t kind, const char *enable, int32_t enableLength,
                            const char *check, int32_t checkLength) {
  ZRMenuFlagsText *m = &r->menu;
  if (!m->started) {
    m->started = 1;
    m->kind = -1;
    m->pos = ZRMenuFlagsBodyStart;
    double *data = nullptr;
    int32_t bytes = 0;
    ZRGetPlotBlockFreeMem(ZRGetPlotMemory(r->ctx), &data, &bytes);
    if (!r->menuFlagsOff && data != nullptr && bytes > kMinBuffer) {
      m->buffer = reinterpret_cast<char *>(data);
      m->size = bytes;
    }
  }
  if (m->buffer == nullptr) return 0;
  if (kind != m->kind) {
    append(m, m->kind < 0 ? ";" : "];\n");
    openList(m, kind);
    m->kind = kind;
  } else {
    append(m, "\n");
  }
  if (enable) append(m, enable, enableLength);
  else append(m, "1");
  if (kind == ZRMenuKindMenu) {
    append(m, ",");
    if (check) append(m, check, checkLength);
    else append(m, "0");
  }
  if (enable || check) m->expression = 1;
  return 0;
}

int32_t ZRMenuFlagsFinish(ZRDocReader *r) {
  ZRMenuFlagsText *m = &r->menu;
  if (m->buffer == nullptr || !m->expression) return 0;
  append(m, "];\n");
  for (int32_t kind = 0; kind < ZRMenuKindCount; ++kind) {
    if (r->entryKinds & (1u << kind)) continue;
    openList(m, kind);
    append(m, "];\n");
  }
  if (m->overflow) return ZRErrPlotOverflow;
  if (!writeHeader(r)) return 0;
  const int32_t rc = ZRCompileIntoDocument(r, m->buffer, m->pos, 1);
  if (rc != 0 && !ZRIsMemoryError(rc)) KRN_DisplayErrorMessage(ZR_GetKRNPtr(r->ctx), rc, 1);
  return rc;
}
