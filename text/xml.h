// Streaming XML parser in the SAX style.
//
// The parser pulls input through a read callback into the first half of a caller-supplied buffer
// of 16-bit units, recognises tags, attributes, character data, CDATA sections, comments,
// processing instructions and declarations, decodes entity and character references, counts
// lines and reports what it finds through five client callbacks. It does not validate and does
// not match end tags against start tags: the client checks nesting.
//
// Memory: the caller's buffer and the parser record, nothing else. The first size/2 units of the
// buffer hold input (always at its start); attribute lists are built right after the held input
// and may take at most `attrSize` units, so they never leave the caller's buffer. Text handed to a
// callback is valid only during the call. No external entity or document type is ever read.
#pragma once

#include <cstdint>

// Read callback: store up to `room` units at `buffer`, set *unitsRead; lower *limit (when given)
// by what was read. Returns 0 when it stored that many units (possibly none), 23 when there is no
// more input, any other value to stop the parse with that value.
typedef int32_t (*XMLSAXReadFn)(uint16_t *buffer, int32_t room, int32_t *unitsRead, int32_t *limit,
                                void *client);
// Client callbacks return non-zero to go on, 0 to stop the parse.
typedef int32_t (*XMLSAXDocumentFn)(void *client);
// `attributes`: NUL-terminated strings name, value, name, value, ..., ended by an empty string.
typedef int32_t (*XMLSAXStartElementFn)(const uint16_t *name, int32_t nameLength,
                                        const uint16_t *attributes, void *client);
typedef int32_t (*XMLSAXEndElementFn)(const uint16_t *name, int32_t nameLength, void *client);
typedef int32_t (*XMLSAXCharactersFn)(const uint16_t *text, int32_t length, void *client);

// Result codes of XMLSAXParse. The numbering is shared with the code-fragment tree reader;
// codes 1, 10, 11, 17 and 19 are not used, and a read callback's own codes are passed on.
enum : int32_t {
  XMLSAX_OK = 0,                    // document parsed to its end
  XMLSAX_STOP_START_DOCUMENT = 2,   // the start-document callback returned 0
  XMLSAX_STOP_END_DOCUMENT = 3,     // the end-document callback returned 0
  XMLSAX_STOP_START_ELEMENT = 4,    // the start-element callback returned 0
  XMLSAX_STOP_END_ELEMENT = 5,      // the end-element callback returned 0
  XMLSAX_STOP_CHARACTERS = 6,       // the characters callback returned 0
  XMLSAX_NO_READ_CALLBACK = 7,
  XMLSAX_NO_BUFFER = 8,
  XMLSAX_BUFFER_TOO_SMALL = 9,      // retry with a larger buffer
  XMLSAX_END_IN_TAG = 12,           // input ends inside a tag or markup, or an attribute reference
  XMLSAX_END_IN_TEXT = 13,          // input ends inside a CDATA section or a reference in text
  XMLSAX_BAD_ELEMENT_NAME = 14,     // bad name, or "/" (start tag) or end tag not followed by ">"
  XMLSAX_BAD_ATTRIBUTE_NAME = 15,   // attribute name not starting with a letter or "_"
  XMLSAX_BAD_ATTRIBUTE_SYNTAX = 16, // no "=" after an attribute name, or an unquoted value
  XMLSAX_BAD_COMMENT = 18,          // "--" inside a comment not followed by ">"
  XMLSAX_UNKNOWN_ENTITY = 20,       // a named entity that is not in the table
  XMLSAX_BAD_CHAR_REFERENCE = 21,   // a character reference holds a non-digit of its base
  XMLSAX_BAD_ENTITY_NAME = 22,      // a named entity holds a character that is not a name character
  XMLSAX_END_OF_INPUT = 23,         // read callback: no more input; decoder: reference incomplete
};

// The parser record. Function pointers may be null unless marked required.
struct XMLSAXParser {
  XMLSAXReadFn read;        // required
  void *clientR;            // the read client
  uint16_t *buffer;         // required: input half, then attribute area
  int32_t bufferSize;       // units that may hold input (first half of the caller's buffer)
  int32_t bufferLen;        // input units held, always at the start of the buffer
  int32_t parsed;           // leading units that are decoded text of a run still waiting for its end
  int32_t line;             // current line number, 1 at the start
  uint16_t *attr;           // attribute area: the second half of the caller's buffer
  int32_t attrSize;         // units of the attribute area
  const char *errMsg;       // stays null
  XMLSAXDocumentFn startDocument;
  XMLSAXDocumentFn endDocument;
  XMLSAXStartElementFn startElement;
  XMLSAXEndElementFn endElement;
  XMLSAXCharactersFn characters;
  void *clientP;            // the client handed to the five callbacks
};

// Client of the string reader XMLSAXReadFromString.
struct XMLSAXReadClientData {
  const char *buf;  // source bytes
  int32_t len;      // length in bytes
  int32_t offset;   // offset of the next byte
};

void XMLSAXInit(XMLSAXParser *parser);
void XMLSAXSetReadCB(XMLSAXParser *parser, XMLSAXReadFn read);
void XMLSAXSetReadClient(XMLSAXParser *parser, void *client);
void XMLSAXSetStartDocumentCB(XMLSAXParser *parser, XMLSAXDocumentFn fn);
void XMLSAXSetEndDocumentCB(XMLSAXParser *parser, XMLSAXDocumentFn fn);
void XMLSAXSetStartElementCB(XMLSAXParser *parser, XMLSAXStartElementFn fn);
void XMLSAXSetEndElementCB(XMLSAXParser *parser, XMLSAXEndElementFn fn);
void XMLSAXSetCharacatersCB(XMLSAXParser *parser, XMLSAXCharactersFn fn);
void XMLSAXSetParserClient(XMLSAXParser *parser, void *client);
// The first size/2 units hold input, the rest is the attribute area; bufferLen and parsed become 0.
void XMLSAXSetBuffer(XMLSAXParser *parser, uint16_t *buffer, int32_t sizeInUnits);
// line 1, bufferLen 0, parsed 0.
void XMLSAXResetParser(XMLSAXParser *parser);
// Parses until the input ends or an error; `limit`, when given, counts the units still allowed
// and is handed to the read callback; at 0 or below the input counts as ended.
int32_t XMLSAXParse(XMLSAXParser *parser, int32_t *limit);
// Read callback over XMLSAXReadClientData: copies min(bytes left, room, *limit) bytes, each
// widened to one unit of the same value (0..255); 23 when no byte is left, else 0.
int32_t XMLSAXReadFromString(uint16_t *buffer, int32_t room, int32_t *unitsRead, int32_t *limit,
                             void *client);
