// The document checker: after a document is loaded the host may ask for warnings about its
// declarations, written on stream 2: more than one userinterface statement, variables that no
// init or make handler sets, init handlers with inputs and terminate handlers with outputs,
// handler functions that are missing or take other argument counts, and arguments passed in an
// order that contradicts the function's own parameter names. It changes nothing. The summary of
// the document is written once, before the first warning. Also the built-in example document.
#include <cstring>

#include "compiler/compiler.h"
#include "document/core/areas.h"
#include "document/core/elements.h"
#include "document/core/name_table.h"
#include "document/core/variable_store.h"
#include "runtime/streams.h"

namespace {

// Ids at or below this are not user variables: userVariables, checkNames and checkInitialisation
// all skip them.
constexpr int32_t kLastStandardName = 105;
// At most this many bytes of the header's file name appear in the summary, and a longer name is
// cut without any mark.
constexpr int32_t kFileNameShown = 32;

// Where the declaration of an element lies (from the element's start), for the kinds checked.
enum DeclarationPlace { kAfterHeader, kAfterElementId, kAfterLabel, kAfterLinksAndLabel };
// Pairs an element type with the place where declaration() finds its words. Init and terminate are
// absent from kCheckedKinds because checkInitAndTerminate checks them itself.
struct CheckedKind {
  int32_t type;
  DeclarationPlace place;
};
constexpr CheckedKind kCheckedKinds[] = {
    {ZRElMake, kAfterHeader},          {ZRElIdle, kAfterHeader},           {ZRElInput, kAfterHeader},
    {ZRElOutput, kAfterHeader},        {ZRElMouseOut, kAfterHeader},       {ZRElDraw, kAfterHeader},
    {ZRElMouseDown, kAfterElementId},  {ZRElMouseDrag, kAfterElementId},   {ZRElMouseDragCont, kAfterElementId},
    {ZRElMouseUp, kAfterElementId},    {ZRElMouseDoubleClick, kAfterElementId}, {ZRElMouseOver, kAfterElementId},
    {ZRElMouseScroll, kAfterElementId}, {ZRElDragIn, kAfterElementId},     {ZRElDragOut, kAfterElementId},
    {ZRElExport, kAfterLabel},         {ZRElMenu, kAfterLabel},            {ZRElImport, kAfterLinksAndLabel},
};

// Holds one check run. ctx and id select the instance, and doc is the word offset of its header in
// the elements area. summaryWritten makes the summary appear once, and warned tells
// ZRCheckInstance whether any warning line was written.
struct Checker {
  ZRContext *ctx;
  int32_t id;
  KRNContext *krn;
  int32_t doc;
  bool summaryWritten = false;
  bool warned = false;

  // Every write goes to stream 2; bytes is used where only the first n bytes of a name may be
  // written.
  void text(const char *s) { KRN_Write(krn, 2, reinterpret_cast<const uint8_t *>(s), -1); }
  void bytes(const char *s, int32_t n) { KRN_Write(krn, 2, reinterpret_cast<const uint8_t *>(s), n); }
  void number(double n) { KRN_WriteReal(krn, 2, n); }
  void eol() { KRN_WriteEol(krn, 2); }
  const int32_t *words() const { return ZRGetElements(ctx); }

