// Public interface of the graphics: plot memory and its plot records, each subplot's scale
// (limits, coordinate mapping, zoom, pan and lock) with its 3-D camera, the drawing-callback
// record through which everything reaches the host's surface, and the click record that the
// mouse code fills.
//
// The graphics sit above the machine and below the document engine: they know nothing of
// documents or instances. Every record here is plain data that lives in the document memory and
// moves with it, so none holds a pointer into that memory; plot memory, records and scales are
// addressed through the pointers their callers hand in, valid until the caller's next call that
// may grow or rearrange the memory.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Status codes of the graphics (the document engine's message table holds their texts).
enum ZRGraphicsStatus : int32_t {
  ZRErrExhaustedResources = 10000, // plot memory cannot shrink below its used blocks
  ZRErrPlotOverflow = 10001,       // no room for a record in the open plot stream
};

// ---------------------------------------------------------------------------------------------
// Plot memory: a region of n doubles, its header in the room of the first one, then slot count
// (n - 4) slots. Slot i is the double i + 1 from the region's start; the last three doubles
// belong to no slot. The slots are tiled by blocks: slot 0 of a block holds its size (positive:
// a used block of that many slots, header included; negative: a free block of -size slots),
// slot 1 of a used block its owner (an instance id), slots 2 .. size - 1 the owner's plot
// records. Sizes, counts and owners are whole numbers held as doubles.
struct ZRPlotMemory {
  int32_t slotCount;
  uint8_t packed; // 1: no used block follows a free one
  uint8_t unused[3];
};
static_assert(sizeof(ZRPlotMemory) == sizeof(double), "the header takes the room of one slot");

inline double *ZRPlotSlots(ZRPlotMemory *mem) { return reinterpret_cast<double *>(mem) + 1; }

// A whole number read back from a slot: truncated toward zero; NaN gives 0 and values beyond
// the 32-bit range the nearest end of it.
int32_t ZRSlotInt(double value);

void ZRInitPlotBlocks(ZRPlotMemory *mem, int32_t n);
double *ZRPackPlots(ZRPlotMemory *mem);
int32_t ZRResizePlotBlocks(ZRPlotMemory *mem, int32_t n);
int32_t ZRMoveAndExpandPlotBlocks(ZRPlotMemory *from, ZRPlotMemory *to, int32_t n);
void ZRGetPlotFreeBlock(ZRPlotMemory *mem, double **data, int32_t *size, int32_t mayPack,
                        int32_t *totalFree);
void ZRUsePlotFreeBlock(ZRPlotMemory *mem, int32_t owner, double *data, int32_t used);
int32_t ZRGetPlotBlock(ZRPlotMemory *mem, int32_t owner, double **data, int32_t *length);
void ZRReleasePlotBlock(ZRPlotMemory *mem, int32_t owner);
// Prepares appending to owner's records (extended in place or copied into the largest free
// block). Returns 1 when the stream lies at the start of a free block, ready to be committed
// with ZRUsePlotFreeBlock. Returns 0 when no free block can hold the existing records: the
// block stays untouched where it is, *data is its data, *length its length and *capacity the
// largest free data size, which is below the length, so that the next write fails with 10001
// and the caller grows the memory; such a stream must not be committed.
int32_t ZROpenPlotBlock(ZRPlotMemory *mem, int32_t owner, double **data, int32_t *length,
                        int32_t *capacity);
void ZRGetPlotBlockFreeMem(ZRPlotMemory *mem, double **data, int32_t *bytes);

// ---------------------------------------------------------------------------------------------
// Plot records: [kind, id, ix, style, colour, n, n data slots]. A stream holds one or more
// subplots, each opened by a subplot start record (kind 69); records before the first start
// record belong to subplot 0.
enum ZRPlotRecordKind : int32_t {
  ZRRecPolyline = 1,
  ZRRecParamPolyline = 2,
  ZRRecLine = 4,
  ZRRecCircles = 5,
  ZRRecEllipses = 6,
  ZRRecBars = 7,
  ZRRecRootLocus = 8,
  ZRRecImage = 9,
  ZRRecPseudoColour = 10,
  ZRRecColourMap = 11,
  ZRRecActiveRegion = 12,
  ZRRecPolyline3 = 13,
  ZRRecLine3 = 14,
  ZRRecPolygons = 15,
  ZRRecMaterial = 16,
  ZRRecLights = 17,
  ZRRecSensor3 = 18,
  ZRRecBodeMag = 19,
  ZRRecBodePhase = 20,
  ZRRecNyquist = 21,
  ZRRecNichols = 22,
  ZRRecDBodeMag = 23,
  ZRRecDBodePhase = 24,
  ZRRecDNyquist = 25,
  ZRRecDNichols = 26,
  ZRRecBodeMagSS = 27,
  ZRRecBodePhaseSS = 28,
  ZRRecDBodeMagSS = 29,
  ZRRecDBodePhaseSS = 30,
  ZRRecSigma = 31,
  ZRRecDSigma = 32,
  ZRRecImpulse = 33,
  ZRRecStep = 34,
  ZRRecDImpulse = 35,
  ZRRecDStep = 36,
  ZRRecImpulseSS = 37,
  ZRRecStepSS = 38,
  ZRRecDImpulseSS = 39,
  ZRRecDStepSS = 40,
  ZRRecInitial = 41,
  ZRRecDInitial = 42,
  ZRRecRoots = 43,
  ZRRecRoots2 = 44,
  ZRRecRLocusSystem = 45,
  ZRRecERLocus = 46,
  ZRRecZGrid = 47,
  ZRRecSGrid = 48,
  ZRRecHGrid = 49,
  ZRRecNGrid = 50,
  ZRRecZFreqLine = 51,
  ZRRecZDampLine = 52,
  ZRRecSFreqLine = 53,
  ZRRecSDampLine = 54,
  ZRRecRowText = 55,
  ZRRecText = 56,
  ZRRecText3 = 57,
  ZRRecLegend = 58,
  ZRRecSlider = 59,
  ZRRecLogSlider = 60,
  ZRRecButton = 61,
  ZRRecCheckBoxes = 62,
  ZRRecRadioButtons = 63,
  ZRRecPopupMenu = 64,
  ZRRecTextField = 65,
  ZRRecTabStops = 66,
  ZRRecFontSet = 67,
  ZRRecFontReset = 68,
  ZRRecSubplotStart = 69,
};
constexpr int32_t ZRPlotRecordKindCount = 70; // kinds 0 .. 69; 0 and 3 are not used

