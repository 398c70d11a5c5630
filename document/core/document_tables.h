// Tables that the document engine registers with the language engine.
// Internal to document/: core/ registers the tables, figures/ (the plot-command bindings) fills
// `ZRPlotCommandTable`.
#pragma once

#include "document/document.h"

// The section marker of the document engine's trusted sections.
constexpr char ZRSectionName[] = "Zerran";

// The extension table `xf`, ended by an empty record.
const KRNXFnStruct *ZRDocumentExtensionTable();
// The table `xfFig` of the figure commands, registered with the first figure-window callbacks.
const KRNXFnStruct *ZRFigureExtensionTable();
// `ZRPlotCommandTable`: the plot commands and the subplot layout commands, a trusted section
// registered by ZR_InitZR after `xf`.
const KRNXFnStruct *ZRPlotCommandTable();
