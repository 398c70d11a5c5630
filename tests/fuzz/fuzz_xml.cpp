// Fuzz target: the XML parser over the input bytes, with small and odd buffer sizes and reads
// split into short chunks (the first byte chooses them), and the code-fragment reader over the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/fragment_tree.h"
#include "text/xml.h"

namespace {

// Read client for the parser: the string reader's state plus the most units any one read may hand
// over.
struct Chunked {
  XMLSAXReadClientData data;
  int32_t chunk;
};

// Caps each read at c->chunk units, so the parser refills its buffer in many short reads instead
// of one.
int32_t readChunk(uint16_t *buf, int32_t room, int32_t *n, int32_t *limit, void *client) {
  Chunked *c = static_cast<Chunked *>(client);
  return XMLSAXReadFromString(buf, std::min(room, c->chunk), n, limit, &c->data);
}

// The handlers ignore their arguments and return 1.
int32_t keepGoing(void *) { return 1; }
int32_t onStart(const uint16_t *, int32_t, const uint16_t *, void *) { return 1; }
int32_t onEnd(const uint16_t *, int32_t, void *) { return 1; }
int32_t onChars(const uint16_t *, int32_t, void *) { return 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  // The first byte picks the sizes: its low six bits give a buffer of 16 to 520 units in steps of
  // 8, its top two bits a chunk of 1, 8, 15 or 22 units; for example 0x43 gives 40 units and
  // chunks of 8.
  const int32_t units = 16 + (data[0] & 0x3F) * 8;
  const int32_t chunk = 1 + (data[0] >> 6) * 7;
  const char *text = reinterpret_cast<const char *>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);

  std::vector<uint16_t> buffer(static_cast<size_t>(units));
  Chunked source{{text, length, 0}, chunk};
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXSetReadCB(&p, readChunk);
  XMLSAXSetReadClient(&p, &source);
  XMLSAXSetStartDocumentCB(&p, keepGoing);
  XMLSAXSetEndDocumentCB(&p, keepGoing);
  XMLSAXSetStartElementCB(&p, onStart);
  XMLSAXSetEndElementCB(&p, onEnd);
  XMLSAXSetCharacatersCB(&p, onChars);
  XMLSAXSetBuffer(&p, buffer.data(), units);
  XMLSAXParse(&p, nullptr);

  std::vector<uint16_t> work(4096);
  XMLCFTParser reader;
  // The work size is passed as 8192, the 4096 uint16_t units counted in bytes.
  XMLCFTParserInit(&reader, text, length, work.data(), static_cast<int32_t>(work.size() * 2));
  static const char *const types[] = {"krn", "text", nullptr};
  XMLCFTSetDataTypes(&reader, types);
  int32_t count = 0;
  // First pass with no item array only counts items; a count of 0, or of 4096 and above, skips the
  // second pass, which fills an array of that size.
  if (XMLCFTParseXML(&reader, 0, nullptr, 0, &count) == 0 && count > 0 && count < 4096) {
    std::vector<XMLCFTItem> items(static_cast<size_t>(count));
    if (XMLCFTParseXML(&reader, 1, items.data(), count, &count) == 0) {
      for (int32_t i = 0; i < count; ++i) {
        const uint16_t *t = nullptr;
        int32_t n = 0;
        // Each item's label and data are fetched and dropped, exercising only the lookups.
        XMLCFTGetLabel(&reader, i, &t, &n);
        XMLCFTGetData(&reader, i, &t, &n);
      }
    }
  }
  return 0;
}
