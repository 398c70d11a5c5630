// The recording drawing host: each callback appends one line to the log of the RecordingHost
// given as user data; measuring answers the fixed metrics.
#include "tests/support/recording_host.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns the user-data pointer back into the host; each callback relies on ud being the
// RecordingHost that ud() returned.
RecordingHost *hostOf(void *ud) { return static_cast<RecordingHost *>(ud); }

// Writes three bytes as six lowercase hex digits, e.g. {255, 0, 16} gives "ff0010"; the 8-byte
// buffer holds the six digits and the terminating NUL.
std::string hex6(const uint8_t *rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buf;
}

// Prints the style in hex without leading zeros, then the colour through hex6, e.g. "style=0x1
// rgb=ff0000".
std::string attr(const ZRDrawAttr *a) {
  char buf[40];
  const uint8_t rgb[3] = {a->red, a->green, a->blue};
  std::snprintf(buf, sizeof buf, "style=0x%x rgb=", a->style);
  return buf + hex6(rgb);
}

// A length of zero or less gives empty quotes, and text is not read then.
std::string quoted(const char *text, int32_t len) {
  return "\"" + (len > 0 ? std::string(text, static_cast<size_t>(len)) : std::string()) + "\"";
}

// Puts a space before each number, so "begin" + nums({0, 1, 2, 3}) reads "begin 0 1 2 3".
std::string nums(std::initializer_list<double> values) {
  std::string s;
  for (double v : values) s += " " + RecordedNumber(v);
  return s;
}

void onBegin(double x0, double x1, double y0, double y1, void *ud) {
  hostOf(ud)->log.push_back("begin" + nums({x0, x1, y0, y1}));
}

void onEnd(void *ud) { hostOf(ud)->log.push_back("end"); }

// Logs the point count and then each point as an X,Y pair, so a test can check both the count and
// every point.
void onLines(const double *x, const double *y, int32_t n, const ZRDrawAttr *a, void *ud) {
  std::string s = "lines " + attr(a) + " n=" + std::to_string(n);
  for (int32_t i = 0; i < n; ++i) s += " " + RecordedNumber(x[i]) + "," + RecordedNumber(y[i]);
  hostOf(ud)->log.push_back(s);
}

void onEllipse(double xc, double yc, double rx, double ry, const ZRDrawAttr *a, void *ud) {
  hostOf(ud)->log.push_back("ellipse" + nums({xc, yc, rx, ry}) + " " + attr(a));
}

// The colour is optional; a null rgb leaves the rgb field off the line.
void onText(double x, double y, const char *text, int32_t len, int32_t align, const uint8_t *rgb, void *ud) {
  std::string s = "text" + nums({x, y}) + " align=" + std::to_string(align) + " " + quoted(text, len);
  if (rgb) s += " rgb=" + hex6(rgb);
  hostOf(ud)->log.push_back(s);
}

// The width counts bytes, not characters: with charWidth 7, "abc" measures 21 wide and 12 high. A
// negative length measures 0, and the line is logged even when both out-pointers are null.
void onMeasure(const char *text, int32_t len, double *width, double *height, void *ud) {
  RecordingHost *h = hostOf(ud);
  h->log.push_back("measure " + quoted(text, len));
  if (width) *width = (len > 0 ? len : 0) * h->charWidth;
  if (height) *height = h->charHeight;
}

// A null family stands for a font reset; any other call reads rgb, so it must point to three
// bytes.
void onSetFont(const char *family, double size, int32_t flags, const uint8_t *rgb, void *ud) {
  if (family == nullptr) {
    hostOf(ud)->log.push_back("font reset");
    return;
  }
  hostOf(ud)->log.push_back("font \"" + std::string(family) + "\"" + nums({size}) + " flags=" +
                            std::to_string(flags) + " rgb=" + hex6(rgb));
}

void onRevSel(double x0, double y0, double x1, double y1, uint8_t on, void *ud) {
  hostOf(ud)->log.push_back("revsel" + nums({x0, y0, x1, y1}) + " on=" + std::to_string(on));
}

void onSelRect(double x0, double y0, double x1, double y1, void *ud) {
  hostOf(ud)->log.push_back("selrect" + nums({x0, y0, x1, y1}));
}

// Each byte becomes two hex digits; the 4-byte buffer holds them and the NUL.
std::string hexBytes(const uint8_t *p, int64_t n) {
  std::string s;
  char buf[4];
  for (int64_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

// A non-null p1 marks a colour pixmap and a null one a grey pixmap. w * h is formed in 64 bits so
// that a large pixmap cannot overflow int32. Samples are appended only when pixmapBytes is set and
// the area is positive, and null planes are skipped, so a grey pixmap adds one hex block.
void onPixmap(double x, double y, int32_t w, int32_t h, int32_t sx, int32_t sy, const uint8_t *p0, const uint8_t *p1,
            const uint8_t *p2, void *ud) {
  RecordingHost *host = hostOf(ud);
  std::string s = "pixmap" + nums({x, y, double(w), double(h), double(sx), double(sy)}) + (p1 ? " rgb" : " grey");
  const int64_t n = int64_t{w} * h;
  if (host->pixmapBytes && n > 0) {
    for (const uint8_t *plane : {p0, p1, p2})
      if (plane) s += " " + hexBytes(plane, n);
  }
  host->log.push_back(s);
}

// Answers one unit for each pixel side.
void onPixelSize(double *pw, double *ph, void *ud) {
  hostOf(ud)->log.push_back("pixelsize");
  if (pw) *pw = 1;
  if (ph) *ph = 1;
}

void onBackground(double x0, double y0, double x1, double y1, int32_t kind, void *ud) {
  hostOf(ud)->log.push_back("background" + nums({x0, y0, x1, y1}) + " kind=" + std::to_string(kind));
}

} // namespace

// Six fixed decimals, then trailing zeros and a bare point are trimmed: 2.5 gives "2.500000", then
// "2.5"; 3 gives "3."; then "3". A tiny negative such as -1e-7 becomes "-0", which is written "0".
// From 1e9 up, %.10g is used instead, so 1234567890 stays whole and 1e12 reads "1e+12". The
// trimming loop always stops at the point, because %.6f of a finite value below 1e9 always
// contains one.
std::string RecordedNumber(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  if (std::fabs(v) >= 1e9) {
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The aggregate follows the field order of ZRDrawCallbacks; the two null callback slots are the
// ones that withReverseVideo and drawSetDrawAttr leave empty, and the numbers after them are the
// settings the header lists.
RecordingHost::RecordingHost() {
  cb = ZRDrawCallbacks{onBegin, onEnd,   onLines,  onEllipse, nullptr, onText, onMeasure,
                       onSetFont, nullptr, onSelRect, onPixmap, onPixelSize, onBackground,
                       4,       1,       1.5,      1.5,       1,       1,      8,
                       8,       0,      nullptr};
}

// Fills the selection slot that the constructor left null, so that revsel lines appear in place of
// host-drawn selrect marks.
void RecordingHost::withReverseVideo() { cb.drawRevSelectionRect = onRevSel; }

// A line matches when it is the prefix followed by a space or the bare prefix itself, so "end"
// picks "end" but not "endless", and "font" picks both "font reset" and "font \"...\"" lines.
std::vector<std::string> RecordingHost::lines(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const std::string &l : log)
    if (prefix.empty() || l.compare(0, prefix.size() + 1, prefix + " ") == 0 || l == prefix) out.push_back(l);
  return out;
}

// Each log line ends in a line feed, including the last one.
std::string RecordingHost::text() const {
  std::string s;
  for (const std::string &l : log) s += l + "\n";
  return s;
}
