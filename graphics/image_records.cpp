// The raster records of 2-D subplots: images (kind 9), resampled one device row at a time into
// a row buffer in the scratch and handed to drawPixmap, and pseudo-colour grids (kind 10), whose
// cells become filled quadrilaterals; and the colour map through which values become colours.
//
// Only the device rows and columns inside the plot area are produced, so the work and the row
// buffer follow the window, not the size the image has on the device. Every sample read lies in
// its image: indices are clamped to the image's rows and columns. A rectangle given from right to
// left or from top to bottom shows the image mirrored.
#include <cmath>

#include "graphics/render_state.h"
#include "graphics/scratch_need.h"

namespace {

constexpr int64_t kLocalColumns = kLocalImageColumns;

// floor(a × b / c) for non-negative a, b and positive c, exact beyond 64 bits.
int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
  __extension__ typedef __int128 Wide;
  return static_cast<int64_t>(static_cast<Wide>(a) * b / c);
}

int64_t clampIndex(int64_t i, int64_t n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }

bool finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Cubic convolution weights of a fraction t for the samples at -1, 0, 1 and 2.
void cubicWeights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1;
  w[2] = -1.5 * t3 + 2 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// Where a fraction s of the way through n samples falls: the sample before it and the fraction
// beyond it, the last interval taking the end.
void samplePosition(double s, int64_t n, int64_t *i, double *f) {
  *i = static_cast<int64_t>(std::floor(s));
  *f = s - static_cast<double>(*i);
  if (*i >= n - 1) {
    *i = n - 2;
    *f = 1;
  }
}

struct Image {
  int64_t R, C;       // rows and columns
  int32_t planes;     // 1 grey, 3 red, green, blue
  const uint8_t *pix; // plane after plane, each row-major
  uint8_t at(int32_t plane, int64_t row, int64_t col) const {
    return pix[plane * R * C + clampIndex(row, R) * C + clampIndex(col, C)];
  }
};

// The device rows of an image, one call of the row function per band of rows shown.
struct Rows {
  double X, Y;          // left edge of the first column, position of row 0
  double px, py, step;  // device pixel size; the move from one row to the next
  int64_t DR, DC, N;    // device rows, device columns, columns produced
  double skipped;       // device columns left of the window (for the resampling modes)
  int64_t firstColumn;  // image column of produced column 0 (nearest mode)
  double spanLo, spanHi;
  bool mirrored;        // columns from right to left
};

// A device row at position y covers one step from y on; it is shown when its middle lies in the
// window's vertical span, whichever way the rows run.
bool inSpan(const Rows &w, double y) {
  const double middle = y + w.step / 2;
  return middle >= w.spanLo && middle < w.spanHi;
}

// The image column of unmirrored column j.
int64_t imageColumn(const Rows &w, int64_t C, int64_t j) { return w.mirrored ? C - 1 - j : j; }

// The first device row at or after r whose position lies in the window's span, or DR.
int64_t firstVisibleRow(const Rows &w) {
  double guess = 0;
  if (w.step > 0) guess = std::ceil((w.spanLo - w.Y) / w.step);
  else guess = std::ceil((w.Y - w.spanHi) / -w.step);
  if (!(guess > 0)) guess = 0;
  if (guess >= static_cast<double>(w.DR)) return w.DR;
  int64_t r = static_cast<int64_t>(guess);
  while (r > 0 && inSpan(w, w.Y + static_cast<double>(r - 1) * w.step)) --r;
  for (int guard = 0; guard < 4 && r < w.DR && !inSpan(w, w.Y + static_cast<double>(r) * w.step); ++guard) ++r;
  return r;
}

// k rows from position y on: the band's corner is its edge of smaller y, on either surface.
void drawBand(const RenderState &st, const Rows &w, double y, int64_t k, const uint8_t *p0, const uint8_t *p1,
              const uint8_t *p2) {
  const double at = std::fmin(y, y + static_cast<double>(k) * w.step);
  st.cb->drawPixmap(w.X, at, static_cast<int32_t>(w.N), 1, 1, static_cast<int32_t>(k), p0, p1, p2, st.ud);
}

