// Services of the callback table that are not built yet.
//
// The table's slot order is fixed, so every slot must hold a function from the start. The
// slots listed here belong to a subsystem that comes later (notifications); until it lands,
// each answers "Not supported" (1000). A service that lands gives its slot its real type in
// krn.h, is assigned in SetKRNCB and leaves this list.
#include "runtime/context.h"

namespace {

int32_t notSupported(KRNContext *) { return KRNErrNotSupported; }

} // namespace

void KRNFillPendingSlots(KRNStructPr *t) {
  // Notifications.
  t->KRN_GetNotificationRef = notSupported;
  t->KRN_GetNotificationSize = notSupported;
  t->KRN_GetNotificationFun = notSupported;
}
