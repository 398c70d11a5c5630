// Test helper: runs the XML parser over a byte string and records its events as one line of text.
//
// Events: "<name a=1 b=2>" start element (attributes as name=value), "</name>" end element,
// "[text]" characters, "^" start and "$" end of document. Units above 0x7E are written as {hex}.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/xml.h"

namespace xmltest {

inline std::string Units(const uint16_t *u, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    if (u[i] >= 0x20 && u[i] < 0x7F) {
      s += static_cast<char>(u[i]);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "{%X}", u[i]);
      s += hex;
    }
  }
  return s;
}

inline int32_t UnitsLen(const uint16_t *u) {
  int32_t n = 0;
  while (u[n]) ++n;
  return n;
}

struct Recorder {
  std::string events;
  int32_t stopAt = -1;  // number of callbacks after which a callback returns 0 (-1: never)
  int32_t calls = 0;

  int32_t Go() { return stopAt < 0 || ++calls <= stopAt ? 1 : 0; }

  static int32_t StartDoc(void *c) {
    auto *r = static_cast<Recorder *>(c);
    r->events += "^";
    return r->Go();
  }
  static int32_t EndDoc(void *c) {
    auto *r = static_cast<Recorder *>(c);
    r->events += "$";
    return r->Go();
  }
  static int32_t Start(const uint16_t *name, int32_t len, const uint16_t *attrs, void *c) {
    auto *r = static_cast<Recorder *>(c);
    r->events += "<" + Units(name, len);
    for (bool isName = true; *attrs || !isName; isName = !isName) {
      int32_t n = UnitsLen(attrs);
      r->events += (isName ? " " : "=") + Units(attrs, n);
      attrs += n + 1;
    }
    r->events += ">";
    return r->Go();
  }
  static int32_t End(const uint16_t *name, int32_t len, void *c) {
    auto *r = static_cast<Recorder *>(c);
    r->events += "</" + Units(name, len) + ">";
    return r->Go();
  }
  static int32_t Chars(const uint16_t *text, int32_t len, void *c) {
    auto *r = static_cast<Recorder *>(c);
    r->events += "[" + Units(text, len) + "]";
    return r->Go();
  }
};

// A string reader that hands out at most `chunk` units per call, to split constructs between reads.
struct ChunkedSource {
  XMLSAXReadClientData data;
  int32_t chunk;
  static int32_t Read(uint16_t *buf, int32_t room, int32_t *nRead, int32_t *limit, void *c) {
    auto *s = static_cast<ChunkedSource *>(c);
    return XMLSAXReadFromString(buf, std::min(room, s->chunk), nRead, limit, &s->data);
  }
};

struct Outcome {
  int32_t code;
  std::string events;
  int32_t line;
};

// Parses `input` with a buffer of `bufferUnits` units (half of it for input) and reads of at
// most `chunk` units; `limit` < 0 means no limit; `attrSize` >= 0 narrows the attribute area.
inline Outcome Parse(const std::string &input, int32_t bufferUnits = 1024, int32_t chunk = 1 << 30,
                     int32_t stopAt = -1, int32_t limit = -1, int32_t attrSize = -1) {
  Recorder rec;
  rec.stopAt = stopAt;
  ChunkedSource src{{input.data(), static_cast<int32_t>(input.size()), 0}, chunk};
  std::vector<uint16_t> buffer(static_cast<size_t>(std::max(bufferUnits, 1)));  // exact, for ASan
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXSetReadCB(&p, &ChunkedSource::Read);
  XMLSAXSetReadClient(&p, &src);
  XMLSAXSetStartDocumentCB(&p, &Recorder::StartDoc);
  XMLSAXSetEndDocumentCB(&p, &Recorder::EndDoc);
  XMLSAXSetStartElementCB(&p, &Recorder::Start);
  XMLSAXSetEndElementCB(&p, &Recorder::End);
  XMLSAXSetCharacatersCB(&p, &Recorder::Chars);
  XMLSAXSetParserClient(&p, &rec);
  XMLSAXSetBuffer(&p, buffer.data(), bufferUnits);
  if (attrSize >= 0) p.attrSize = attrSize;
  int32_t lim = limit;
  int32_t code = XMLSAXParse(&p, limit < 0 ? nullptr : &lim);
  return {code, rec.events, p.line};
}

}  // namespace xmltest