// Nearest mode: device row r shows image row r·R/DR, device column c image column
// firstColumn + c·C/DC; rows showing the same image row are drawn as one band.
template <typename Fill>
void nearestRows(const RenderState &st, const Rows &w, const Image &im, Fill fill) {
  for (int64_t r = firstVisibleRow(w); r < w.DR;) {
    const double y = w.Y + static_cast<double>(r) * w.step;
    if (!inSpan(w, y)) break;
    const int64_t row = mulDiv(r, im.R, w.DR);
    int64_t k = 1;
    while (r + k < w.DR && mulDiv(r + k, im.R, w.DR) == row && inSpan(w, y + static_cast<double>(k) * w.step)) ++k;
    fill(row, [&](int64_t c) { return imageColumn(w, im.C, w.firstColumn + mulDiv(c, im.C, w.DC)); }, y, k);
    r += k;
  }
}

// The row buffer: red at byte 0, green at N, blue at 2N; the grey table after it when there is
// one.
struct RowBuffer {
  uint8_t *red, *green, *blue;
  const uint8_t *table; // 256 red, 256 green, 256 blue
};

void emitRow(const RenderState &st, const Rows &w, const Image &im, const RowBuffer &b, double y, int64_t k) {
  if (im.planes == 3 || b.table) drawBand(st, w, y, k, b.red, b.green, b.blue);
  else drawBand(st, w, y, k, b.red, nullptr, nullptr);
}

void storeSample(const Image &im, const RowBuffer &b, int64_t c, int32_t plane, uint8_t v) {
  if (im.planes == 1 && b.table) {
    b.red[c] = b.table[v];
    b.green[c] = b.table[256 + v];
    b.blue[c] = b.table[512 + v];
    return;
  }
  (plane == 0 ? b.red : plane == 1 ? b.green : b.blue)[c] = v;
}

void resampledRows(const RenderState &st, const Rows &w, const Image &im, const RowBuffer &b, bool cubic) {
  for (int64_t r = firstVisibleRow(w); r < w.DR; ++r) {
    const double y = w.Y + static_cast<double>(r) * w.step;
    if (!inSpan(w, y)) break;
    int64_t i = 0;
    double f = 0;
    samplePosition(w.DR == 1 ? 0 : static_cast<double>(r) * static_cast<double>(im.R - 1) / static_cast<double>(w.DR - 1),
                   im.R, &i, &f);
    double wr[4];
    cubicWeights(f, wr);
    for (int64_t c = 0; c < w.N; ++c) {
      int64_t j = 0;
      double g = 0;
      const double u = static_cast<double>(c) + w.skipped;
      const double t = w.DC == 1 ? 0 : u * static_cast<double>(im.C - 1) / static_cast<double>(w.DC - 1);
      samplePosition(w.mirrored ? static_cast<double>(im.C - 1) - t : t, im.C, &j, &g);
      double wc[4];
      cubicWeights(g, wc);
      for (int32_t plane = 0; plane < im.planes; ++plane) {
        double v = 0;
        if (cubic) {
          for (int a = 0; a < 4; ++a)
            for (int e = 0; e < 4; ++e) v += wr[a] * wc[e] * im.at(plane, i - 1 + a, j - 1 + e);
        } else {
          v = (1 - g) * (1 - f) * im.at(plane, i, j) + g * (1 - f) * im.at(plane, i, j + 1) +
              (1 - g) * f * im.at(plane, i + 1, j) + g * f * im.at(plane, i + 1, j + 1);
        }
        storeSample(im, b, c, plane, ZRChannelByte(v));
      }
    }
    emitRow(st, w, im, b, y, 1);
  }
}

} // namespace

void GetColorFromColorMap(const double *map, int32_t n, double v, uint8_t rgb[3]) {
  if (n <= 0 || map == nullptr) {
    const uint8_t g = !(v > 0) ? 0 : v >= 1 ? 255 : ZRChannelByte(std::floor(v * 255.9999));
    rgb[0] = rgb[1] = rgb[2] = g;
    return;
  }
  int32_t i = 0;
  if (v >= 1) i = n - 1;
  else if (v >= 0) i = static_cast<int32_t>(std::floor(v * n));
  if (i > n - 1) i = n - 1;
  for (int c = 0; c < 3; ++c) rgb[c] = ZRChannelByte(std::floor(map[int64_t{c} * n + i] * 255.9999));
}

void DrawImageRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &) {
  const double *d = r + ZRRecData;
  if (n < 7) return;
  const int32_t flags = ZRSlotInt(d[0]);
  Image im;
  im.R = ZRSlotInt(d[1]);
  im.C = ZRSlotInt(d[2]);
  im.planes = (flags & 1) ? 3 : 1;
  // The pixel bytes must lie in the record (products checked by division, never overflowing).
  const int64_t held = 8 * (int64_t{n} - 7);
  if (im.R <= 0 || im.C <= 0 || im.R > held || im.C > held / im.R / im.planes) return;
  im.pix = reinterpret_cast<const uint8_t *>(d + 7);
  const ZRRect &in = st.scale->inner;
  double X = 0, Y = 0, W = 0, H = 0;
  ZRApplyScale(st.scale, d + 3, d + 4, nullptr, 1, &X, &Y, nullptr);
  ZRApplyDiffScale(st.scale, d + 5, d + 6, nullptr, 1, &W, &H);
  if (!finite2(X, Y) || !finite2(W, H)) return;
  Rows w;
  // A rectangle given from right to left shows the image mirrored: columns from its left edge.
  w.mirrored = W < 0;
  if (w.mirrored) {
    X += W;
    W = -W;
  }
  if (!(X <= in.x1 && in.x0 <= X + W)) return;
  if (!(std::fmin(Y, Y + H) <= std::fmax(in.y0, in.y1) && std::fmin(in.y0, in.y1) <= std::fmax(Y, Y + H))) return;

  w.px = w.py = 1;
  if (st.cb->drawGetPixelSize) st.cb->drawGetPixelSize(&w.px, &w.py, st.ud);
  if (!(w.px > 0) || !(w.py > 0) || !std::isfinite(w.px) || !std::isfinite(w.py)) w.px = w.py = 1;
  // An image smaller than a device pixel, or beyond any device, draws nothing.
  const double rows = std::fabs(H) / w.py, cols = std::fabs(W) / w.px;
  if (!(rows >= 1) || !(cols >= 1) || rows > 0x1p52 || cols > 0x1p52) return;
  w.DR = static_cast<int64_t>(rows);
  w.DC = static_cast<int64_t>(cols);
  if (flags & 2) { // exact zoom: whole device pixels per image pixel, centred
    if (im.C < w.DC) {
      const int64_t dc = im.C * (w.DC / im.C);
      X += w.px * static_cast<double>(w.DC - dc) / 2;
      w.DC = dc;
    }
    if (im.R < w.DR) {
      const int64_t dr = im.R * (w.DR / im.R);
      // Row 0 starts at Y + H and the rows run back toward Y: the start moves inward by shift.
      const double shift = w.py * static_cast<double>(w.DR - dr) / 2;
      Y += H >= 0 ? -shift : shift;
      w.DR = dr;
    }
  }
  // Columns left of the window are skipped whole image columns at a time, those right of it
  // are not produced.
  w.N = w.DC;
  w.skipped = 0;
  w.firstColumn = 0;
  if (X < in.x0) {
    const double k = std::floor((in.x0 - X) / w.px * static_cast<double>(im.C) / static_cast<double>(w.DC));
    const int64_t columns = k < static_cast<double>(im.C) ? static_cast<int64_t>(k) : im.C;
    const double advance = static_cast<double>(w.DC) * static_cast<double>(columns) / static_cast<double>(im.C);
    w.firstColumn = columns;
    w.skipped = advance;
    X += w.px * advance;
    w.N -= static_cast<int64_t>(advance);
  }
  if (X + static_cast<double>(w.N) * w.px > in.x1 + w.px) {
    const double fit = (w.px + in.x1 - X) / w.px;
    w.N = fit > 0 ? static_cast<int64_t>(fit) : 0;
  }
  if (w.N <= 0 || st.cb->drawPixmap == nullptr) return;
  w.X = X;

  // The row buffer and the colour table: in the scratch, or in a local buffer when the scratch
  // is smaller and the row fits that.
  uint8_t local[3 * kLocalColumns + 768];
  uint8_t *bytes = nullptr;
  bool tableRoom = true;
  if (3 * w.N / 8 < st.usable) {
    bytes = reinterpret_cast<uint8_t *>(st.scratch);
    tableRoom = st.usable > 3 * w.N / 8 + 768;
  } else if (w.N <= kLocalColumns) {
    bytes = local;
  } else {
    return; // reported by the scratch check
  }
  RowBuffer b;
  b.red = bytes;
  b.green = bytes + w.N;
  b.blue = bytes + 2 * w.N;
  b.table = nullptr;
  if (im.planes == 1 && st.colourCount > 0 && tableRoom) {
    uint8_t *table = bytes + 3 * w.N;
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t rgb[3];
      GetColorFromColorMap(st.colourMap, st.colourCount, i / 255.0, rgb);
      table[i] = rgb[0];
      table[256 + i] = rgb[1];
      table[512 + i] = rgb[2];
    }
    b.table = table;
  }

  // Row 0 is drawn at the edge y + h of the data rectangle.
  Y += H;
  if (Y - std::floor(Y - 0.000001) > 0.999998) Y += 0.000002;
  if (w.py == std::floor(w.py)) Y = std::floor(Y + 0.5);
  w.Y = Y;
  w.step = H >= 0 ? -w.py : w.py;
  w.spanLo = std::fmin(in.y0, in.y1);
  w.spanHi = std::fmax(in.y0, in.y1);

  const int32_t mode = (flags >> 2) & 3;
  if (mode == 1 || mode == 3) {
    resampledRows(st, w, im, b, mode == 3);
    return;
  }
  nearestRows(st, w, im, [&](int64_t row, auto column, double y, int64_t k) {
    for (int64_t c = 0; c < w.N; ++c) {
      const int64_t col = column(c);
      for (int32_t plane = 0; plane < im.planes; ++plane) storeSample(im, b, c, plane, im.at(plane, row, col));
    }
    emitRow(st, w, im, b, y, k);
  });
}

