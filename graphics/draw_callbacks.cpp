// The built-in drawing-callback record `nullPlotCB`, installed in a document context until the
// host installs its own: it draws nothing, measures nothing, leaves no margins, maps handler
// sizes one to one and steps the free layout by 8 units with y growing downward.
#include "graphics/graphics.h"

const ZRDrawCallbacks nullPlotCB = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    0.0,     0.0,     0.0,     0.0,     // margins left, right, top, bottom
    1.0,     1.0,                       // size scales
    8.0,     8.0,                       // grid steps
    0,                                  // yAxisUp
    nullptr,                            // drawCancelled
};
