// The mouse cursors of figure views: thirteen pictures made once, after the application starts,
// each with its hot spot, and the cursor that each cursor kind of the document engine shows.
#pragma once

#include <QCursor>

#include <cstdint>

// Makes the cursors (once; later calls do nothing). Needs the GUI application.
void ZRCursorInit();

// The cursor of a cursor kind (0 and 8 the arrow, 1 the pointing hand, 2 to 7 and 9 to 14 the
// zoom, drag, orbit, roll, pan and dolly cursors); null for a kind that leaves the cursor as it
// is (15, any other value, or before ZRCursorInit).
const QCursor *FigureCursorOf(int32_t kind);
