// The end of an instance's run: its document's `terminate` handlers, called once for an
// instance that was initialised, in document order within the current language, the first
// failure ending the walk. The instance counts as no longer initialised, with idle off, before
// the first handler runs, so that a failure never leaves it half terminated.
#include "document/core/elements.h"

int32_t CallTermHandlers(ZRContext **pctx, int32_t id) {
  ZRInstance *in = ZRGetInstance(*pctx, id);
  if (in == nullptr) return ZRErrNonexistentInstance;
  if (!in->initialised) return 0;
  in->idleState = 0;
  in->initialised = 0;
  int32_t offset = -1;
  while (ZRGetNextLibElement(*pctx, id, &offset, ZRElTerminate) == 0) {
    const int32_t rc = ZRCallFunction(pctx, id, offset + 2, 0, 1, 0, -1, 0, 0, 1, -1, nullptr, 0, nullptr, nullptr, 0,
                                      nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}
