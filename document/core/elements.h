// Compiled document elements: the kinds of `ZRLibElement` records in the elements area, and the
// walks over one document's elements that the rest of the document engine uses.
//
// The elements area is an array of 32-bit words filled from 0 up to the context's count of
// words used. An element is {type, length in words (these two included), payload}. A document is
// its header element (type 1) and the elements after it up to the next header element; offsets
// "from the document" count words from that header element.
//
// Internal to document/: every folder of the engine includes it.
#pragma once

#include "document/document.h"

enum ZRLibElementType : int32_t {
  ZRElHeader = 1, // instance id, library index, file name (string payload, whole)
  ZRElTitle = 2,
  ZRElVersion = 3,
  ZRElContents = 4,
  ZRElHelp = 5,
  ZRElUserInterface = 6,
  ZRElInit = 7,
  ZRElTerminate = 8,
  ZRElInput = 9,
  ZRElOutput = 10,
  ZRElBeginLanguage = 11,
  ZRElLanguageAlias = 12, // payload: offset of the earlier beginlanguage element it repeats
  ZRElEndLanguage = 13,
  ZRElImport = 14,
  ZRElExport = 15,
  ZRElMake = 16,
  ZRElPublicHandler = 17,
  ZRElHeaderText = 18,
  ZRElMenu = 19,
  ZRElBeginMenu = 20,
  ZRElEndMenu = 21,
  ZRElBeginSubmenu = 22,
  ZRElEndSubmenu = 23,
  ZRElFigure = 24,
  ZRElSeparator = 25,
  ZRElMouseDown = 26,
  ZRElMouseDrag = 27,
  ZRElMouseDragCont = 28,
  ZRElMouseUp = 29,
  ZRElMouseDoubleClick = 30,
  ZRElMouseOver = 31,
  ZRElMouseOut = 32,
  ZRElMouseScroll = 33,
  ZRElDragIn = 34,
  ZRElDragOut = 35,
  ZRElDraw = 36,
  ZRElResize = 37,
  ZRElWatch = 38,
  ZRElKeyDown = 39,
  ZRElIdle = 40,
  ZRElDefine = 41,
  ZRElEmbeddedFile = 42,
  ZRElSource = 43,
  ZRElData = 44,
  ZRElExtension = 45,
  ZRElScript = 46,
  ZRElInitOfLanguage = 47, // search code: the init elements of the current language only
};

// The header element of a document: these words, then the file name as a string payload
// {u32 length, bytes, NUL, padding}, kept whole however long it is.
struct ZRLibHeader {
  int32_t type;
  int32_t length; // words, the name included
  int32_t instanceId;
  int32_t library;
};
constexpr int32_t ZRLibHeaderWords = 4;
// Words of a header element for a file name of n bytes.
inline int32_t ZRLibHeaderLength(int32_t n) { return ZRLibHeaderWords + 1 + (n + 4) / 4; }

// Whether a whole element lies at word pos among the used words (a length word is never
// trusted: an element that would run past them is not one).
inline bool ZRIsElement(const int32_t *w, int32_t used, int32_t pos) {
  return pos >= 0 && pos + 2 <= used && w[pos + 1] >= 2 && w[pos + 1] <= used - pos;
}
// The element after the one at pos, or -1 when none lies at pos.
inline int32_t ZRNextElement(const int32_t *w, int32_t used, int32_t pos) {
  return ZRIsElement(w, used, pos) ? pos + w[pos + 1] : -1;
}

// The word index of the instance's header element in the elements area: 0, or 10040 when the
// instance has no document.
int32_t ZRGetLibOffset(ZRContext *ctx, int32_t id, int32_t *offset);
// The next element of a type in the instance's document in the current language: *offset -1
// starts, then holds the offset of the element found; 0, 10039 when there is none, 10040 when
// the instance has no document.
int32_t ZRGetNextLibElement(ZRContext *ctx, int32_t id, int32_t *offset, int32_t type);
// The first text element of that type in the current language before the first menu or figure
// element: its bytes and length; 10039 when none.
int32_t GetTextElement(ZRContext *ctx, int32_t id, int32_t type, const char **text, int32_t *length);
// A string or text payload {u32 byte length, bytes, NUL, padding}: its bytes and length; null
// when the payload does not hold within words words.
const char *ZRElementString(const int32_t *payload, int32_t words, int32_t *length);
// The file name kept in the header element at w (empty when it holds none).
const char *ZRHeaderFileName(const int32_t *w, int32_t *length);
