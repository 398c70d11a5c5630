// Introspection commands: info, inmem, which, isglobal and iskeyword.
#include "builtins/extension_functions.h"

namespace {

const KRNXFnStruct kIntrospectionTable[] = {
    krnxf::record("@KRN", nullptr, 0, 0, 0, 0, 0),
    {},
};

} // namespace

const KRNXFnStruct *KRNIntrospectionFunctionTable() { return kIntrospectionTable; }
