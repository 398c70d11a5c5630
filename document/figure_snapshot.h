// The parts of a figure snapshot (`_pl`, `_3d`) that the select mode applies cell by cell when
// subplots are moved in a grid.
// Internal to document/: figures/ (the snapshots) defines them, mouse/ (the select mode) uses them.
#pragma once

#include "document/document.h"

// Values of one cell of `_pl` (figure offset, option word, four locked limits and, in a free
// layout, the window) applied to the subplot at (row, column); returns the option word.
uint32_t ZRApplyFigureCell(ZRContext *ctx, int32_t id, int32_t row, int32_t column, const double *v, bool free);
// One row of `_3d` (subplot index, auto flags, projection, aspect flag, position, target, up
// vector, zoom, data aspect) applied to a scale's camera.
void ZRApplyFigureCamera(ZRScale *s, const double *v);
constexpr int32_t ZRSnapshotCameraColumns = 17;