// Slots of a record's header; data[i] is slot ZRRecData + i.
enum ZRPlotRecordSlot : int32_t {
  ZRRecKind = 0,
  ZRRecId = 1,
  ZRRecIx = 2,
  ZRRecStyle = 3,
  ZRRecColour = 4,
  ZRRecLength = 5,
  ZRRecData = 6,
};

// What the readers do with a kind.
enum ZRPlotRecordUse : uint8_t {
  ZRRecDrawn = 1,      // drawn by the renderer
  ZRRecClickable = 2,  // hit by a click when its id is 0 or more
  ZRRecDraggable = 4,  // can be dragged
  ZRRecFirstPass = 8,  // read by the renderer's first pass
  ZRRecUsed = 16,      // a kind that some writer or reader knows
};
// Uses of a kind (0 for kinds outside 0 .. 69 and for the unused kinds 0 and 3).
uint8_t ZRPlotRecordUses(int32_t kind);

// Appends the subplot start record {69, -1, -1, 0, 0, 1, subplot}; 1, or 0 without writing when
// fewer than 7 slots remain.
int32_t ZRNewPlot(double *mem, int32_t capacity, int32_t *fill, int32_t subplot);
// Appends a record header with room for n data slots and hands out the data address: 0, or
// 10001 without writing anything when the record does not fit.
int32_t ZRAppendPlotRecord(double *mem, int32_t capacity, int32_t *fill, int32_t kind, int32_t id,
                           int32_t ix, uint32_t style, uint32_t colour, int32_t n, double **data);
// The offset of the record after the one at offset, or -1 when no whole record lies at offset
// in a stream of length slots (the end, or a length slot that is negative, not a number or runs
// past the end).
int32_t ZRNextPlotRecord(const double *stream, int32_t length, int32_t offset);
// Slots that a text of len bytes takes (packed 8 per slot, the last one padded with zeros).
inline int32_t ZRPlotTextSlots(int32_t len) { return len > 0 ? (len + 7) / 8 : 0; }
void ZRPackPlotText(double *slots, const char *text, int32_t len);
inline const char *ZRPlotText(const double *slots) { return reinterpret_cast<const char *>(slots); }
// The value text of a text-field record (r at its header, n data slots): where it starts, its
// length and the bytes it may fill with its NUL; null when r is no whole text-field record.
char *ZRTextFieldValue(double *r, int32_t n, int32_t *length, int32_t *room);
// Slots that count 32-bit integers take (packed 2 per slot, the last one padded with zero).
inline int32_t ZRPlotIndexSlots(int32_t count) { return count > 0 ? (count + 1) / 2 : 0; }
void ZRPackPlotIndices(double *slots, const int32_t *indices, int32_t count);
inline const int32_t *ZRPlotIndices(const double *slots) { return reinterpret_cast<const int32_t *>(slots); }

