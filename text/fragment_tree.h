// Reader of the code-fragment library: an XML file of folders and fragments turned into a flat
// array of item records, in document order, that an outline view can show directly.
//
// File format (element names compared without a namespace prefix; no other elements allowed):
//   <tree>                     the root; holds items
//     <item untrusted="true|false">          a label, then either data or a subtree
//       <label>title</label>
//       <data type="NAME">fragment text</data>          NAME from the caller's type list
//       <subtree expanded="true|false" href="...">items</subtree>
//     </item>
//   </tree>
// Labels and fragment texts are not stored: XMLCFTGetLabel and XMLCFTGetData parse the source
// again and hand back the text in the work buffer. Memory: the caller's source bytes (kept alive
// by the caller), the caller's work buffer and item array, and this record; nothing is allocated.
#pragma once

#include <cstdint>

#include "text/xml.h"

// One item of the tree. Shared with the browser, which owns the array.
struct XMLCFTItem {
  int32_t parent;      // index of the item owning the folder, -1 at the top level
  int32_t childCount;  // items in its folder, -1 for a fragment
  int32_t type;        // index of the data type in the caller's list, -1 for a folder
  uint8_t untrusted;   // 0 or 1
  uint8_t expanded;
  uint8_t hasLink;
  void *clientData[2];  // left to the client: the reader neither sets nor reads them
};

// Element ids (table of names in fragment_tree.cpp); 0 is any other name.
enum : int32_t {
  XMLCFT_TAG_OTHER = 0,
  XMLCFT_TAG_TREE = 1,
  XMLCFT_TAG_SUBTREE = 2,
  XMLCFT_TAG_ITEM = 3,
  XMLCFT_TAG_LABEL = 4,
  XMLCFT_TAG_DATA = 5,
};

// What a parse does.
enum : int32_t {
  XMLCFT_ACTION_FOUND = 0,  // a fetch found its text
  XMLCFT_ACTION_BUILD = 1,
  XMLCFT_ACTION_FETCH_LABEL = 2,
  XMLCFT_ACTION_FETCH_DATA = 3,
};

constexpr int32_t kXMLCFTStackSize = 16;  // open elements a build allows

struct XMLCFTStackEntry {
  int32_t tag;        // element id
  int32_t count;      // children so far
  int32_t itemIndex;  // the item the element belongs to (-1 for the tree)
};

// Called during a build with each item's label text (valid only during the call).
typedef void (*XMLCFTNewItemFn)(int32_t itemIndex, const uint16_t *label, int32_t length,
                                void *client);

struct XMLCFTParser {
  XMLSAXParser parser;  // first, so that one pointer serves both
  XMLSAXReadClientData readClientData;
  const char *const *types;  // null-terminated list of data-type names, or null
  uint8_t done;              // the tree element has ended
  XMLCFTStackEntry stack[kXMLCFTStackSize];
  int32_t stackDepth;
  int32_t action;
  uint8_t charIsResult;  // the next text is the one a fetch seeks
  uint8_t defaultExpanded;
  uint8_t rootUntrusted;  // always 0
  int32_t seekIndex;
  int32_t currentIndex;  // counts item starts from -1 during a parse
  int32_t treeDepth;     // set to 0 at every build
  XMLCFTItem *itemArray;
  int32_t itemArraySize;   // capacity
  int32_t itemArrayCount;  // records filled
  int32_t topLevelCount;
  XMLCFTNewItemFn newItemCB;
  void *newItemClient;
  const uint16_t *result;  // a fetch's text, in the work buffer
  int32_t resultLength;    // in 16-bit units
  uint16_t *buffer;        // work buffer
  int32_t bufferSize;      // in 16-bit units
};

// Sets the reader up over `sourceLength` bytes with a work buffer of workBufferBytes / 2 units;
// no types, no new-item callback, nothing parsed yet.
void XMLCFTParserInit(XMLCFTParser *reader, const char *source, int32_t sourceLength,
                      uint16_t *workBuffer, int32_t workBufferBytes);
void XMLCFTSetDataTypes(XMLCFTParser *reader, const char *const *types);
void XMLCFTSetNewItemCB(XMLCFTParser *reader, XMLCFTNewItemFn fn, void *client);
// Parses the whole file. With items null it only counts; else it fills at most `capacity`
// records, then sets every filled item's child count and the top-level count. *count receives
// the number of items in the file (0 after a failure). Returns 0 or the parser's result code:
// 4, 5, 6 for a structure error found at an element start, an element end or in text, 9 when
// the work buffer is too small, 12 when the file ends with elements still open.
int32_t XMLCFTParseXML(XMLCFTParser *reader, uint8_t defaultExpanded, XMLCFTItem *items,
                       int32_t capacity, int32_t *count);
// Index of the k-th item (array order) whose parent is `parent` (-1: top level), or -1.
int32_t XMLCFTGetChild(const XMLCFTParser *reader, int32_t parent, int32_t k);
// The text of an item's label or data, as units in the work buffer valid until the next parse.
// Returns 0, 23 when the item or its text is not found, or another parser code.
int32_t XMLCFTGetLabel(XMLCFTParser *reader, int32_t item, const uint16_t **text, int32_t *length);
int32_t XMLCFTGetData(XMLCFTParser *reader, int32_t item, const uint16_t **text, int32_t *length);