void DrawPseudoColourRecord(RenderState &st, const double *r, int32_t n, const ZRDrawAttr &attr) {
  const double *d = r + ZRRecData;
  if (st.cb->drawLines == nullptr || n < 3) return;
  const int32_t flags = ZRSlotInt(d[0]), A = ZRSlotInt(d[1]), B = ZRSlotInt(d[2]);
  if (A < 0 || B < 0) return;
  const bool xMatrix = flags & 2, yMatrix = flags & 8, xGiven = flags & 3, yGiven = flags & 12;
  const int64_t AB = int64_t{A} * B;
  if (AB > n || A > n || B > n) return;
  const int64_t Xn = xMatrix ? AB : B, Yn = yMatrix ? AB : A;
  const int64_t xSlots = xGiven ? Xn : 0, ySlots = yGiven ? Yn : 0;
  if (3 + xSlots + ySlots + AB > n) return;
  const double *xs = d + 3, *ys = xs + xSlots, *V = ys + ySlots;
  // The pixels of the nodes: mapped once into the scratch when it holds them, else one by one.
  const bool mapped = Xn + Yn <= st.usable;
  double *sx = mapped ? st.scratch : nullptr, *sy = mapped ? st.scratch + Xn : nullptr;
  if (mapped) {
    for (int64_t i = 0; i < Xn; ++i) sx[i] = xGiven ? xs[i] : static_cast<double>(i + 1);
    for (int64_t i = 0; i < Yn; ++i) sy[i] = yGiven ? ys[i] : static_cast<double>(i + 1);
    ZRApplyScale(st.scale, sx, nullptr, nullptr, static_cast<int32_t>(Xn), sx, nullptr, nullptr);
    ZRApplyScale(st.scale, nullptr, sy, nullptr, static_cast<int32_t>(Yn), nullptr, sy, nullptr);
  }
  auto X = [&](int32_t i, int32_t j) {
    const int64_t k = xMatrix ? int64_t{i} * B + j : j;
    if (mapped) return sx[k];
    double v = xGiven ? xs[k] : static_cast<double>(k + 1), px = 0;
    ZRApplyScale(st.scale, &v, nullptr, nullptr, 1, &px, nullptr, nullptr);
    return px;
  };
  auto Y = [&](int32_t i, int32_t j) {
    const int64_t k = yMatrix ? int64_t{i} * B + j : i;
    if (mapped) return sy[k];
    double v = yGiven ? ys[k] : static_cast<double>(k + 1), py = 0;
    ZRApplyScale(st.scale, nullptr, &v, nullptr, 1, nullptr, &py, nullptr);
    return py;
  };
  auto lines = [&](const double *px, const double *py, int32_t count, const ZRDrawAttr &a) {
    for (int32_t k = 0; k < count; ++k)
      if (!finite2(px[k], py[k])) return;
    st.cb->drawLines(px, py, count, &a, st.ud);
  };
  // The polyline (or the markers) through count nodes, in pieces of a local buffer; a polyline's
  // pieces meet at a shared node.
  auto path = [&](int32_t count, auto nodeX, auto nodeY) {
    constexpr int32_t kPiece = 256;
    double px[kPiece], py[kPiece];
    const int32_t overlap = (attr.style & ZRStyleKindMask) > ZRStyleNoLine ? 0 : 1;
    for (int32_t first = 0; first < count;) {
      const int32_t m = count - first < kPiece ? count - first : kPiece;
      for (int32_t k = 0; k < m; ++k) {
        px[k] = nodeX(first + k);
        py[k] = nodeY(first + k);
      }
      lines(px, py, m, attr);
      if (first + m >= count) break;
      first += m - overlap;
    }
  };

  for (int32_t i = 1; i < A; ++i)
    for (int32_t j = 1; j < B; ++j) {
      const double v = (V[int64_t{i - 1} * B + j - 1] + V[int64_t{i - 1} * B + j] + V[int64_t{i} * B + j] +
                        V[int64_t{i} * B + j - 1]) / 4;
      if (std::isnan(v)) continue; // a missing value at a corner leaves the cell out: a hole
      uint8_t rgb[3];
      if (st.colourCount > 0) GetColorFromColorMap(st.colourMap, st.colourCount, v, rgb);
      else rgb[0] = rgb[1] = rgb[2] = ZRChannelByte(v * 255.49);
      const ZRDrawAttr cell = {ZRStyleFill, rgb[0], rgb[1], rgb[2]};
      const double cx[4] = {X(i - 1, j - 1), X(i - 1, j), X(i, j), X(i, j - 1)};
      const double cy[4] = {Y(i - 1, j - 1), Y(i - 1, j), Y(i, j), Y(i, j - 1)};
      lines(cx, cy, 4, cell);
    }

  const uint32_t kind = attr.style & ZRStyleKindMask;
  if (kind == ZRStyleNoLine) return;
  if (kind > ZRStyleNoLine) { // a marker at every node
    if (xMatrix && yMatrix) {
      path(static_cast<int32_t>(AB), [&](int32_t k) { return X(k / B, k % B); }, [&](int32_t k) { return Y(k / B, k % B); });
    } else if (yMatrix) {
      for (int32_t i = 0; i < A; ++i) path(B, [&](int32_t j) { return X(i, j); }, [&](int32_t j) { return Y(i, j); });
    } else {
      for (int32_t i = 0; i < A; ++i)
        for (int32_t j = 0; j < B; ++j) {
          const double px = X(i, j), py = Y(i, j);
          lines(&px, &py, 1, attr);
        }
    }
    return;
  }
  // Row lines, then column lines.
  for (int32_t i = 0; i < A; ++i) {
    if (yMatrix) {
      path(B, [&](int32_t j) { return X(i, j); }, [&](int32_t j) { return Y(i, j); });
      continue;
    }
    double lo = INFINITY, hi = -INFINITY;
    for (int32_t j = 0; j < B; ++j) {
      lo = std::fmin(lo, X(i, j));
      hi = std::fmax(hi, X(i, j));
    }
    const double px[2] = {lo, hi}, py[2] = {Y(i, 0), Y(i, 0)};
    if (B > 0) lines(px, py, 2, attr);
  }
  for (int32_t j = 0; j < B; ++j) {
    if (xMatrix) {
      path(A, [&](int32_t i) { return X(i, j); }, [&](int32_t i) { return Y(i, j); });
      continue;
    }
    double lo = INFINITY, hi = -INFINITY;
    for (int32_t i = 0; i < A; ++i) {
      lo = std::fmin(lo, Y(i, j));
      hi = std::fmax(hi, Y(i, j));
    }
    const double px[2] = {X(0, j), X(0, j)}, py[2] = {lo, hi};
    if (A > 0) lines(px, py, 2, attr);
  }
}
