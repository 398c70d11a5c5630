// What drawing records asks of the renderer's scratch (internal to graphics/): the largest
// temporary area one record needs and, in 3-D, the objects that the painter must hold. The
// figures mirror the renderer's own checks, so that a scratch of ScratchSlots slots draws the
// records whole; plot commands reserve that room in the plot stream before writing.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"

struct ScratchNeed {
  int64_t temp = 0;     // slots of the largest temporary area of one record
  int64_t objects = 0;  // 3-D objects
  uint32_t groups = 0;  // ZRLeftOut bits of the records counted
};

// Adds the record at r (n data slots) as a subplot in 2-D or 3-D mode draws it; inner is the
// subplot's plot area (its width bounds an image's row buffer). A curve in 3-D counts the
// segments that drawing it through view stores (CurveObjects3d, enlarged by enlarge), or without
// a view one for each point.
void AddRecordNeed(const double *r, int32_t n, bool threeD, const ZRRect &inner, ScratchNeed *need,
                   const ZRScale *view = nullptr, double enlarge = 1);
// Adds the records of the subplot whose first record is at offset.
void AddSubplotNeed(const double *records, int32_t length, int32_t offset, bool threeD, const ZRRect &inner,
                    ScratchNeed *need, const ZRScale *view = nullptr, double enlarge = 1);
// The scratch slots that drawing the current subplot of a stream (its records from offset, and
// extra) needs, as the plot commands ask for it: when counting every point of its 3-D curves
// needs more than room, their segments are counted as the subplot's scale, in 3-D, draws them in
// a plot area up to kViewHeadroom times as wide and high (a larger window, a closer camera); a
// subplot not laid out yet counts as one of 1024 x 1024 pixels.
int64_t DrawingScratchSlots(const double *records, int32_t length, int32_t offset, bool threeD,
                            const ZRScale *scale, const ScratchNeed &extra, int64_t room);
constexpr double kViewHeadroom = 4;
// The painter objects (segments, or markers) that a 3-D drawing through view stores for the
// polyline record at r (n data slots); with enlarge above 1, the larger of that and what a view
// enlarged so many times stores. Defined with the drawing (render_3d.cpp).
int64_t CurveObjects3d(const ZRScale *view, const double *r, int32_t n, double enlarge);
// The offset of the last subplot start record of a stream, 0 when it has none.
int32_t LastSubplotStart(const double *records, int32_t length);
// The scratch slots that draw what need counts whole.
int64_t ScratchSlots(const ScratchNeed &need, bool threeD);
// Image rows up to this width and polygons up to this many vertices are drawn from local
// buffers when the scratch is smaller.
constexpr int64_t kLocalImageColumns = 4096;
constexpr int32_t kLocalPolygonVertices = 64;
// Scratch slots an image's drawing needs at most in a plot area as wide as inner.
int64_t ImageScratchSlots(const ZRRect &inner);
// Painter objects of a polygon record of count polygons of m vertices each.
inline int64_t PolygonObjects(int64_t count, int64_t m) { return m >= 3 ? count * (m - 2) : 0; }
