// The check that a document's `make` handlers do not depend on each other in a cycle: with n the
// number of variables of the instance, an n × n byte matrix M in the engine's temporary storage
// gets M[i][o] = 1 for each variable input i and variable output o of each `make` declaration;
// after its transitive closure a variable that depends on itself is a cycle (10007).
//
// The closure is Warshall's algorithm, which sets exactly the entries that repeating "M[i][k]
// and M[k][j] give M[i][j]" until nothing changes would set, in n³ steps instead of restarting
// the search after each new entry. The scratch room is asked for, and its answer checked,
// before anything is written there.
#include <cstring>

#include "document/document_reader.h"

namespace {

bool isConstant(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) + 0x40000000u) < 0; }

// The row of a variable of the instance, or -1 for constants and other ids.
int32_t rowOf(ZRDocReader *r, int32_t id) {
  if (isConstant(id)) return -1;
  int32_t index = -1;
  return ZRV_GetVarIndexFromId(ZRReaderStore(r), r->id, id, &index) == 0 ? index : -1;
}

} // namespace

int32_t ZRCheckMakeClosure(ZRDocReader *r) {
  int32_t n = 0, nameId = 0;
  while (ZRV_GetVarIdFromIndex(ZRReaderStore(r), r->id, n, 0, &nameId) == 0) ++n;
  if (n == 0) return 0;
  const int64_t bytes = int64_t{n} * n;
  void *scratch = nullptr;
  const int32_t rc = KRN_GetTemporaryStorage(ZR_GetKRNPtr(r->ctx), static_cast<int32_t>((bytes + 7) / 8), &scratch);
  if (rc != 0 || scratch == nullptr) return rc != 0 ? rc : KRNErrDataOverflow;
  uint8_t *m = static_cast<uint8_t *>(scratch);
  std::memset(m, 0, static_cast<size_t>(bytes));

  const int32_t *w = ZRGetElements(r->ctx);
  const int32_t used = r->ctx->elementsUsed;
  for (int32_t e = r->doc; ZRIsElement(w, used, e); e = ZRNextElement(w, used, e)) {
    if (e != r->doc && w[e] == ZRElHeader) break;
    if (w[e] != ZRElMake || w[e + 1] < 5) continue;
    const int32_t *decl = w + e + 2;
    const int32_t nin = decl[1], nout = decl[2];
    if (nin < 0 || nout < 0 || 5 + int64_t{nin} + nout > w[e + 1]) continue;
    for (int32_t i = 0; i < nin; ++i) {
      const int32_t in = rowOf(r, decl[3 + nout + i]);
      if (in < 0) continue;
      for (int32_t o = 0; o < nout; ++o) {
        const int32_t out = rowOf(r, decl[3 + o]);
        if (out >= 0) m[int64_t{in} * n + out] = 1;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k)
    for (int32_t i = 0; i < n; ++i) {
      if (!m[int64_t{i} * n + k]) continue;
      for (int32_t j = 0; j < n; ++j)
        if (m[int64_t{k} * n + j]) m[int64_t{i} * n + j] = 1;
    }
  for (int32_t v = 0; v < n; ++v)
    if (m[int64_t{v} * n + v]) return ZRErrCircularMakeDep;
  return 0;
}
