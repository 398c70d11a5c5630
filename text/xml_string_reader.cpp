// The XML parser's read callback over bytes in memory: each byte becomes one 16-bit unit of the
// same value (0 to 255). Owns nothing; advances the client's offset, never past its length.
#include <algorithm>
#include <cstdint>

#include "text/xml.h"

int32_t XMLSAXReadFromString(uint16_t *buffer, int32_t room, int32_t *unitsRead, int32_t *limit,
                             void *client) {
  auto *src = static_cast<XMLSAXReadClientData *>(client);
  *unitsRead = 0;
  if (!src || !src->buf || src->offset < 0 || src->offset >= src->len) return XMLSAX_END_OF_INPUT;
  int32_t n = std::min(src->len - src->offset, std::max(room, 0));
  if (limit) n = std::min(n, std::max(*limit, 0));
  const char *from = src->buf + src->offset;
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(from[i]);
  src->offset += n;
  if (limit) *limit -= n;
  *unitsRead = n;
  return 0;
}