  // Walks ZRGetNextLibElement from at = -1 until it returns nonzero, counting the elements of one
  // type in this instance.
  int32_t count(int32_t type) const {
    int32_t n = 0;
    for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, type) == 0;) ++n;
    return n;
  }

  // Indexes the instance's variable ids from k = 0 until the lookup fails, and adds 1 for each id
  // above kLastStandardName.
  int32_t userVariables() const {
    ZRVariableMgr *store = reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
    int32_t n = 0, v = 0;
    for (int32_t k = 0; ZRV_GetVarIdFromIndex(store, id, k, 0, &v) == 0; ++k) n += v > kLastStandardName;
    return n;
  }

  // Writes two blank lines, then the header's file name, then two lines of element counts. Later
  // calls do nothing.
  void summary() {
    if (summaryWritten) return;
    summaryWritten = true;
    eol();
    eol();
    text("WARNING for ZR file ");
    int32_t n = 0;
    const char *name = ZRHeaderFileName(words() + doc, &n);
    bytes(name, n < kFileNameShown ? n : kFileNameShown);
    text(": ");
    eol();
    // Each entry prints as its number followed by its label, as in "3 var, 1 init, ". All counts
    // are taken here, before either count line is written.
    const struct {
      double n;
      const char *label;
    } first[] = {{double(userVariables()), " var, "}, {double(count(ZRElInit)), " init, "},
                 {double(count(ZRElTerminate)), " terminate, "}, {double(count(ZRElKeyDown)), " keydown, "},
                 {double(count(ZRElIdle)), " idle, "}, {double(count(ZRElMake)), " make,"}},
      second[] = {{double(count(ZRElInput)), " input, "}, {double(count(ZRElOutput)), " output, "},
                  {double(count(ZRElImport)), " import, "}, {double(count(ZRElExport)), " export, "},
                  {double(count(ZRElMenu)), " menu, "}, {double(count(ZRElFigure)), " figure"}};
    for (const auto &c : first) {
      number(c.n);
      text(c.label);
    }
    eol();
    for (const auto &c : second) {
      number(c.n);
      text(c.label);
    }
    eol();
  }

  // Starts a warning (the summary first).
  void warning() {
    summary();
    warned = true;
  }

  // The name of a name id, at most 28 bytes, in buf (NUL-terminated).
  const char *nameOf(int32_t nameId, char buf[NMgrNameLength + 1]) const {
    // buf is zeroed first, so an unknown id gives an empty string. A name that fills all
    // NMgrNameLength bytes still ends in the zero at buf[NMgrNameLength].
    const char *field = nullptr;
    std::memset(buf, 0, NMgrNameLength + 1);
    if (NMgr_GetNameFromID(reinterpret_cast<NameMgr *>(ZRAreaStart(ctx, ZRAreaNames)), nameId, &field) == 0)
      std::memcpy(buf, field, NMgrNameLength);
    return buf;
  }

  // A declaration's words at element word pos (relative to the elements area).
  const int32_t *declaration(int32_t pos, DeclarationPlace place) const {
    // w[1] is the element's length in words. At word at the declaration holds the function name
    // id, the input count and the output count, then the output ids, then the input ids. The whole
    // of this must fit in w[1].
    const int32_t *w = words() + pos;
    int32_t at = 2;
    if (place == kAfterElementId) at = 3;
    if (place == kAfterLabel || place == kAfterLinksAndLabel) {
      const int32_t label = place == kAfterLinksAndLabel ? 4 : 2;
      int32_t n = 0;
      // For labelled kinds the label takes word label plus (n + 4) / 4 words for n bytes. For
      // example, a 5-byte label at word 2 puts the declaration at word 2 + 1 + 2 = 5.
      if (label >= w[1] || ZRElementString(w + label, w[1] - label, &n) == nullptr) return nullptr;
      at = label + 1 + (n + 4) / 4;
    }
    // Negative counts, or id lists that run past the element, give nullptr, so callers need only a
    // null test.
    if (at + 3 > w[1] || w[at + 1] < 0 || w[at + 2] < 0 || at + 3 + w[at + 1] + w[at + 2] > w[1]) return nullptr;
    return w + at;
  }

  // Variable names against the function's parameter names at other positions.
  void checkNames(const char *function, const int32_t *ids, int32_t count, int32_t params, bool output) {
    // A variable whose name equals the function's parameter name at another position warns;
    // standard and constant ids are skipped. For example, if x and y are user variables, the
    // handler (y, x) = start checked against function (x, y) = start warns for both outputs.
    const int32_t library = words()[doc + 3];
    for (int32_t i = 0; i < count; ++i) {
      if (ids[i] <= kLastStandardName || ZRIsConstantId(ids[i])) continue;
      char variable[NMgrNameLength + 1];
      nameOf(ids[i], variable);
      for (int32_t j = 0; j < params; ++j) {
        char param[33] = {};
        // A parameter at the variable's own position is skipped, since matching there is correct.
        // Positions the name lookup cannot answer are skipped too.
        if (j == i || !KRN_GetFunctionParamName(krn, function, library, output ? 1 : 0, j, param)) continue;
        if (std::strcmp(param, variable) != 0) continue;
        warning();
        text("In handler function ");
        text(function);
        text(output ? ", output arg " : ", input arg ");
        text(variable);
        text(" doesn't match the handler declaration.");
        eol();
      }
    }
  }

  // A function id of -1 is not checked. At most one count warning is written per declaration,
  // inputs first. A direction that takes a variable number of arguments is not count-checked, and
  // names are compared only when both counts pass.
  void checkArgs(const int32_t *d) {
    if (d == nullptr || d[0] == -1) return;
    char function[NMgrNameLength + 1];
    nameOf(d[0], function);
    int32_t nin = 0, nout = 0;
    uint8_t varin = 0, varout = 0;
    const int32_t library = words()[doc + 3];
    // A nonzero result from the count lookup is reported as an undefined function, and it ends the
    // checks for this declaration.
    if (KRN_GetFunctionNarg(krn, function, nullptr, library, 0, &nin, &nout, &varin, &varout) != 0) {
      warning();
      text("Handler function ");
      text(function);
      text(" is undefined.");
      eol();
      return;
    }
    const int32_t declaredIn = d[1], declaredOut = d[2];
    const auto countWarning = [&](int32_t has, int32_t declared, const char *what) {
      warning();
      text("Handler function ");
      text(function);
      text(" has ");
      number(has);
      text(what);
      text(" but is declared with ");
      number(declared);
      text(what);
      text(".");
      eol();
    };
    if (!varin && nin != declaredIn) return countWarning(nin, declaredIn, " input(s)");
    if (!varout && nout != declaredOut) return countWarning(nout, declaredOut, " output(s)");
    // The declaration keeps its place while the function is looked up and compiled.
    checkNames(function, d + 3 + declaredOut, declaredIn, nin, false);
    checkNames(function, d + 3, declaredOut, nout, true);
  }

  // This sets warned directly instead of calling warning(), so this line is written before the
  // summary, which the next warning adds.
  void checkUserInterface() {
    const int32_t n = count(ZRElUserInterface);
    if (n <= 1) return;
    warned = true;
    text("Multiple userinterface statements (");
    number(n);
    text(")");
    eol();
  }

  // Whether variable v is an output of an init or make declaration.
  bool initialised(int32_t v) {
    for (int32_t type : {ZRElInit, ZRElMake})
      for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, type) == 0;) {
        const int32_t *d = declaration(doc + at, kAfterHeader);
        for (int32_t k = 0; d != nullptr && k < d[2]; ++k)
          if (d[3 + k] == v) return true;
      }
    return false;
  }

  void checkInitialisation() {
    // With no init at all, this single warning replaces the list of variables.
    if (count(ZRElInit) == 0) {
      warning();
      text("No init to initialize variables.");
      eol();
      return;
    }
    ZRVariableMgr *store = reinterpret_cast<ZRVariableMgr *>(ZRAreaStart(ctx, ZRAreaVariables));
    bool listed = false;
    int32_t v = 0;
    for (int32_t k = 0; ZRV_GetVarIdFromIndex(store, id, k, 0, &v) == 0; ++k) {
      if (v <= kLastStandardName || initialised(v)) continue;
      // The heading is written only before the first uninitialised name, and the line is ended
      // only if a name was listed. Each name is followed by a blank.
      if (!listed) {
        warning();
        text("Variables not initialized by init or make handlers: ");
        listed = true;
      }
      char name[NMgrNameLength + 1];
      text(nameOf(v, name));
      text(" ");
    }
    if (listed) eol();
  }

  void checkInitAndTerminate() {
    for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, ZRElInit) == 0;) {
      const int32_t *d = declaration(doc + at, kAfterHeader);
      if (d == nullptr) continue;
      // Constant inputs are allowed. The first non-constant input warns once and the loop stops.
      for (int32_t k = 0; k < d[1]; ++k) {
        if (ZRIsConstantId(d[3 + d[2] + k])) continue;
        warning();
        text("Init handler should not have input arguments.");
        eol();
        break;
      }
      checkArgs(declaration(doc + at, kAfterHeader));
    }
    for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, ZRElTerminate) == 0;) {
      const int32_t *d = declaration(doc + at, kAfterHeader);
      if (d == nullptr) continue;
      // Any output warns here, constant or not.
      if (d[2] > 0) {
        warning();
        text("Terminate handler should not have output arguments.");
        eol();
      }
      checkArgs(declaration(doc + at, kAfterHeader));
    }
  }

  // Kinds are checked in kCheckedKinds order, so warnings are grouped by element type rather than
  // by position in the document.
  void checkDeclarations() {
    for (const CheckedKind &kind : kCheckedKinds)
      for (int32_t at = -1; ZRGetNextLibElement(ctx, id, &at, kind.type) == 0;)
        checkArgs(declaration(doc + at, kind.place));
  }
};

