// The code-fragment tree reader: a client of the XML parser whose callbacks check the file's
// structure with a stack of at most 16 open elements and fill item records (build), or look for
// one item's label or data text and stop the parse there (fetch).
//
// Memory: the reader record, the caller's work buffer and the caller's item array; records are
// written only below the capacity given. Invariants: 0 <= stackDepth <= 16; every record below
// itemArrayCount has a parent below its own index; after a failed build no items are offered.
#include "text/fragment_tree.h"

#include "text/xml.h"

namespace {

struct TagName {
  const char *name;
  int32_t id;
};

constexpr TagName kTagList[] = {
    {"tree", XMLCFT_TAG_TREE},   {"subtree", XMLCFT_TAG_SUBTREE}, {"item", XMLCFT_TAG_ITEM},
    {"label", XMLCFT_TAG_LABEL}, {"data", XMLCFT_TAG_DATA},
};

// Callback answers to the XML parser.
constexpr int32_t kGoOn = 1;
constexpr int32_t kStop = 0;

bool UnitsEqual(const uint16_t *units, int32_t length, const char *name) {
  int32_t i = 0;
  for (; i < length && name[i]; ++i)
    if (units[i] != static_cast<unsigned char>(name[i])) return false;
  return i == length && name[i] == '\0';
}

int32_t UnitsLength(const uint16_t *s) {
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}

int32_t TagStringToID(const uint16_t *name, int32_t length) {
  for (const TagName &t : kTagList)
    if (UnitsEqual(name, length, t.name)) return t.id;
  return XMLCFT_TAG_OTHER;
}

// The attribute string equals `name`, optionally after a prefix up to its last ":".
bool AttrEq(const uint16_t *s, const char *name, bool prefixAllowed) {
  int32_t n = UnitsLength(s);
  if (prefixAllowed) {
    for (int32_t i = n - 1; i >= 0; --i) {
      if (s[i] != ':') continue;
      s += i + 1;
      n -= i + 1;
      break;
    }
  }
  return UnitsEqual(s, n, name);
}

const uint16_t *SkipAttr(const uint16_t *s) { return s + UnitsLength(s) + 1; }

bool StrWhiteSpace(const uint16_t *text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
  return true;
}

// Finds attribute `name` (prefix ignored) in a parser attribute list; null when absent.
const uint16_t *FindAttr(const uint16_t *attrs, const char *name) {
  while (*attrs) {
    const uint16_t *value = SkipAttr(attrs);
    if (AttrEq(attrs, name, true)) return value;
    attrs = SkipAttr(value);
  }
  return nullptr;
}

// A "true" / "false" attribute: 1 or 0 into *flag; absent leaves *flag; any other value fails.
bool BooleanAttr(const uint16_t *attrs, const char *name, uint8_t *flag) {
  const uint16_t *v = FindAttr(attrs, name);
  if (!v) return true;
  if (AttrEq(v, "true", false)) {
    *flag = 1;
  } else if (AttrEq(v, "false", false)) {
    *flag = 0;
  } else {
    return false;
  }
  return true;
}

// The data type of a "type" attribute: index in the caller's list, 0 without the attribute,
// -1 for a name not in the list (or no list).
int32_t DataType(const XMLCFTParser *r, const uint16_t *attrs) {
  const uint16_t *v = FindAttr(attrs, "type");
  if (!v) return 0;
  if (!r->types) return -1;
  for (int32_t i = 0; r->types[i]; ++i)
    if (AttrEq(v, r->types[i], false)) return i;
  return -1;
}

XMLCFTItem *Record(XMLCFTParser *r, int32_t index) {
  if (!r->itemArray || index < 0 || index >= r->itemArraySize) return nullptr;
  return &r->itemArray[index];
}

bool BuildItem(XMLCFTParser *r, const XMLCFTStackEntry &parent, const uint16_t *attrs) {
  uint8_t untrusted = r->rootUntrusted;
  if (parent.tag == XMLCFT_TAG_SUBTREE) {
    const XMLCFTItem *owner = Record(r, parent.itemIndex);
    untrusted = owner ? owner->untrusted : 0;
  }
  if (!BooleanAttr(attrs, "untrusted", &untrusted)) return false;
  XMLCFTItem *rec = Record(r, r->currentIndex);
  if (!rec) return true;
  rec->parent = parent.tag == XMLCFT_TAG_TREE ? -1 : parent.itemIndex;
  rec->childCount = 0;
  rec->type = 0;
  rec->untrusted = untrusted;
  rec->expanded = r->defaultExpanded;
  rec->hasLink = 0;
  return true;
}

bool BuildSubtree(XMLCFTParser *r, int32_t owner, const uint16_t *attrs) {
  XMLCFTItem *rec = Record(r, owner);
  uint8_t expanded = rec ? rec->expanded : r->defaultExpanded;
  if (!BooleanAttr(attrs, "expanded", &expanded)) return false;
  if (!rec) return true;
  rec->type = -1;
  rec->expanded = expanded;
  if (FindAttr(attrs, "href")) rec->hasLink = 1;
  return true;
}

bool BuildData(XMLCFTParser *r, int32_t owner, const uint16_t *attrs) {
  int32_t type = DataType(r, attrs);
  if (type < 0) return false;
  if (XMLCFTItem *rec = Record(r, owner)) {
    rec->childCount = -1;
    rec->type = type;
  }
  return true;
}

// Checks where an element may start and fills the records it describes; the item index of the
// new stack entry goes to *itemIndex.
bool BuildElement(XMLCFTParser *r, int32_t id, const uint16_t *attrs, int32_t *itemIndex) {
  if (r->stackDepth == 0) {
    *itemIndex = -1;
    return id == XMLCFT_TAG_TREE;
  }
  const XMLCFTStackEntry &top = r->stack[r->stackDepth - 1];
  bool inItem = top.tag == XMLCFT_TAG_ITEM;
  *itemIndex = top.itemIndex;
  switch (id) {
    case XMLCFT_TAG_SUBTREE:
      return inItem && top.count == 1 && BuildSubtree(r, top.itemIndex, attrs);
    case XMLCFT_TAG_ITEM:
      *itemIndex = r->currentIndex;
      return (top.tag == XMLCFT_TAG_TREE || top.tag == XMLCFT_TAG_SUBTREE) && BuildItem(r, top, attrs);
    case XMLCFT_TAG_LABEL:
      return inItem && top.count == 0;
    case XMLCFT_TAG_DATA:
      return inItem && top.count == 1 && BuildData(r, top.itemIndex, attrs);
    default:  // a second tree, or an element of another name
      return false;
  }
}

int32_t BuildStart(XMLCFTParser *r, int32_t id, const uint16_t *attrs) {
  int32_t itemIndex = -1;
  if (!BuildElement(r, id, attrs, &itemIndex)) return kStop;
  if (r->stackDepth >= kXMLCFTStackSize) return kStop;
  r->stack[r->stackDepth++] = {id, 0, itemIndex};
  return kGoOn;
}

int32_t BuildEnd(XMLCFTParser *r, int32_t id, const uint16_t *name) {
  if (r->stackDepth == 0) return kStop;
  XMLCFTStackEntry &top = r->stack[r->stackDepth - 1];
  if (top.tag != id) return kStop;
  if (id == XMLCFT_TAG_ITEM && top.count != 2) return kStop;
  if (id == XMLCFT_TAG_LABEL || id == XMLCFT_TAG_DATA) {
    if (top.count == 0) {  // empty text
      top.count = 1;
      if (id == XMLCFT_TAG_LABEL && r->newItemCB) r->newItemCB(top.itemIndex, name, 0, r->newItemClient);
    }
    if (top.count > 1) return kStop;
  }
  if (id == XMLCFT_TAG_TREE) r->done = 1;
  --r->stackDepth;
  if (r->stackDepth > 0) ++r->stack[r->stackDepth - 1].count;
  return kGoOn;
}

int32_t BuildText(XMLCFTParser *r, const uint16_t *text, int32_t length) {
  if (r->stackDepth == 0) return StrWhiteSpace(text, length) ? kGoOn : kStop;
  XMLCFTStackEntry &top = r->stack[r->stackDepth - 1];
  if (top.tag == XMLCFT_TAG_LABEL) {
    ++top.count;
    if (r->newItemCB) r->newItemCB(top.itemIndex, text, length, r->newItemClient);
    return kGoOn;
  }
  if (top.tag == XMLCFT_TAG_DATA) {
    ++top.count;
    return kGoOn;
  }
  if (!StrWhiteSpace(text, length)) return kStop;
  ++top.count;  // blank text that reaches the reader counts as a child
  return kGoOn;
}

int32_t xmlsaxStartElement(const uint16_t *name, int32_t length, const uint16_t *attrs, void *client) {
  auto *r = static_cast<XMLCFTParser *>(client);
  int32_t id = TagStringToID(name, length);
  if (id == XMLCFT_TAG_ITEM) ++r->currentIndex;
  if (r->action == XMLCFT_ACTION_BUILD) return BuildStart(r, id, attrs);
  if (r->currentIndex == r->seekIndex &&
      ((r->action == XMLCFT_ACTION_FETCH_LABEL && id == XMLCFT_TAG_LABEL) ||
       (r->action == XMLCFT_ACTION_FETCH_DATA && id == XMLCFT_TAG_DATA)))
    r->charIsResult = 1;
  return kGoOn;
}

int32_t xmlsaxEndElement(const uint16_t *name, int32_t length, void *client) {
  auto *r = static_cast<XMLCFTParser *>(client);
  if (r->action == XMLCFT_ACTION_BUILD) return BuildEnd(r, TagStringToID(name, length), name);
  r->charIsResult = 0;
  return kGoOn;
}

int32_t xmlsaxCharacters(const uint16_t *text, int32_t length, void *client) {
  auto *r = static_cast<XMLCFTParser *>(client);
  if (r->action == XMLCFT_ACTION_BUILD) return BuildText(r, text, length);
  if (!r->charIsResult) return kGoOn;
  r->result = text;
  r->resultLength = length;
  r->action = XMLCFT_ACTION_FOUND;
  return kStop;
}

// One parse of the whole source from its start with fresh parser state.
int32_t RunParse(XMLCFTParser *r) {
  r->readClientData.offset = 0;
  XMLSAXSetReadCB(&r->parser, &XMLSAXReadFromString);
  XMLSAXSetReadClient(&r->parser, &r->readClientData);  // the record may have been copied
  XMLSAXSetParserClient(&r->parser, r);
  XMLSAXResetParser(&r->parser);
  XMLSAXSetBuffer(&r->parser, r->buffer, r->bufferSize);
  r->stackDepth = 0;
  r->done = 0;
  r->charIsResult = 0;
  r->currentIndex = -1;
  int32_t rc = XMLSAXParse(&r->parser, nullptr);
  XMLSAXSetBuffer(&r->parser, nullptr, 0);
  return rc;
}

// Each filled item counts as a child of its parent; items without a parent are top-level.
void CountChildren(XMLCFTParser *r) {
  r->topLevelCount = 0;
  for (int32_t i = 0; i < r->itemArrayCount; ++i) {
    int32_t p = r->itemArray[i].parent;
    if (p < 0) {
      ++r->topLevelCount;
    } else if (p < i) {
      XMLCFTItem &owner = r->itemArray[p];
      owner.childCount = owner.childCount == -1 ? 1 : owner.childCount + 1;
    }
  }
}

int32_t Fetch(XMLCFTParser *r, int32_t action, int32_t item, const uint16_t **text, int32_t *length) {
  *text = nullptr;
  *length = 0;
  if (item < 0) return XMLSAX_END_OF_INPUT;
  r->action = action;
  r->seekIndex = item;
  r->result = nullptr;
  r->resultLength = 0;
  int32_t rc = RunParse(r);
  bool found = r->action == XMLCFT_ACTION_FOUND;
  r->action = XMLCFT_ACTION_FOUND;
  if (rc == XMLSAX_STOP_CHARACTERS && found) {
    *text = r->result;
    *length = r->resultLength;
    return 0;
  }
  return rc == XMLSAX_OK ? XMLSAX_END_OF_INPUT : rc;
}

}  // namespace

