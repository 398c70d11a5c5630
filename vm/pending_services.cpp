// Slots of the callback table filled outside the table's own file.
//
// The table's slot order is fixed and every slot must hold a function from the start. The
// notification services (slots 112 to 114) live with the notification queue; this file hands
// them to SetKRNCB. A service whose subsystem has not landed yet would answer "Not supported"
// (1000) from here until it does.
#include "runtime/context.h"
#include "runtime/notifications.h"

void KRNFillPendingSlots(KRNStructPr *t) {
  t->KRN_GetNotificationRef = KRN_GetNotificationRef;
  t->KRN_GetNotificationSize = KRN_GetNotificationSize;
  t->KRN_GetNotificationFun = KRN_GetNotificationFun;
}