// In this example the init and both mousedrag handlers name functions from its functions block
// with matching counts: start takes 0 inputs and gives 2 outputs, moved takes 2 and gives 2, and
// slid takes 1 and gives 1.
constexpr char kExampleDocument[] = R"(title "Example"
version {@1.0
@}
help {@
Drag the point, or the slider below it, to move the point along x.
@}
variables x y
init (x, y) = start
functions {@
function (x, y) = start
  x = 0.5;
  y = 0.5;
  subplots(sprintf('Point\nSlider'));
function point(x, y)
  scale([0, 1, 0, 1]);
  plot(x, y, 'o', 1);
function panel(x)
  slider('x', x, [0, 1], '', '', 2);
function (x, y) = moved(x1, y1)
  x = max(0, min(1, x1));
  y = max(0, min(1, y1));
function x = slid(x1)
  x = x1;
@}
figure "Point"
draw point(x, y)
mousedrag (x, y) = moved(_x1, _y1)
figure "Slider"
draw panel(x)
mousedrag x = slid(_x1)
)";

} // namespace

// Nothing is checked for an unknown instance, a script instance, or a header offset that is not an
// element. Stream 2 is buffered for the whole run. The call order fixes the order of the warnings,
// and a closing blank line follows only if something was warned.
void ZRCheckInstance(ZRContext *ctx, int32_t id) {
  if (ZRGetInstance(ctx, id) == nullptr || ZR_IsZRScript(ctx, id)) return;
  int32_t doc = 0;
  if (ZRGetLibOffset(ctx, id, &doc) != 0 || !ZRIsElement(ZRGetElements(ctx), ctx->elementsUsed, doc)) return;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  KRN_IOControlBuffering(krn, 2, 1);
  Checker c{ctx, id, krn, doc};
  c.checkUserInterface();
  c.checkInitialisation();
  c.checkInitAndTerminate();
  c.checkDeclarations();
  if (c.warned) c.eol();
  KRN_IOControlBuffering(krn, 2, 0);
}

// The length passed excludes the string's terminating NUL, and the line count filled in is
// dropped.
int32_t ZRLoadDemo(ZRContext **pctx, int32_t *id, uint8_t *figureCreated) {
  int32_t lines = 0;
  return ZR_LoadZRFile(pctx, id, figureCreated, "Example", -1, nullptr, kExampleDocument,
                       static_cast<int32_t>(sizeof kExampleDocument - 1), &lines, nullptr, 0, 1, nullptr, nullptr);
}