// ---------------------------------------------------------------------------------------------
// Drawing attributes and the host's drawing callbacks.
struct ZRDrawAttr {
  uint32_t style; // ZRStyleFlags word
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

enum ZRTextAlign : int32_t { ZRAlignLeft = 1, ZRAlignRight = 2, ZRAlignTop = 4, ZRAlignBottom = 8 };
enum ZRFontFlags : int32_t { ZRFontBold = 1, ZRFontItalic = 2, ZRFontUnderline = 4, ZRFontOutline = 128 };
enum ZRBackgroundKind : int32_t { ZRBackFigure = 0, ZRBackFramedPlot = 1, ZRBackOtherPlot = 2 };

// Every function may be null; callers test each one before calling it. The record belongs to the
// host and stays unchanged while installed. Windows are (x0, x1, y0, y1) with y0 the top edge.
struct ZRDrawCallbacks {
  void (*drawBegin)(double x0, double x1, double y0, double y1, void *ud);
  void (*drawEnd)(void *ud);
  void (*drawLines)(const double *x, const double *y, int32_t n, const ZRDrawAttr *attr, void *ud);
  void (*drawEllipse)(double xc, double yc, double rx, double ry, const ZRDrawAttr *attr, void *ud);
  void (*drawSetDrawAttr)(const ZRDrawAttr *attr, void *ud); // reserved: never called
  void (*drawText)(double x, double y, const char *text, int32_t len, int32_t align,
                   const uint8_t *rgb, void *ud);
  void (*drawMeasureText)(const char *text, int32_t len, double *width, double *height, void *ud);
  void (*drawSetFont)(const char *family, double size, int32_t flags, const uint8_t *rgb, void *ud);
  void (*drawRevSelectionRect)(double x0, double y0, double x1, double y1, uint8_t selected, void *ud);
  void (*drawSelectionRect)(double x0, double y0, double x1, double y1, void *ud);
  void (*drawPixmap)(double x, double y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                     const uint8_t *p0, const uint8_t *p1, const uint8_t *p2, void *ud);
  void (*drawGetPixelSize)(double *pw, double *ph, void *ud);
  void (*drawBackground)(double x0, double y0, double x1, double y1, int32_t kind, void *ud);
  double leftMarginCh;
  double rightMarginCh;
  double topMarginCh;
  double bottomMarginCh;
  double sizeScaleX;
  double sizeScaleY;
  double gridX;
  double gridY;
  uint8_t yAxisUp;
  // Asked now and then during a long drawing (the ordering of a 3-D scene): nonzero when the
  // user asked to stop, and the rest of that drawing is left out. May be null.
  int32_t (*drawCancelled)(void *ud);
};

// The record installed until a host installs its own: no functions, margins 0, size scales 1,
// grid steps 8, y growing downward.
extern const ZRDrawCallbacks nullPlotCB;

// ---------------------------------------------------------------------------------------------
// Style strings ("r-", "bo,g:", "h(f80)s"): one element per curve, taken modulo their number.
// Bits of the style word (ZRStyleFlags) that plot commands set or test.
enum ZRStyleFlags : uint32_t {
  ZRStyleColourMask = 7,      // 0: take the colour bytes; 1 blue, 2 green, 3 cyan, 4 red, ...
  ZRStyleDefault = 8,         // draw with the figure's default attribute, keeping the kind
  ZRStyleBold = 16,
  ZRStyleFill = 32,
  ZRStyleKindMask = 0x3C0,    // line or marker kind × 64
  ZRStyleNoLine = 0x140,      // kind 5, the space: nothing drawn
  ZRStyleStairs = 0x800,      // with style AND 0xF800 equal to it
  ZRStyleStairsMask = 0xF800,
  ZRStyleArrowEnd = 0x2000,
  ZRStyleArrowBoth = 0x3000,
};
// Walks a style string: with index < 0 counts its elements into *count, else applies the items
// of element index to attr. 0, or 108 for a malformed string.
int32_t FindStyleElement(const char *s, int32_t len, int32_t index, uint32_t *count, ZRDrawAttr *attr);
int32_t ZRCountStyles(const char *s, int32_t len, uint32_t *count);
// The attribute of curve index: style and the default colour bytes (black when null), then the
// element index modulo the count; a basic colour index sets the colour bytes. 0 or 108.
int32_t ZRDecodeStyle(const char *s, int32_t len, int32_t index, uint32_t style, const uint8_t *defaultRgb,
                      ZRDrawAttr *attr);

// ---------------------------------------------------------------------------------------------
// Plot commands: the bodies (`ZRXF_...`) that read their arguments from the engine's value stack,
// append records to an open plot stream (mem, capacity, *fill) and change the subplot's scale.
// A body writes nothing at or beyond capacity: a command that does not fit answers 10001 before
// writing its records (at most the subplot start record of an empty stream precedes the answer),
// so that the caller can grow the memory and run the command again. threeD selects plot3 and
// line3, horizontal barh. The document engine binds them to the language.
struct KRNContext;
struct ZRScale;
int32_t ZRXF_Plot(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem,
                  int32_t capacity, int32_t *fill);
int32_t ZRXF_Area(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                  int32_t *fill);
int32_t ZRXF_Polar(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                   int32_t *fill);
int32_t ZRXF_Quiver(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill);
int32_t ZRXF_Line(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem,
                  int32_t capacity, int32_t *fill);
int32_t ZRXF_Circle(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill);
int32_t ZRXF_ActiveRegion(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem,
                          int32_t capacity, int32_t *fill);
int32_t ZRXF_Bar(int32_t horizontal, KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem,
                 int32_t capacity, int32_t *fill);
int32_t ZRXF_Text(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                  int32_t *fill);
int32_t ZRXF_SetTabs(KRNContext *ctx, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
int32_t ZRXF_Legend(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill);
int32_t ZRXF_Scale(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                   int32_t capacity, int32_t *fill);
int32_t ZRXF_DAspect(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale);
int32_t ZRXF_ScaleFactor(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale);
int32_t ZRXF_PlotOption(KRNContext *ctx, ZRScale *scale);
int32_t ZRXF_Label(KRNContext *ctx, int32_t nargin, ZRScale *scale);
int32_t ZRXF_Title(KRNContext *ctx, ZRScale *scale);
// Called again with a negative nargin and the user function's value on the stack; the last
// argument is reserved (null).
int32_t ZRXF_FPlot(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                   int32_t *fill, void *reserved);
// The widget commands: `slider`, `button`, `pushbutton`, `popupmenu` and `textfield`.
int32_t ZRXF_Slider(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
int32_t ZRXF_Button(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
int32_t ZRXF_PushButton(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                        int32_t *fill);
int32_t ZRXF_PopupMenu(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill);
int32_t ZRXF_TextField(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill);
// `fontset`: the options struct that `text` takes as its font description.
int32_t XF_FontSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// ---------------------------------------------------------------------------------------------
// The click record: the current click or drag, written by the click and drag conversions and
// read through the handlers' special arguments. A field counts only while its flag is set.
struct ZRClickState {
  int32_t subplot;
  double px, py;     // pixel position of the press
  double x, y;       // data position of the press
  double x0, y0, z0; // data position of the point of the element that was hit
  double px1, py1;   // pixel position of the current drag position
  double x1, y1, z1; // data position of the current drag position
  double dx, dy;     // stored displacement
  double q, q2;      // element parameters
  int32_t id;        // element id, -1 none
  int32_t nb;        // element number within its command, -1 none
  int32_t ix;        // 1-based index inside the element, -1 none
  uint32_t flags;    // ZRClickFlags
};

enum ZRClickFlags : uint32_t {
  ZRClickX = 0x1,
  ZRClickX0 = 0x2,
  ZRClickX1 = 0x4,
  ZRClickY = 0x8,
  ZRClickY0 = 0x10,
  ZRClickY1 = 0x20,
  ZRClickZ0 = 0x40,
  ZRClickZ1 = 0x80,
  ZRClickQ = 0x100,
  ZRClickQ2 = 0x200,
  ZRClickModifier = 0x400,
  ZRClickId = 0x800,
  ZRClickNb = 0x1000,
  ZRClickIx = 0x2000,
  ZRClickDisplacement = 0x4000,
  ZRClickWidgetChanged = 0x8000,
  ZRClickLegend = 0x10000,
};

// Clears the validity flags and the subplot of a click record.
void ZRResetClick(ZRClickState *click);

// How the click and drag conversions reach the records of one subplot: the record stream, where
// the subplot's records start, free plot memory as scratch, and the caller's way to lay the
// subplot out (the renderer in layout-only mode) when a widget has no geometry yet. layout
// sets records, length and scratch again (plot memory may have been packed) and returns 0 when
// it could not lay the subplot out.
struct ZRSubplotRecords {
  double *records;
  int32_t length;
  int32_t start;
  double *scratch;
  int32_t scratchSize; // slots
  int32_t (*layout)(ZRSubplotRecords *records, void *host);
  void *host;
};
// What a press that starts a gesture asks of the document besides the click record.
struct ZRClickActivation {
  uint8_t menuOpened;  // a pop-up menu was pressed (and opened)
  int32_t fieldOffset; // a text field was pressed: its record's offset, -1 none
};
// Hit-tests the subplot's records at the pixel (px, py) within tolerance pixels and fills the
// click record (its subplot, px and py set by the caller): 1 when the records were examined, 0
// when a widget could not be laid out. activate: the press starts a gesture (pop-up menus open,
// text fields start editing, reported through act).
int32_t ZRClickRecords(ZRSubplotRecords *src, ZRScale *scale, double px, double py, double tolerance,
                       uint8_t modifier, uint8_t activate, ZRClickState *click, ZRClickActivation *act,
                       const ZRDrawCallbacks *cb, void *ud);
// Moves a pixel position onto the subplot's inner window; 1 when a coordinate was moved.
int32_t ZRConstrainClick(const ZRScale *scale, double *px, double *py);
// Divides a pixel displacement by half the larger side of the inner window.
void ZRNormalizeDrag(const ZRScale *scale, double *dx, double *dy);
// Stores a scroll displacement in the click record.
void ZRConvertDisplacement(double dx, double dy, ZRClickState *click);
// The pointer of a drag on a valid scale: clipped to the inner window (*clipped 1 when it was
// moved), px1, py1 and x1, y1 of the click record.
void ZRDragPointer(const ZRScale *scale, double px, double py, ZRClickState *click, uint8_t *clipped);
// Lets the element pressed follow the pointer (px, py), clipped already on a valid scale: 3-D
// sensors, root-locus systems and widgets of the subplot's records whose id is the click's
// (nothing when the press hit no element).
void ZRDragRecords(ZRSubplotRecords *src, ZRScale *scale, double px, double py, uint8_t modifier,
                   ZRClickState *click);
// s and t of the point s·a + t·b + w·c = r (non-finite for a singular system).
void IntersectPlaneLine(double r0, double r1, double r2, double c0, double c1, double c2, double a0, double a1,
                        double a2, double b0, double b1, double b2, double *s, double *t);
// Azimuth and elevation of where the line p + τ·d meets the sphere of radius around the origin
// (nearer the line's start), or of the line's point nearest the centre when it misses.
void IntersectSphereLine(double p0, double p1, double p2, double d0, double d1, double d2, double radius,
                         double *azimuth, double *elevation);

// ---------------------------------------------------------------------------------------------
// Subplot scale and 3-D camera.

// Limit state of an axis; ZRLimitBlocked is added while a mouse gesture runs.
enum ZRLimitState : int32_t {
  ZRLimitNone = 0,
  ZRLimitAuto = 1,
  ZRLimitExplicit = 2,
  ZRLimitLocked = 3,
  ZRLimitBlocked = 64,
};

// Ranges narrower than this fraction of their magnitude are a single value: doubles could not
// tell their ticks apart. The mapping widens them around the value; the ticks see none.
constexpr double ZRRelativeRange = 1e-12;

// Scale kind bits.
enum ZRScaleKind : uint32_t {
  ZRKindXLog = 1,
  ZRKindYLog = 2,
  ZRKindXdB = 8,
  ZRKindYdB = 16,
  ZRKindEqual = 64,
  ZRKindXLogMask = ZRKindXLog | ZRKindXdB,
  ZRKindYLogMask = ZRKindYLog | ZRKindYdB,
};

// Grid and figure option bits (ZRGridOptions); per axis (x bits 0-3, y 4-7, z 8-11) 1 frame
// lines, 2 ticks, 4 grid lines, 8 tick labels.
enum ZRGridOptionBits : uint32_t {
  ZRGridXGrid = 0x4,
  ZRGridYGrid = 0x40,
  ZRGridZGrid = 0x400,
  // The control-design grid mode, one of three: none, the grid, the full grid (the renderer
  // draws kinds 47 ... 50 only with the grid or the full grid).
  ZRGridNoControlGrid = 0x1000,
  ZRGridControlGrid = 0x2000,
  ZRGridFullGrid = 0x4000,
  ZRGridChoices = 0x7000,
  ZRGridFrame = 0x8000,
  ZRGridLabel = 0x10000,
  ZRGridLegend = 0x20000,
  ZRGridLegendLeft = 0x40000,
  ZRGridLegendBottom = 0x80000,
  ZRGridMargin = 0x100000,
  ZRGridInitial = 0x138BBB,
};

// Camera auto flags.
enum ZRCameraAuto : uint32_t {
  ZRCamAutoTarget = 1,
  ZRCamAutoView = 2,
  ZRCamAutoUp = 4,
  ZRCamAutoZoom = 8,
  ZRCamFill = 16,
};

struct ZRCamera {
  uint32_t autoFlags;
  double position[3]; // perspective: a point; orthographic: the direction towards the viewer
  double target[3];
  double up[3];
  uint8_t orthographic;
  double zoom;
  uint8_t autoAspect;
  double aspect[3];
  double inverseAspect[3];
  double view[4][4]; // rows right, up, towards the viewer (each with its translation), 0 0 0 1
};

// A pixel rectangle (x0, x1, y0, y1), y0 the edge where the largest y is drawn.
struct ZRRect {
  double x0, x1, y0, y1;
};

struct ZRScale {
  uint8_t valid;
  int32_t limitState[3]; // x, y, z
  uint8_t optionsTaken;
  double min[3];
  double max[3];
  int32_t gestureId;
  int32_t gestureNb;
  double gestureMin;
  double gestureMax;
  double startLimits[6]; // x min, x max, y min, y max, z min, z max
  ZRRect inner;
  ZRRect outer;
  double margins[4];   // left, right, top, bottom, in characters
  double zoomRange[4]; // smallest visible x range, smallest y, largest x, largest y
  uint8_t zoomRefX;
  uint8_t zoomRefY;
  uint8_t charSizeInvalid;
  double charWidth;
  double charHeight; // negative when outer y0 > y1
  double xOffset;
  double xFactor;
  double yOffset;
  double yFactor;
  uint32_t kind;
  uint8_t mode3d;
  ZRCamera camera;
  uint8_t polarFrame;
  uint32_t applicableOptions;
  double labelFactor[3];
  double axisParams[3];
  uint32_t applicableGrid;
  uint32_t gridOptions;
  uint8_t gridFrozen;
  char title[64];
  char labels[3][16];
  uint8_t optionsInited;
  uint8_t firstDrawDone; // the subplot's draw handler has run since the scale was initialised or reset
  // The smallest positive value that automatic limits grew to on each axis (1e30 none): where a
  // logarithmic axis starts when the limits reach 0 or below.
  double positiveMin[3];
  // A plot command has given this subplot data (or a scale) since its limits were last reset: its
  // axes are shown with default limits even when no value is finite.
  uint8_t plotted;
  // The 2-D mapping of the x and y axes applies to value × 2^shift: 0 unless a linear range is so
  // narrow (below about 1e-301) that its pixel factor would pass the largest double; the factor
  // and offset are then those of the scaled values. Two bytes each (shifts stay below 1100), in
  // what was the record's tail padding: the record, and the instances holding it, keep their size.
  int16_t valueShift[2];
};

// Life of a record, window and characters.
void ZRInitScale(ZRScale *s);
void ZRResetScale(ZRScale *s, int32_t resetGrid);
void ZRSetWindow(ZRScale *s, double x0, double x1, double y0, double y1);
void ZRSetWindowMargins(ZRScale *s, double left, double right, double top, double bottom);
void ZRGetWindow(const ZRScale *s, double *x0, double *x1, double *y0, double *y1);
void ZRGetMinimumSize(const ZRScale *s, double *w, double *h);
void ZRSetScaleCharSize(ZRScale *s, double w, double h);
void ZRInvalidateCharSize(ZRScale *s);
int32_t ZRIsCharSizeValid(const ZRScale *s);
int32_t ZRScaleIsOriginAtTop(const ZRScale *s);

// Kinds, options and texts.
void ZRSetScaleKind(ZRScale *s, uint32_t value, uint32_t mask);
void ZRGetScaleKind(const ZRScale *s, uint32_t *kind);
void ZRInitScaleOptions(ZRScale *s, uint32_t applicable, uint32_t kind);
void ZRSetScaleInited(ZRScale *s, uint8_t flag);
void ZRSet3dMode(ZRScale *s, uint8_t on);
uint8_t ZRIs3dMode(const ZRScale *s);
void ZRInitGridOptions(ZRScale *s, uint32_t applicable, uint32_t defaults);
void ZRPreventGridOptChange(ZRScale *s);
void ZRSetGridEnabled(ZRScale *s, uint32_t applicable);
uint32_t ZRGetGridEnabled(const ZRScale *s);
uint32_t ZRGetGridOptions(const ZRScale *s);
void ZRSetGridOptions(ZRScale *s, uint32_t value, uint32_t mask);
void ZRSetScaleTitle(ZRScale *s, const char *title, int32_t len);
void ZRSetScaleLabels(ZRScale *s, const char *x, int32_t xlen, const char *y, int32_t ylen,
                      const char *z, int32_t zlen);
void ZRSetScaleLabelFactor(ZRScale *s, double fx, double fy, double fz);
void ZRGetScaleLabelFactor(const ZRScale *s, double *fx, double *fy, double *fz);

// Mapping between data and pixels.
void ZRCalcScale(ZRScale *s, int32_t strict, double margin);
void ZRMakeEqual(ZRScale *s);
void ZRApplyScale(const ZRScale *s, const double *x, const double *y, const double *z, int32_t n,
                  double *px, double *py, double *depth);
void ZRApplyDiffScale(const ZRScale *s, const double *dx, const double *dy, const double *dz,
                      int32_t n, double *pdx, double *pdy);
void ZRApplyScaleToLine(const ZRScale *s, double a, double b, double c, double *pa, double *pb,
                        double *pc);
void ZRReverseScale(const ZRScale *s, double px, double py, double *x, double *y);
void ZRReverseDiffScale(const ZRScale *s, double dpx, double dpy, double *dx, double *dy);
// The length that a pixel distance stands for along axis 0 (x) or 1 (y) of a 2-D mapping, always
// positive: data units, natural-logarithm units on a logarithmic or dB axis.
double ZRPixelsToUnits(const ZRScale *s, int32_t axis, double pixels);
void ZRXRange(const ZRScale *s, double *xmin, double *xmax);
void ZRYRange(const ZRScale *s, double *ymin, double *ymax);
void ZRXYZBounds(const ZRScale *s, double *xmin, double *xmax, double *ymin, double *ymax,
                 double *zmin, double *zmax);

// Limits, zoom, pan and lock.
void ZRResetLimits(ZRScale *s);
void ZRExpandLimits(ZRScale *s, const double *x, const double *y, const double *z, int32_t n);
void ZRSetLimits(ZRScale *s, double xmin, double xmax, double ymin, double ymax, double zmin,
                 double zmax);
void ZRSetLockedLimits(ZRScale *s, double xmin, double xmax, double ymin, double ymax);
void ZRSetLockedLimits3d(ZRScale *s, double xmin, double xmax, double ymin, double ymax,
                         double zmin, double zmax);
void ZRGetLockedLimits(const ZRScale *s, double *xmin, double *xmax, double *ymin, double *ymax);
void ZRBlockScale(ZRScale *s, int32_t block);
void ZRLockScale(ZRScale *s);
void ZRUnlockScale(ZRScale *s);
int32_t ZRGetLockedState(const ZRScale *s);
int32_t ZRGetXLockedState(const ZRScale *s);
int32_t ZRCheckZoomX(ZRScale *s, int32_t zoomIn);
int32_t ZRCheckZoom(ZRScale *s, int32_t zoomIn);
void ZRZoomX(ZRScale *s, double px0, double px1);
void ZRZoomXOut(ZRScale *s, double px);
void ZRZoomOut(ZRScale *s, double px, double py);
void ZRZoomRect(ZRScale *s, double px0, double px1, double py0, double py1);
void ZRShiftScale(ZRScale *s, double dx, double dy);
void ZRShiftScaleX(ZRScale *s, double dx);
int32_t ZRCompareScales(const ZRScale *a, const ZRScale *b, int32_t xOnly);
void ZROffsetCoordChangeSc(const ZRScale *from, const ZRScale *to, double *x, double *y);

// 3-D camera.
void Reset3d(ZRScale *s);
void ZRCalc3dView(ZRScale *s);
double roundFactor(double v);
void RotAroundVector(const double axis[3], double angle, double R[3][3]);
void ApplyRotMatrix(const double R[3][3], const double v[3], double out[3]);
void ZRCamGet(const ZRScale *s, uint8_t *autoTarget, uint8_t *autoPosition, uint8_t *autoUp,
              uint8_t *perspective);
void ZRCamSetAutoTarget(ZRScale *s, int32_t on);
void ZRCamSetAutoView(ZRScale *s, int32_t on);
void ZRCamSetAutoUpVector(ZRScale *s, int32_t on);
int32_t ZRCamIsPerspective(const ZRScale *s);
void ZRCamSetOrthographicMode(ZRScale *s, uint8_t ortho);
double ZRCamGetDistToTarget(const ZRScale *s);
double ZRCamGetViewAngle(const ZRScale *s);
void ZRCamSetViewAngle(ZRScale *s, double degrees);
void ZRCamZoom(ZRScale *s, double factor);
void ZRCamDolly(ZRScale *s, const double d[3], int32_t targetFixed);
void ZRCamDollyCamPlane(ZRScale *s, double dx, double dy, double dz, int32_t targetFixed);
void ZRCamPan(ZRScale *s, double a1, double a2);
void ZRCamOrbit(ZRScale *s, double a1, double a2);
void ZRCamRoll(ZRScale *s, double a);
int32_t ZRGetScale3dAspectRatio(const ZRScale *s, double aspect[3]);
void ZRSetScale3dAspectRatio(ZRScale *s, const double *aspect);

// ---------------------------------------------------------------------------------------------
// Drawing: the renderer and its entry point for the figure background, the 2-D axes, ticks and
// grids, and the legend. Everything is drawn through the host's ZRDrawCallbacks, each callback
// tested for presence first; coordinates are pixels of the host's surface.

// The renderer's constant attributes.
extern const ZRDrawAttr defDrawStyle;  // style 0, black: data, frame, ticks and labels
extern const ZRDrawAttr defBGStyle;    // style 0x27 (filled white): backgrounds
extern const ZRDrawAttr defGridStyle;  // style 0x100 (thinnest line), black: grids
extern const ZRDrawAttr filledWhite;   // style 0x27
extern const ZRDrawAttr filledYellow;  // style 0x26

// The attribute of a plot record's style slot (a signed 32-bit word) and colour slot
// (0xRRGGBB read as an unsigned 32-bit integer).
ZRDrawAttr ZRRecordAttr(double style, double colour);

// Draws the records of one subplot, from the start record at *offset, with the subplot's scale;
// the attributes may be NULL (the constants above), editing holds the instance's text-field
// editing state (subplot, record offset, caret, selection end). With layoutOnly nothing is drawn
// (widget records only receive their layout). *offset receives where the walk stopped; the
// result is 1 when a following subplot's start record stopped it, 0 at the end of the stream.
int32_t ZRRenderPlot(double *records, int32_t length, double *scratch, int32_t scratchSize, ZRScale *scale,
                     int32_t *offset, const ZRDrawAttr *dataAttr, const ZRDrawAttr *backgroundAttr,
                     const ZRDrawAttr *gridAttr, const ZRDrawAttr *controlGridAttr,
                     const ZRDrawAttr *axesAttr, const int32_t editing[4], uint8_t layoutOnly,
                     const ZRDrawCallbacks *cb, void *ud);
// Measures the character "0" through the callbacks (10 x 12 without drawMeasureText) and sets
// the scale's character size, then its margins from the record (5, 0.5, 1.5, 1.5 without one).
void ZRChangeCharSizeWithPlotCB(ZRScale *scale, const ZRDrawCallbacks *cb, void *ud);
// Paints the figure background (kind 0) over (x0, x1, y0, y1) inside its own drawing bracket,
// when cb has drawBackground.
void ZRDrawBackground(double x0, double x1, double y0, double y1, const ZRDrawCallbacks *cb, void *ud);

// Ticks. The linear ticks of the range a..b (either order): d the smallest tick spacing, e the
// smallest label spacing, c the value below which labels end (firstLabel may be NULL); 1, or 0
// for an undefined, empty or huge range (the outputs then hold placeholders).
int32_t ZRCalcLinTicks(double a, double b, double c, double d, double e, double *firstMinor,
                       double *minorStep, double *firstMajor, double *majorStep, double *firstLabel,
                       double *labelStep);
// The logarithmic tick tables: runs of groups (mantissas, then the marker -N) ended by 0.
extern const double logTicks[];
extern const double logLabels[];
const double *ZRLogGroup(const double *table, int32_t group);
// The tick, major-tick and label groups of the logarithmic range a..b (d and e the smallest
// value ratios between ticks and between labels) and the start decade. 1; 0 for an undefined or
// empty range, and for a range reaching 0 or below (start 0: no ticks at all).
int32_t CalcLogTicks(double a, double b, double d, double e, double *start, const double **ticks,
                     const double **major, const double **labels);
// Walks the values of a group from the start decade while the decade is below the bound; walks
// nothing unless the start is positive and finite.
struct ZRLogWalk {
  double decade;
  const double *group;
  int32_t index;
  double bound;
};
void ZRStartLogWalk(ZRLogWalk *w, double start, const double *group, double bound);
int32_t ZRNextLogValue(ZRLogWalk *w, double *value);

// One data-space shape, one callback: the circle of centre (cx, cy) and radius r (drawEllipse,
// not tested), the unit circle (nothing without drawEllipse or on a logarithmic axis), and the
// horizontal and vertical lines across the plot area (drawLines, not tested).
void DrawCircle(const ZRScale *scale, double cx, double cy, double r, const ZRDrawAttr *attr,
                const ZRDrawCallbacks *cb, void *ud);
void ZRDrawUnitCircle(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawHLine(const ZRScale *scale, double y, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawVLine(const ZRScale *scale, double x, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);

// Grids, frames and axes of a framed 2-D subplot: grid lines (or the polar grid), the polar
// frame, and the frame lines, ticks, tick labels and axis labels.
void ZRDrawXYGrid(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawPolarFrame(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawAxis(const ZRScale *scale, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);

// The legend box of n entries (labels: len bytes, one per line; pairs: style word and colour of
// each entry) in the corner the grid options choose. LegendRect gives its centre and half
// extents (the last four outputs may be NULL); IsInLegend whether a pixel lies strictly inside.
void LegendRect(const ZRScale *scale, int32_t n, int32_t len, const char *text, uint8_t framed,
                const ZRDrawCallbacks *cb, void *ud, double *cx, double *cy, double *halfWidth,
                double *halfHeight, double *sampleX, double *firstLineY, double *lineStep,
                double *sampleSize);
int32_t IsInLegend(const ZRScale *scale, int32_t n, int32_t len, const char *text, double px, double py,
                   uint8_t framed, const ZRDrawCallbacks *cb, void *ud);
void DrawLegend(const ZRScale *scale, int32_t n, int32_t len, const char *labels, const double *pairs,
                uint8_t framed, const ZRDrawAttr *frameAttr, const ZRDrawAttr *backAttr,
                const ZRDrawCallbacks *cb, void *ud);

// ---------------------------------------------------------------------------------------------
// Surfaces, images, pseudo-colour grids, colour maps, contours and the 3-D scene.

// Flags of a polygon record (kind 15).
enum ZRPolygonFlags : uint32_t {
  ZRPolyFront = 1,           // draw front-facing triangles
  ZRPolyBack = 2,            // draw back-facing triangles
  ZRPolyConcave = 4,         // triangulate by ear clipping
  ZRPolyRange = 16,          // the value range follows the coordinates
  ZRPolyValues = 32,         // one value per vertex
  ZRPolyColours = 64,        // one red, green, blue triple per vertex, as three planes
  ZRPolyUniform = 128,       // one value or triple for all vertices
  ZRPolyEdgesComputed = 256, // edges in the computed colour
  ZRPolyEdgesOwn = 512,      // edges in the record's style and colour
  ZRPolyFaceComputed = 1024, // faces filled in the computed, shaded colour
  ZRPolyFaceOwn = 2048,      // faces filled in the record's style and colour
};

// The colour of value v through a colour map (map: n red values, then n green, then n blue, each
// 0 ... 1): entry floor(v × n), the first for v < 0 or NaN, the last for v >= 1; without a map
// (n <= 0) the grey floor(v × 255.9999), 0 for v <= 0 or NaN, 255 for v >= 1.
void GetColorFromColorMap(const double *map, int32_t n, double v, uint8_t rgb[3]);
// A colour channel from a value meant to lie in 0 ... 255: truncated, NaN and values below 0
// give 0, values above 255 give 255.
uint8_t ZRChannelByte(double v);

// The 3-D axes: the box's back half (silhouette, back edges, grid lines, tick marks) before the
// data, its front half (outline, tick labels, axis names) after them.
void ZRDrawBackAxis3d(ZRScale *s, const ZRDrawAttr *axes, const ZRDrawAttr *grid, const ZRDrawAttr *background,
                      const ZRDrawCallbacks *cb, void *ud);
void ZRDrawForeAxis3d(ZRScale *s, const ZRDrawAttr *axes, const ZRDrawAttr *grid, const ZRDrawCallbacks *cb,
                      void *ud);

// The parts of the subplot whose start record is at offset that ZRRenderPlot, given a scratch of
// scratchSize slots, cannot draw (ZRLeftOut bits; plot commands ask for the room beforehand).
enum ZRLeftOut : uint32_t {
  ZRLeftOutCurves = 1,     // curves, lines and texts
  ZRLeftOutSurfaces = 2,   // polygons, surfaces and meshes
  ZRLeftOutImages = 4,     // images
  ZRLeftOutGrids = 8,      // pseudo-colour grids
};
uint32_t ZRRenderLeftOut(const double *records, int32_t length, int32_t offset, const ZRScale *scale,
                         int32_t scratchSize);
// The names of the ZRLeftOut bits, joined by ", ", into buf (at most size bytes, NUL-terminated).
void ZRLeftOutText(uint32_t leftOut, char *buf, int32_t size);

// Plot commands: surfaces (surface 0 `mesh`, 1 `surf`), polygons, images, pseudo-colour grids
// and the colour map, contours (threeD 1 `contour3`), lights, material and 3-D sensors.
int32_t ZRXF_PlotPoly(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                      int32_t *fill);
int32_t ZRXF_Mesh(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t surface, double *mem,
                  int32_t capacity, int32_t *fill);
int32_t ZRXF_Image(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                   int32_t *fill);
int32_t ZRXF_PColor(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                    int32_t *fill);
int32_t ZRXF_ColorMap(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                      int32_t capacity, int32_t *fill);
int32_t ZRXF_Contour(KRNContext *ctx, int32_t nargin, ZRScale *scale, int32_t threeD, double *mem,
                     int32_t capacity, int32_t *fill);
// Contour tracing: one curve of level from start edge (i, j) travelling in *dir (0 +x, 1 +y,
// 2 -x, 3 -y), its points into xs and ys (room each; *count in and out), the crossing map
// visited of m·n bytes; close walks the grid's boundary for a filled level. FinishCurve writes
// the header of the record at *fill whose data end at end, and moves *fill to end.
void FollowContour(const double *z, int32_t m, int32_t n, double xmin, double xmax, double ymin, double ymax,
                   double level, uint8_t close, int32_t i, int32_t j, int32_t *dir, uint8_t *visited, double *xs,
                   double *ys, int32_t room, int32_t *count);
void FinishCurve(double *mem, int32_t *fill, int32_t end, int32_t kind, const ZRDrawAttr *attr);
int32_t ZRXF_LightAngle(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                        int32_t *fill);
int32_t ZRXF_Material(KRNContext *ctx, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
int32_t ZRXF_Sensor3(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                     int32_t *fill);
// Appends one 3-D sensor record from the kind string at kindDepth and the numbers after it.
int32_t addSensor3d(KRNContext *ctx, int32_t kindDepth, double id, int32_t mask, ZRScale *scale, double *mem,
                    int32_t capacity, int32_t *fill);
// Camera commands: which is 'p' position, 't' target, 'u' up vector.
int32_t ZRXF_camposition(KRNContext *ctx, char which, int32_t nargin, int32_t nargout, ZRScale *scale);
int32_t ZRXF_camdolly(KRNContext *ctx, ZRScale *scale);
int32_t ZRXF_campan(KRNContext *ctx, ZRScale *scale);
int32_t ZRXF_camorbit(KRNContext *ctx, int32_t nargin, ZRScale *scale);
int32_t ZRXF_camroll(KRNContext *ctx, ZRScale *scale);
int32_t ZRXF_camzoom(KRNContext *ctx, ZRScale *scale);
int32_t ZRXF_camva(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale);
int32_t ZRXF_camproj(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale);
// Control-design plots: frequency responses (Bode magnitude and phase, singular values, Nyquist,
// Nichols), time responses (step, impulse, initial condition, arbitrary inputs, the hybrid step
// of a sampled-data chain), root plots (roots, root locus, extended root locus) and the control
// grids. The commands read a transfer function (numerator and denominator rows, highest power
// first) or a state-space model (A, B, C, D); without output arguments they write a system
// record (kinds 19 ... 45, read back by the click and drag conversion) before the curves, with
// outputs they push the responses instead and record nothing.

// A model as a command hands it to its curve generator: a transfer function (kind 0) with its
// leading zero coefficients removed, or a state-space model (kind 1), row-major, D null meaning
// zero. The arrays are the command's arguments on the value stack, valid during the call.
enum LTIModelKind : int32_t { LTITransferFunction = 0, LTIStateSpace = 1 };
struct LTIModel {
  int32_t kind;
  double *num, *den; // kind 0
  int32_t degNum, degDen;
  double *A, *B, *C, *D; // kind 1
  int32_t n, m, p;
};

// A curve generator: with nargout < 1 it appends its curve records at *fill and widens the
// automatic limits; with outputs it pushes them (first output on top) and uses the slots from
// *fill on as scratch only. attr is the row's attribute (transfer function) or a table of one per
// output (one per input for the singular values); optDepth the depth of the options structure
// (-1 none); w, nw the frequency argument (null, 0 when absent); scale may be null. 0, 10001 when
// the records or their scratch do not fit, or an argument or stack error.
using ZRResponseGeneratorFn = int32_t(KRNContext *ctx, int32_t nargout, double *mem, int32_t capacity, int32_t *fill,
                                      LTIModel *model, int32_t discrete, double Ts, int32_t optDepth, const double *w,
                                      int32_t nw, const ZRDrawAttr *attr, double id, double index, ZRScale *scale);
using ZRResponseGenerator = ZRResponseGeneratorFn *;
ZRResponseGeneratorFn ZRPlotAddBodeMag, ZRPlotAddBodePhase, ZRPlotAddSigma; // magnitude, phase, singular values
ZRResponseGeneratorFn ZRPlotAddNyquist, ZRPlotAddNichols;
ZRResponseGeneratorFn ZRPlotAddStep, ZRPlotAddImpulse;
ZRResponseGeneratorFn ZRPlotAddRLocus;

// The front end of the frequency, step, impulse and root-locus commands: recognises the model
// and the optional sampling period, frequencies, options, style and id, checks them, writes the
// system records of kind kindTF or kindSS (-1: that form refused) and calls the generator once
// per transfer-function row or once for a state-space model. properness 0 none, 1 proper, 2
// strictly proper. scale, mem and fill are null when no subplot is attached (outputs only).
int32_t ZRXF_FetchTFOrSS(KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale, double *mem,
                         int32_t capacity, int32_t *fill, int32_t kindTF, int32_t kindSS, ZRResponseGenerator generator,
                         uint8_t properness, uint8_t singleInput, uint8_t discrete, uint8_t takesTs, uint8_t takesW,
                         uint8_t takesOptions);
// `responseset`: the options structure of the response commands ("Delay", "NegFreq"; the hidden
// "Range" and "tOnly").
int32_t XF_ResponseSet(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);
// `initial`, `dinitial` (discrete 1): the response to an initial state.
int32_t ZRXF_Initial(int32_t discrete, KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale,
                     double *mem, int32_t capacity, int32_t *fill);
// `lsim`, `dlsim` (discrete 1): the response to a sampled input; mem null without a subplot.
int32_t ZRXF_LSim(int32_t discrete, KRNContext *ctx, int32_t nargin, int32_t nargout, ZRScale *scale,
                  double *mem, int32_t capacity, int32_t *fill);
// `hstep`: the step response of a discrete controller driving a continuous plant through a hold.
int32_t ZRXF_HStep(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
// `plotroots`: the roots of polynomials as markers.
int32_t ZRXF_PlotRoots(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity,
                       int32_t *fill);
// `zgrid`, `sgrid`, `hgrid`, `ngrid`: a control grid record (gridKind), or one damping (dampKind)
// and frequency (freqKind) record per value given.
int32_t ZRXF_GenericGrid(KRNContext *ctx, int32_t gridKind, int32_t dampKind, int32_t freqKind, int32_t nargin,
                         ZRScale *scale, double *mem, int32_t capacity, int32_t *fill, const ZRDrawAttr *defaultAttr);
// `erlocus`: the extended root locus image of a polynomial under weighted coefficient changes.
int32_t ZRXF_ERLocus(KRNContext *ctx, int32_t nargin, ZRScale *scale, double *mem, int32_t capacity, int32_t *fill);
// `movezero`: a polynomial with one zero (or a conjugate pair) moved.
int32_t XF_MoveZero(KRNContext *ctx, int32_t nargin, int32_t nargout, void *userData);

// Curve tracers. They write into out (capacity slots) the count n, the n x values, the n y values
// and, with withParam, the n frequencies (rad/s, or rad/sample for a discrete model), and return
// the slots written; maxPoints bounds n. Nyquist: x = real part, y = imaginary part; Nichols:
// x = unwrapped phase in radians, y = magnitude ratio. The curve is sampled adaptively within the
// window [xmin, xmax] x [ymin, ymax]; parts outside it are kept coarse. Discrete models run over
// the angles theta0 .. theta1, continuous ones over the frequencies w0 .. w1 (w1 0: unbounded).
int32_t ZRDNyquist(const double *den, int32_t degDen, const double *num, int32_t degNum, uint8_t negFreq,
                   double theta0, double theta1, double tol, uint8_t withParam, double xmin, double xmax, double ymin,
                   double ymax, double *out, int32_t capacity, int32_t maxPoints);
int32_t ZRNyquist(const double *den, int32_t degDen, const double *num, int32_t degNum, double delay, uint8_t negFreq,
                  double w0, double w1, double tol, uint8_t withParam, double xmin, double xmax, double ymin,
                  double ymax, double *out, int32_t capacity, int32_t maxPoints);
int32_t ZRDNichols(const double *den, int32_t degDen, const double *num, int32_t degNum, uint8_t negFreq,
                   double theta0, double theta1, double tolX, double tolY, uint8_t yLog, uint8_t withParam,
                   double xmin, double xmax, double ymin, double ymax, double *out, int32_t capacity,
                   int32_t maxPoints);
int32_t ZRNichols(const double *den, int32_t degDen, const double *num, int32_t degNum, double delay, uint8_t negFreq,
                  double w0, double w1, double tolX, double tolY, uint8_t yLog, uint8_t withParam, double xmin,
                  double xmax, double ymin, double ymax, double *out, int32_t capacity, int32_t maxPoints);
// The branches of the root locus of 1 + k num/den (k > 0) within the window, as the data of a
// root-locus record: per branch [count, x values, y values], then -1. The slots written, or -1
// when the user cancelled (ctx, when given, is polled).
int32_t ZRRootLocus(const double *den, int32_t degDen, const double *num, int32_t degNum, double tol, double xmin,
                    double xmax, double ymin, double ymax, double *out, int32_t capacity, int32_t maxPoints,
                    KRNContext *ctx = nullptr);

// Render-time drawing of the control grids in data coordinates of the subplot: the z-plane grid
// (unit circle; full: damping and natural-frequency curves), the s-plane grid (imaginary axis;
// full: damping rays and frequency circles), the Hall chart (M and N circles) and the Nichols
// chart, and single damping or frequency curves. Nothing without the callbacks they need.
void ZRDrawZGrid(const ZRScale *scale, int32_t dampingSteps, int32_t frequencySteps, const ZRDrawAttr *attr,
                 int32_t full, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawSGrid(const ZRScale *scale, int32_t dampingSteps, int32_t frequencySteps, const ZRDrawAttr *attr,
                 int32_t full, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawHallGrid(const ZRScale *scale, const ZRDrawAttr *attr, int32_t full, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawNicholsGrid(const ZRScale *scale, const ZRDrawAttr *attr, int32_t full, const ZRDrawCallbacks *cb,
                       void *ud);
void ZRDrawNicholsMag(const ZRScale *scale, const ZRDrawAttr *attr, double M, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawZFreq(const ZRScale *scale, double wn, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawZDamp(const ZRScale *scale, double zeta, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawSFreq(const ZRScale *scale, double wn, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
void ZRDrawSDamp(const ZRScale *scale, double zeta, const ZRDrawAttr *attr, const ZRDrawCallbacks *cb, void *ud);
// The extended root locus image over the visible plot area: p (n + 1 coefficients), M (n x n),
// m levels (squared) with their colours (red, green, blue bytes packed), drawn row by row with
// drawPixmap; scratch (scratchSlots doubles) holds the power vectors and one row of pixels.
void DrawERLocus(const double *p, const double *M, int32_t n, int32_t m, const double *thresholds,
                 const uint8_t *colourBytes, double *scratch, int32_t scratchSlots, const ZRScale *scale,
                 const ZRDrawCallbacks *cb, void *ud);