void XMLCFTParserInit(XMLCFTParser *reader, const char *source, int32_t sourceLength,
                      uint16_t *workBuffer, int32_t workBufferBytes) {
  *reader = XMLCFTParser{};
  XMLSAXInit(&reader->parser);
  XMLSAXSetReadCB(&reader->parser, &XMLSAXReadFromString);
  XMLSAXSetReadClient(&reader->parser, &reader->readClientData);
  XMLSAXSetStartElementCB(&reader->parser, &xmlsaxStartElement);
  XMLSAXSetEndElementCB(&reader->parser, &xmlsaxEndElement);
  XMLSAXSetCharacatersCB(&reader->parser, &xmlsaxCharacters);
  XMLSAXSetParserClient(&reader->parser, reader);
  reader->readClientData = {source, source ? sourceLength : 0, 0};
  reader->buffer = workBuffer;
  reader->bufferSize = workBuffer && workBufferBytes > 0 ? workBufferBytes / 2 : 0;
  reader->seekIndex = -1;
  reader->currentIndex = -1;
}

void XMLCFTSetDataTypes(XMLCFTParser *reader, const char *const *types) { reader->types = types; }

void XMLCFTSetNewItemCB(XMLCFTParser *reader, XMLCFTNewItemFn fn, void *client) {
  reader->newItemCB = fn;
  reader->newItemClient = client;
}

