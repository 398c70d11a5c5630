// The document engine's extension table `xf`, registered first in the engine's search order by
// ZR_InitZR: the engine's error table and `zrErrorMsg` as "+errmsgtable" hooks, then the trusted
// section "!Zerran" opened by the "+errmsgtable" record of `standardZRErrorMsg`. The plot
// commands and the document functions join these sections as their subsystems land.
#include "document/document_tables.h"

namespace {

KRNXFnStruct messageTable(const KRNErrorMsg *table) {
  return KRNXFnRecord("+errmsgtable", KRNErrorTableHook(table), 0, 0, 0, 0);
}

const KRNXFnStruct xf[] = {
    messageTable(standardKRNErrorMsg),
    messageTable(zrErrorMsg),
    KRNXFnRecord("!Zerran", nullptr, 0, 0, 0, 0),
    messageTable(standardZRErrorMsg),
    {},
};

} // namespace

const KRNXFnStruct *ZRDocumentExtensionTable() { return xf; }
