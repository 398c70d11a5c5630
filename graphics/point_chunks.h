// The room in which the renderer maps a record's points: the usable scratch (free plot memory),
// cut into runs of one plane each (x, y, ...), and walked in chunks that fit it. Internal to
// graphics/.
//
// A record is never skipped for lack of scratch: a record larger than the scratch is mapped and
// drawn a chunk at a time, and when the scratch holds fewer than a few hundred points (or there
// is none) the chunks live in a small buffer on the stack. Chunks of a polyline overlap by one
// point, so that the pieces meet.
#pragma once

#include "graphics/render_state.h"

namespace pointchunks {

// Slots of the stack buffer used when the scratch is smaller.
constexpr int32_t kLocalSlots = 3072;

// Calls f(room, per, first, count) for the points first .. first + count - 1 of n, in order:
// room holds `planes` runs of `per` slots each (run k starts at room + k * per), per >= count.
// Each chunk after the first starts `overlap` points before the end of the one before (overlap
// below the chunk size).
template <typename F>
void forEachChunk(const RenderState &st, int32_t planes, int32_t n, int32_t overlap, F f) {
  double local[kLocalSlots];
  double *room = st.scratch;
  int64_t per = st.scratch != nullptr ? st.usable / planes : 0;
  if (per < kLocalSlots / planes) {
    room = local;
    per = kLocalSlots / planes;
  }
  if (per > n) per = n;
  for (int32_t first = 0; first < n;) {
    const int32_t count = static_cast<int32_t>(per < n - first ? per : n - first);
    f(room, static_cast<int32_t>(per), first, count);
    if (first + count >= n || RenderCancelled(st, count / 4)) break; // the user's cancel between chunks
    first += count - overlap;
  }
}

} // namespace pointchunks