int32_t XMLCFTParseXML(XMLCFTParser *reader, uint8_t defaultExpanded, XMLCFTItem *items,
                       int32_t capacity, int32_t *count) {
  reader->action = XMLCFT_ACTION_BUILD;
  reader->defaultExpanded = defaultExpanded;
  reader->rootUntrusted = 0;
  reader->treeDepth = 0;
  reader->itemArray = items;
  reader->itemArraySize = items && capacity > 0 ? capacity : 0;
  reader->itemArrayCount = 0;
  reader->topLevelCount = 0;
  int32_t rc = RunParse(reader);
  // A file that ends with elements still open is cut short: its last items are incomplete.
  if (rc == XMLSAX_OK && reader->stackDepth != 0) rc = XMLSAX_END_IN_TAG;
  int32_t total = reader->currentIndex + 1;
  reader->action = XMLCFT_ACTION_FOUND;
  if (rc != XMLSAX_OK) {
    if (count) *count = 0;
    return rc;
  }
  reader->itemArrayCount = total < reader->itemArraySize ? total : reader->itemArraySize;
  CountChildren(reader);
  if (count) *count = total;
  return XMLSAX_OK;
}

int32_t XMLCFTGetChild(const XMLCFTParser *reader, int32_t parent, int32_t k) {
  if (k < 0) return -1;
  for (int32_t i = 0; i < reader->itemArrayCount; ++i)
    if (reader->itemArray[i].parent == parent && k-- == 0) return i;
  return -1;
}

int32_t XMLCFTGetLabel(XMLCFTParser *reader, int32_t item, const uint16_t **text, int32_t *length) {
  return Fetch(reader, XMLCFT_ACTION_FETCH_LABEL, item, text, length);
}

int32_t XMLCFTGetData(XMLCFTParser *reader, int32_t item, const uint16_t **text, int32_t *length) {
  return Fetch(reader, XMLCFT_ACTION_FETCH_DATA, item, text, length);
}
