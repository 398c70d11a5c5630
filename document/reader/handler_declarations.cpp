// Handler declarations: the text after a handler keyword that names the function to call, the
// values passed to it and the variables that receive its results, written as a
// `ZRHandlerDecl` {function name id or -1, nargin, nargout, output ids, input ids}.
//
// Forms: F, F(i, ...), o = F(...), [o, ...] = F(...) or (o, ...) = F(...), o = n (a number or a
// defined name) and o = v (a variable, or a special argument that the handler kind may read).
// Inputs and outputs are ids: variables of the instance, the standard names a handler kind
// allows (table below), or integer constants n stored as 0x40000000 + n (n >= 0) or
// 0xC0000000 + n (n < 0). A failed declaration leaves its words behind; the reader rewinds the
// whole document then.
#include "document/reader/document_lexer.h"
#include "document/reader/document_reader.h"

namespace {

constexpr uint64_t bit(int32_t id) { return uint64_t{1} << id; }
constexpr uint64_t bits(int32_t first, int32_t last) {
  uint64_t m = 0;
  for (int32_t id = first; id <= last; ++id) m |= bit(id);
  return m;
}

enum StandardId : int32_t {
  kParam = 28, kKey = 29, kFd = 30, kWidth = 31, kHeight = 32, kXData = 33, kXDataType = 34,
  kMsg = 35, kCursor = 36, kIdleRate = 37, kIdleAmount = 38,
};

// The standard names each handler kind may use; kinds not listed may use none (the standard
// variables 100 to 105 are variables of every instance and always accepted).
struct StandardNames {
  int32_t firstType, lastType;
  uint64_t outputs, inputs;
};

constexpr StandardNames kStandardNames[] = {
    {ZRElInit, ZRElInit, 0, bit(kWidth) | bit(kHeight)},
    {ZRElResize, ZRElResize, 0, bit(kWidth) | bit(kHeight)},
    {ZRElMouseDown, ZRElDragOut, bit(kParam) | bit(kMsg) | bit(kCursor), bits(2, kParam)},
    {ZRElDraw, ZRElDraw, 0, bit(kParam)},
    {ZRElMenu, ZRElMenu, bit(kParam), bit(kParam)},
    {ZRElImport, ZRElImport, bit(kParam), bit(kXData) | bit(kXDataType) | bit(kParam)},
    {ZRElExport, ZRElExport, bit(kParam) | bit(kXData) | bit(kXDataType), bit(kParam)},
    {ZRElKeyDown, ZRElKeyDown, 0, bit(kKey)},
    {ZRElOutput, ZRElOutput, 0, bit(kFd)},
    {ZRElIdle, ZRElIdle, bit(kIdleRate) | bit(kIdleAmount), 0},
};

const StandardNames *standardNames(int32_t type) {
  for (const StandardNames &s : kStandardNames)
    if (type >= s.firstType && type <= s.lastType) return &s;
  return nullptr;
}

int32_t constantId(int32_t n) {
  return static_cast<int32_t>((n >= 0 ? 0x40000000u : 0xC0000000u) + static_cast<uint32_t>(n));
}

// Where the declaration being written lies, and what it has so far.
struct Declaration {
  int32_t at; // word index of its function word
  int32_t nargin = 0, nargout = 0;
};

struct DeclParser {
  ZRDocReader *r;
  int32_t type;
  Declaration d;

  char current() const { return r->text[r->pos]; }
  // Skips blanks within the statement; true, with nothing skipped, when the statement ends here
  // (so that an error is reported on the statement's own line).
  bool ended() {
    int32_t p = r->pos, line = r->line;
    if (SkipBlanks(r->text, r->len, &p, &line)) return true;
    r->pos = p;
    r->line = line;
    return false;
  }
  int32_t *word(int32_t k) { return ZRGetElements(r->ctx) + d.at + k; }

  int32_t output(int32_t id) {
    const int32_t rc = ZRAppendWord(r, id);
    if (rc == 0) *word(2) = ++d.nargout;
    return rc;
  }
  // Inputs follow the outputs, so an output may only be added before the first input.
  int32_t input(int32_t id) {
    const int32_t rc = ZRAppendWord(r, id);
    if (rc == 0) *word(1) = ++d.nargin;
    return rc;
  }

  int32_t outputName(int32_t start, int32_t length) {
    const StandardNames *s = standardNames(type);
    int32_t id = 0;
    const int32_t rc = ZRResolveVariableName(r, start, length, s ? s->outputs : 0, &id);
    return rc != 0 ? rc : output(id);
  }

  int32_t inputName(int32_t start, int32_t length) {
    int32_t id = 0;
    int32_t rc = 0;
    if (type == ZRElInput) {
      rc = ZREnterName(r, start, length, &id); // the names of saved data, taken as they are
    } else {
      const StandardNames *s = standardNames(type);
      rc = ZRResolveVariableName(r, start, length, s ? s->inputs : 0, &id);
    }
    return rc != 0 ? rc : input(id);
  }

  // A number or a defined name at the position: its constant id, or ZRNoToken.
  int32_t constant(int32_t *id) {
    int32_t n = 0;
    int32_t rc = SkipNumber(r->text, r->len, &r->pos, &r->line, 0, &n);
    if (rc == ZRNoToken) {
      rc = SkipDefinitionName(ZRGetElements(r->ctx) + r->doc, ZRReaderDefines(r), r->defines, r->text,
                              r->len, &r->pos, &r->line, 0, &n);
    }
    if (rc == 0) *id = constantId(n);
    return rc;
  }

