// `legend`: one legend record for the current subplot, an entry per line of its text, each with
// the style word and colour of the matching element of a style string; the legend option then
// becomes available in the subplot's options.
//
// The room test keeps the generous bound fill + 2n + len + 9 (text counted in bytes) and also
// counts the subplot start record of an empty stream, so that the record never passes the
// capacity.
#include "graphics/plot_command_support.h"

using namespace plotcmd;

int32_t ZRXF_Legend(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill) {
  int32_t rc = KRN_CheckArgTypes(ctx, nargin, nullptr);
  if (rc != 0) return rc;
  uint8_t *text = nullptr;
  int32_t len = 0;
  if ((rc = KRN_ConvertStringToBytes(ctx, nargin - 1, false, &text, &len)) != 0) return rc;
  Style style;
  if (nargin == 2 && (rc = styleAt(ctx, 0, &style)) != 0) return rc;
  int32_t n = 1;
  for (int32_t i = 0; i < len; ++i) n += text[i] == '\n';
  if (len > 0 && text[len - 1] == '\n') --n;
  const int32_t textSlots = ZRPlotTextSlots(len);
  const int64_t recordSlots = ZRRecData + 3 + 2 * int64_t{n} + textSlots;
  if (*fill + 2 * int64_t{n} + len + 9 >= capacity || checkRoom(recordSlots, capacity, fill) != 0)
    return ZRErrPlotOverflow;
  if ((rc = openStream(mem, capacity, fill, scale)) != 0) return rc;
  double *r = mem + *fill;
  double *data = r + ZRRecData;
  data[0] = 0;
  data[1] = n;
  data[2] = len;
  for (int32_t i = 0; i < n; ++i) {
    ZRDrawAttr attr;
    if ((rc = decode(style, i, ZRStyleDefault, &attr)) != 0) return rc;
    data[3 + 2 * i] = static_cast<int32_t>(attr.style);
    data[4 + 2 * i] = colourValue(attr);
  }
  ZRPackPlotText(data + 3 + 2 * n, reinterpret_cast<const char *>(text), len);
  const ZRDrawAttr plain{0, 0, 0, 0};
  appendRecord(mem, fill, ZRRecLegend, -1, -1, plain, static_cast<int32_t>(recordSlots - ZRRecData));
  ZRSetGridEnabled(scale, ZRGetGridEnabled(scale) | ZRGridLegend);
  KRN_RemoveObjects(ctx, 0, nargin);
  return 0;
}