  // The end of the declaration: the end of the statement or a ';'.
  int32_t end() {
    if (ended()) return 0;
    if (current() != ';') return ZRErrUnexpectedCharAfterFunDecl;
    ++r->pos;
    return 0;
  }

  // [o, ...] or (o, ...), then '='.
  int32_t outputList() {
    ++r->pos;
    for (;;) {
      if (ended()) return ZRErrUnterminatedOutArgs;
      const char c = current();
      if (c == ']' || c == ')') {
        ++r->pos;
        break;
      }
      if (c == '=') return ZRErrUnterminatedOutArgs;
      if (c == ',') {
        ++r->pos;
        continue;
      }
      int32_t s = 0, n = 0;
      if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrUnexpectedCharOutArgs;
      if (const int32_t rc = outputName(s, n)) return rc;
    }
    if (ended() || current() != '=') return ZRErrMissingEqualInFunDecl;
    ++r->pos;
    return 0;
  }

  // (i, ...) after the function name.
  int32_t inputList() {
    ++r->pos;
    for (;;) {
      if (ended()) return ZRErrUnterminatedInArgs;
      const char c = current();
      if (c == ')') {
        ++r->pos;
        return 0;
      }
      if (c == ',') {
        ++r->pos;
        continue;
      }
      int32_t id = 0;
      int32_t rc = constant(&id);
      if (rc > 0) return rc;
      if (rc == 0) {
        if ((rc = input(id))) return rc;
        continue;
      }
      int32_t s = 0, n = 0;
      if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrUnexpectedCharInArgs;
      if ((rc = inputName(s, n))) return rc;
    }
  }

  // The function F at [start, start + length), then its optional inputs.
  int32_t function(int32_t start, int32_t length) {
    int32_t id = 0;
    int32_t rc = ZREnterName(r, start, length, &id);
    if (rc != 0) return rc;
    *word(0) = id;
    if (ended()) return 0;
    if (current() == ';') {
      ++r->pos;
      return 0;
    }
    if (current() != '(') return ZRErrUnexpectedCharAfterFunDecl;
    if ((rc = inputList())) return rc;
    return end();
  }

  // A name after '=' that stands for a value rather than a function: a variable of the
  // instance, or a special argument this kind of handler reads.
  bool isValueName(int32_t start, int32_t length) {
    int32_t id = 0;
    NameMgr *names = reinterpret_cast<NameMgr *>(ZRAreaStart(r->ctx, ZRAreaNames));
    if (NMgr_GetNameID(names, r->text + start, length, &id) != 0) return false;
    if (id >= 1 && id <= 39) {
      const StandardNames *s = standardNames(type);
      return s != nullptr && id < 64 && (s->inputs & bit(id)) != 0;
    }
    return ZRV_IsVariable(ZRReaderStore(r), r->id, id) != 0;
  }

  // What follows '=': a constant, a value name or a function.
  int32_t rightSide() {
    if (ended()) return ZRErrBadFunName;
    int32_t id = 0;
    int32_t rc = constant(&id);
    if (rc > 0) return rc;
    if (rc == 0) {
      if (d.nargout != 1) return ZRErrBadFunName;
      if ((rc = input(id))) return rc;
      return end();
    }
    int32_t s = 0, n = 0;
    if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrBadFunName;
    if (!isValueName(s, n)) return function(s, n);
    const int32_t afterName = r->pos, afterLine = r->line;
    const bool called = !ended() && current() == '(';
    r->pos = afterName;
    r->line = afterLine;
    if (d.nargout != 1 || type == ZRElPublicHandler || called) return ZRErrVarNameAsFunName;
    if ((rc = inputName(s, n))) return rc;
    return end();
  }

  int32_t parse() {
    if (ended() || current() == ';') return ZRErrMissingFunDecl;
    const char c = current();
    if (c == '[' || c == '(') {
      const int32_t rc = outputList();
      return rc != 0 ? rc : rightSide();
    }
    int32_t s = 0, n = 0;
    if (SkipName(r->text, r->len, &r->pos, &r->line, 0, &s, &n) != 0) return ZRErrBadFunDef;
    int32_t p = r->pos, line = r->line;
    if (SkipBlanks(r->text, r->len, &p, &line) == 0 && r->text[p] == '=') {
      r->pos = p + 1;
      r->line = line;
      const int32_t rc = outputName(s, n);
      return rc != 0 ? rc : rightSide();
    }
    return function(s, n);
  }
};

} // namespace

uint64_t ZRAllowedStandardInputs(int32_t elementType) {
  const StandardNames *s = standardNames(elementType);
  return s ? s->inputs : 0;
}

uint64_t ZRAllowedStandardOutputs(int32_t elementType) {
  const StandardNames *s = standardNames(elementType);
  return s ? s->outputs : 0;
}

int32_t DecodeFunctionDecl(ZRDocReader *r, int32_t elementType) {
  DeclParser p{r, elementType, {}};
  p.d.at = r->ctx->elementsUsed;
  int32_t rc = 0;
  for (int32_t k = 0; k < 3 && rc == 0; ++k) rc = ZRAppendWord(r, k == 0 ? -1 : 0);
  return rc != 0 ? rc : p.parse();
}
