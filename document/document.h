// Public interface of the document engine: the document context `ZRContext` that holds the
// language engine and the document areas in one host-supplied memory block, its instances
// (`ZRInstance`, instance 0 being the console figure) with their subplots, the plot stream
// through which plot commands write into an instance's plot memory, the host settings and
// callbacks, block growth, and the engine's error codes and texts.
//
// The block, from its start: the ZRContext header, then five areas back to back (the language
// engine, plot memory with the instance records at its top, compiled document elements, the
// name table, the variable store) and a rounding remainder. An area's start is the end of the
// header plus the sizes of the areas before it, recomputed on every use; nothing inside the
// block but the header and the engine's own context refers to a place, so only those are fixed
// after the block moves. Functions that can grow the block take the address of the host's
// context pointer; the host must use that pointer's new value afterwards, and every address
// derived from the block (instances, scales, plot data) must be fetched again.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "runtime/error_codes.h"
#include "runtime/krn.h"

struct ZRContext;
struct ZRInstance;

// ---------------------------------------------------------------------------------------------
// Codes: 0 success, engine codes below 10000, the document engine's from 10000.
enum ZRStatus : int32_t {
  ZRHandlerBusy = 402,     // a handler runs, or the running handler cancelled the action
  ZRNoMoreElements = 10039, // no (more) element of the kind asked
  ZRNoInstance = 10040,
  ZRNotHandled = 10200,
  ZRRedraw = 10201,
  ZRLanguageChanged = 10202,
  ZRTooEarly = 10203,
};

// The error codes of `standardZRErrorMsg` (10000 and 10001 are the graphics' ZRErrExhaustedResources
// and ZRErrPlotOverflow).
enum ZRErrorCode : int32_t {
  ZRErrTooSmallNameBuf = 10002,
  ZRErrNoMoreNameSlot = 10003,
  ZRErrNotEnoughMemForZR = 10004,
  ZRErrTooSmallUndoBuf = 10005,
  ZRErrNotEnoughMemForZRFile = 10006,
  ZRErrCircularMakeDep = 10007,
  ZRErrTooManyVarInUndoBuf = 10008,
  ZRErrVarTooLargeForUndo = 10009,
  ZRErrVarNotFound = 10010,
  ZRErrVarDuplicate = 10011,
  ZRErrUnexpectedStdVar = 10012,
  ZRErrSyntaxError = 10013,
  ZRErrUnknownKeyword = 10014,
  ZRErrUnknownUIOption = 10015,
  ZRErrUnexpectedChar = 10016,
  ZRErrEmptyString = 10017,
  ZRErrBlockExpected = 10018,
  ZRErrUnterminatedBlock = 10019,
  ZRErrStringExpected = 10020,
  ZRErrCharExpected = 10021,
  ZRErrUnterminatedString = 10022,
  ZRErrBadVarDecl = 10023,
  ZRErrBadDef = 10024,
  ZRErrBadFunDef = 10025,
  ZRErrMissingFunDecl = 10026,
  ZRErrUnterminatedOutArgs = 10027,
  ZRErrUnterminatedInArgs = 10028,
  ZRErrUnexpectedCharOutArgs = 10029,
  ZRErrUnexpectedCharInArgs = 10030,
  ZRErrMissingEqualInFunDecl = 10031,
  ZRErrBadFunName = 10032,
  ZRErrVarNameAsFunName = 10033,
  ZRErrUnexpectedCharAfterFunDecl = 10034,
  ZRErrMissingListOfVar = 10035,
  ZRErrUnterminatedListOfVar = 10036,
  ZRErrUnexpectedCharInListOfVar = 10037,
  ZRErrBadFunBlock = 10038,
  ZRErrUndefElement = 10039,
  ZRErrNonexistentInstance = 10040,
  ZRErrCannotCreateFigure = 10041,
  ZRErrInvalidFigureId = 10042,
  ZRErrNonexistentUndoSet = 10043,
  ZRErrInvalidMultipleDecl = 10044,
  ZRErrInvalidDeclHere = 10045,
  ZRErrMenuendMismatch = 10046,
  ZRErrSubmenuendMismatch = 10047,
  ZRErrNestedMenu = 10048,
  ZRErrNestedSubmenu = 10049,
  ZRErrMissingEndmenu = 10050,
  ZRErrMissingEndsubmenu = 10051,
  ZRErrMenuOutsideBeginmenu = 10052,
  ZRErrExtAfterFunctions = 10053,
  ZRErrNotZRD = 10054,
  ZRErrCannotOpenLib = 10055,
  ZRErrZRSrcNotAvailable = 10056,
  ZRErrCannotUndo = 10057,
  ZRErrCannotRedo = 10058,
  ZRErrNameCollision = 10059, // two different names agree in the 28 characters the table keeps
};

// The engine's error tables: `standardZRErrorMsg` (codes 10000 to 10059) and `zrErrorMsg` (the
// engine's own text for 10001).
extern const KRNErrorMsg standardZRErrorMsg[];
extern const KRNErrorMsg zrErrorMsg[];

// The text of any status for an alert: one static buffer of 256 bytes, valid until the next call.
const char *ZR_GetErrorMsg(ZRContext *ctx, int32_t code);

// ---------------------------------------------------------------------------------------------
// Host callbacks.

// Grows the block: on entry *block and *size hold the current block and its size; returns
// nonzero after replacing both with a bigger block (contents kept), or 0 to refuse, leaving a
// valid block in *block.
typedef int32_t (*ZRExpandMemFn)(ZRContext **block, int32_t *size, void *data);
// Opens a window for a new figure instance and stores the host's reference to it; 0 refuses.
typedef int32_t (*ZRNewFigureFn)(ZRContext *ctx, int32_t id, void **hostFigure, void *data);
// Tells the host about a figure: what is 'f' (made current) or 't' (text is its new title).
typedef void (*ZRFigureNotifyFn)(ZRContext *ctx, int32_t id, int32_t what, const char *text,
                                 void *hostFigure, void *data, ZRInstance *instance);
// A modal dialog; nonzero when the user accepted. Without an answer buffer it is a message.
typedef int32_t (*ZRDialogFn)(const char *title, int32_t titleLen, const char *prompt,
                              int32_t promptLen, char *answer, int32_t answerSize,
                              int32_t *answerLen, int32_t withCancel, void *data);
// Shows (state 1, elapsed seconds) or hides (state 0) the progress of a long handler call.
typedef void (*ZRProgressFn)(int32_t state, double seconds, void *data);
// Called by the document reader for each `extension` statement; nonzero aborts the load.
typedef int32_t (*ZRExtensionFn)(ZRContext *ctx, const char *name, int32_t length, void *data);

// ---------------------------------------------------------------------------------------------
// Records.

// The per-call user data handed to every extension function of the document engine and to the
// plot commands.
struct ZRFnUserData {
  ZRContext *ctx;
  int32_t id;       // the instance the call works for
  uint8_t console;  // 1 for console commands and script documents, 0 in handlers
  uint32_t flags;   // ZRFnUserFlags
  int32_t reserved;
};

enum ZRFnUserFlags : uint32_t {
  ZRFlagNewPlot = 1,       // a plot record was written
  ZRFlagRemake = 2,        // the figure must be remade
  ZRFlagPartialCancel = 4,
};

void ZRInitFnUserData(ZRFnUserData *ud, int32_t id, ZRContext *ctx, uint8_t console);
void ZRUnflattenFnUserData(ZRFnUserData *ud, ZRContext *ctx);
// 1 when status is 402 and the running handler asked for a partial cancel.
int32_t ZRIsPartialCancel(ZRContext *ctx, int32_t status);
int32_t ZRIsNewPlot(const ZRFnUserData *ud);
int32_t ZRShouldMakePlots(const ZRFnUserData *ud);
void ZRResetNewPlotFlags(ZRFnUserData *ud);

// Mouse interaction modes.
enum ZRMouseAction : int32_t {
  ZRActionManipulate = 1,
  ZRActionZoom = 2,
  ZRActionZoomX = 3,
  ZRActionDrag = 4,
  ZRActionSelect = 5,
};

// State of the mouse gesture in progress (its subplot is ZRContext::gestureSubplot, -1 when no
// gesture runs), kept between the press, the drags and the release.
struct ZRGestureState {
  uint8_t cursorFlag;       // the pointing-hand cursor is wanted; 1 after reset
  int32_t cursorSubplot;    // subplot of the last handler call made for a mouse event
  int32_t selectionCorner;  // 0 none; 1 ... 4 the corner of a selected subplot being resized
  double start[2];          // where the gesture began, advanced by the modes that work step by step
  double current[2];        // the last drag event processed
  uint32_t linkedMask;      // subplots that take part besides the gesture subplot
  uint8_t rectShown;        // a zoom rectangle is displayed
  int32_t targetCell;       // select mode in a grid: the cell moved to last, -1 none
  uint8_t outlineShown;     // select mode: a dragged outline (or the shifted marks) is displayed
  double dragOffset[2];     // select mode: the offset of that outline
  int32_t pressMode;        // the effective mode of the press
  int32_t blockedSubplot;   // the subplot whose scale the gesture blocked, -1 none
  int32_t instance;         // the instance the gesture belongs to
  uint8_t frameOpen;        // the gesture opened an undo frame that is still its own
  uint8_t pressed;          // a press began the gesture and no release has ended it (a hover's
                            // subplot, kept for the cursor, is no gesture to drag or release)
};

constexpr int32_t ZRMaxSubplots = 25;
constexpr int32_t ZRSubplotHandlerCount = 11;

// The handler offsets of a subplot, in this order.
enum ZRSubplotHandler : int32_t {
  ZRHandlerDraw,
  ZRHandlerMouseDown,
  ZRHandlerMouseDrag,
  ZRHandlerMouseDragCont,
  ZRHandlerMouseUp,
  ZRHandlerMouseDoubleClick,
  ZRHandlerMouseOver,
  ZRHandlerMouseOut,
  ZRHandlerMouseScroll,
  ZRHandlerDragIn,
  ZRHandlerDragOut,
};

// Figure offsets of a subplot (word offsets of the figure element from the document's header
// element, or one of these).
enum ZRFigureOffset : int32_t {
  ZRFigureRemoved = -1,
  ZRFigureUnknown = -2, // a figure name that the document does not declare
  ZRFigureNone = -3,
};
constexpr int32_t ZRNoHandler = -2;

struct ZRSubplot {
  ZRScale scale;
  int32_t figure;
  int32_t handlers[ZRSubplotHandlerCount];
};

struct ZRInstance {
  int32_t id;
  uint8_t initialised;
  uint8_t hasWindow;
  uint8_t sandbox;
  int32_t idleState; // 0 off, 1 resetting, 2 on
  uint8_t idleResume;
  uint8_t idleAllowed;
  int32_t idleRateMode;
  double nextIdleTime;
  double lastIdleTime;
  uint32_t uiFlags;
  ZRDrawAttr drawAttr[6];
  int32_t maxSubplots;
  int32_t rows;
  int32_t columns;
  uint32_t selection; // bit row × columns + column
  uint8_t freeLayout;
  ZRRect drawingArea;
  int32_t pointerSubplot;
  int32_t editSubplot; // editing field: subplot (-1 none), record offset, caret, selection end
  int32_t editOffset;
  int32_t editCaret;
  int32_t editSelectionEnd;
  ZRSubplot subplots[ZRMaxSubplots];
  double springs[ZRMaxSubplots][6];
  uint8_t redrawRequested;
  uint8_t variablesChanged;
  int32_t menuFlagStamp;
  uint8_t menuFlags[3][64]; // menu, import and export entries
  int32_t language;         // offset of the current beginlanguage element, -2 none
  void *hostFigure;         // the host's reference to the figure window
  uint8_t firstRun;
  uint8_t specialArgsValid;
  uint8_t menusChanged; // the language changed from code: the host rebuilds the menus
  uint8_t editChanged;  // a key changed the editing field's text since the field was pressed
  uint8_t dataText;     // the document is a data file's own text: its code runs as restore code
  int32_t dataFailed;   // the data its data file gives failed to load (the error), else 0
};
static_assert(sizeof(ZRInstance) % 8 == 0, "instance records tile the top of the plot area");

// One embedded file opened for reading with `efopen`: which instance's document holds it, where
// its bytes lie (word offset from that document's header element), how far it has been read,
// and in base64 mode the decoded bytes not yet delivered.
struct ZREmbeddedStream {
  uint8_t open;
  uint8_t base64;
  uint8_t ended;    // the base64 text reached its padding or its end
  uint8_t decoded[3];
  int32_t owner;    // the instance that opened it
  int32_t textOffset;
  int32_t position; // bytes of the block consumed
  int32_t length;   // bytes of the block
  int32_t pending;  // decoded bytes not yet delivered (the last ones of decoded)
  int32_t delivered;
};
constexpr int32_t ZREmbeddedStreamCount = 32;

struct ZRContext {
  int32_t engineSize;
  int32_t plotSize;
  int32_t elementsSize;
  int32_t namesSize;
  int32_t variablesSize;
  int32_t elementsUsed; // words of the elements area in use
  uint8_t busy;
  const char *charset;
  int32_t eolMode; // 0 CR, 1 LF, 2 CR LF
  int32_t instanceCount;
  int32_t nextInstanceId;
  int32_t currentFigure;
  int32_t streamInstance; // -1 no open plot stream
  int32_t streamStart;    // slot index of the stream's data in plot memory
  int32_t streamCapacity;
  int32_t streamUsed;
  int32_t streamSubplot;  // -1 none
  ZRFnUserData userData;
  int32_t consoleSubplot;
  KRNAbortFn abortFn;
  void *abortData;
  const ZRDrawCallbacks *drawCallbacks;
  void *drawUserData;
  ZRNewFigureFn newFigureFn;
  ZRFigureNotifyFn figureNotifyFn;
  void *figureData;
  ZRDialogFn dialogFn;
  void *dialogData;
  ZRProgressFn progressFn;
  void *progressData;
  double progressStart;
  double eventInterval;
  double moveTimeRate;
  ZRExpandMemFn expandMemFn;
  void *expandData;
  int32_t growthCode; // the error that the growth asked of expandMemFn mends: the host sizes it by it
  uint8_t expandInPlace; // the callback never moves the block: plot memory may grow while code runs
  uint8_t commandRunning; // a console command runs (ZR_ExecCommand, ZR_EvalExpression)
  uint8_t saving;         // a save runs: a failed attempt's text on the save stream is dropped
  KRNChronoFn chronoFn;
  uint8_t *timers; // the idle clock, the handler-call progress timer, the drag and hover rate timer
  int32_t timerStride;
  uint8_t defaultSandbox;
  int32_t mouseAction;
  ZRDrawAttr defaultAttr[2];
  uint8_t highlightInteractive;
  int32_t gestureSubplot;
  ZRClickState click;
  ZRGestureState gesture;
  uint8_t commandRan; // the last console command compiled (and so may have run in part)
  uint8_t consoleRedraw; // a console command that waits for input drew: 10201 when it ends
  uint8_t restoring;     // a data text runs (`_d_`): it acts on its own document only (no zrcall)
  uint8_t nextFileIsData; // the host found that the next file it gives leads to a data file
  int32_t embeddedFirstFd; // first of the stream numbers reserved for embedded files, -1 before
  ZREmbeddedStream embedded[ZREmbeddedStreamCount];
};
static_assert(sizeof(ZRContext) % 8 == 0, "the engine's area starts on an 8-byte boundary");

// ---------------------------------------------------------------------------------------------
// Set-up, growth and settings.
int32_t ZR_InitZR(ZRContext **pctx, void *block, int32_t size, const char *charsetName,
                  int32_t endOfLineMode);
int32_t ZR_ClearLibMgr(ZRContext *ctx, int32_t clearUserFunctions);
void ZR_Flatten(ZRContext *ctx);
int32_t ZR_Unflatten(ZRContext *ctx, int32_t newSize, int32_t code);
int32_t ZRExpandMem(ZRContext **pctx, int32_t code);
// Whether an error code means that an area or an engine region ran out: the operation grows the
// block (ZRExpandMem) and, in handler calls, scripts and document loading, is run again.
bool ZRIsMemoryError(int32_t code);
// Holding the messages of memory errors while an operation may run again after growth: the
// engine keeps an uncaught error of one of the codes (ZRMemoryErrorCodes while holding, null
// otherwise) instead of showing it. Returns the codes held before, to be put back after.
const int32_t *ZRHoldMemoryErrors(ZRContext *ctx, const int32_t *codes);
const int32_t *ZRMemoryErrorCodes();
// After an attempt that failed with rc: when mayRetry, rc is a memory error and the block grew,
// drops the held message and returns 1 (the caller runs the operation again, which would show
// it again if it failed again); otherwise shows the held message, when no outer caller still
// holds, and returns 0.
int32_t ZRRetryAfterGrowth(ZRContext **pctx, int32_t rc, int32_t mayRetry);
// Shows the message of an error the engine met outside running code (a compilation), or keeps it
// as held when its code is held.
void ZRShowOrHoldError(ZRContext *ctx, int32_t rc);
KRNContext *ZR_GetKRNPtr(ZRContext *ctx);

void ZR_SetExpandMemCallback(ZRContext *ctx, ZRExpandMemFn fn, void *data);
// Tells that the expand-memory callback grows the block where it is (nonzero) or may move it (0,
// the default). Only a block that stays in place lets plot memory grow under a running console
// command: a plot command then grows it and draws, where it would fail otherwise.
void ZR_SetExpandMemInPlace(ZRContext *ctx, int32_t inPlace);
int32_t ZR_SetExtensionFunctions(ZRContext *ctx, const KRNXFnStruct *table);
void ZR_SetMultibyteEncoding(ZRContext *ctx, char letter);
void ZR_SetAbortCallback(ZRContext *ctx, KRNAbortFn fn, void *data);
void ZR_SetPlotCallbacks(ZRContext *ctx, const ZRDrawCallbacks *cb);
void ZR_SetPlotUserData(ZRContext *ctx, void *ud);
void ZR_SetFigWindowCallback(ZRContext *ctx, ZRNewFigureFn newFigureFn, ZRFigureNotifyFn notifyFn,
                             void *data);
int32_t ZR_GetCurrentFigure(ZRContext *ctx, void **hostRef);
void ZR_SetDialogCallback(ZRContext *ctx, ZRDialogFn fn, void *data);
void ZR_SetProgressCallback(ZRContext *ctx, ZRProgressFn fn, void *data);
void ZR_SetOptimizationLevel(ZRContext *ctx, int32_t level, uint8_t discardAssert);
void ZR_SetIgnorePrivate(ZRContext *ctx, uint8_t flag);
void ZR_SetDefaultSandboxMode(ZRContext *ctx, uint8_t on);
uint8_t ZR_GetDefaultSandboxMode(ZRContext *ctx);
void ZR_SetInstanceSandboxMode(ZRContext *ctx, int32_t id, uint8_t on);
uint8_t ZR_GetInstanceSandboxMode(ZRContext *ctx, int32_t id);
void ZR_SetMoveTimeRate(ZRContext *ctx, double seconds);
void ZR_SetInteractivityHilight(ZRContext *ctx, uint8_t on);
void ZR_SetDispFormat(ZRContext *ctx, uint8_t letter, int32_t digits, uint8_t imaginaryLetter,
                      uint8_t loose, int32_t width, int32_t flag);
void ZR_GetDispFormat(ZRContext *ctx, uint8_t *letter, int32_t *digits, uint8_t *imaginaryLetter,
                      uint8_t *loose, int32_t *width, uint8_t *flag);
int32_t ZR_GetNewFdBlock(ZRContext *ctx, int32_t count);
// Installs the host's time source; the document engine's three timers are the f64 values at
// bases + 3, 4 and 5 strides, reset here.
void ZR_InstallChronoFunction(ZRContext *ctx, KRNChronoFn fn, void *bases, int32_t stride);

// ---------------------------------------------------------------------------------------------
// Areas (recomputed from the header on every call; valid until the block moves).
ZRPlotMemory *ZRGetPlotMemory(ZRContext *ctx);
int32_t *ZRGetElements(ZRContext *ctx); // the elements area as 32-bit words

// ---------------------------------------------------------------------------------------------
// Instances.
ZRInstance *ZRGetInstance(ZRContext *ctx, int32_t id);
int32_t ZRNewInstance(ZRContext *ctx, int32_t *id);
int32_t ZRDeleteInstance(ZRContext *ctx, int32_t id);
void ZRInitInstances(ZRContext *ctx);
void ZRMoveInstanceArray(uint8_t *oldTop, uint8_t *newTop, int32_t count);
int32_t ZRGetInstanceIdByName(ZRContext *ctx, const char *fileName);
// Gives an instance a new variable group holding the six standard variables, with its first
// frame when withFrames is set (else frameless, ready for a document to declare variables).
int32_t ZRResetInstanceGroup(ZRContext *ctx, int32_t id, int32_t withFrames);

// The plot stream: an instance's plot block opened for appending (cleared first with clear),
// the subplot its records belong to, and the commit that makes the written slots its block.
void ZROpenPlotInstance(ZRContext *ctx, int32_t id, int32_t clear);
// Grows plot memory under the open stream of a running console command, when the block grows in
// place (ZR_SetExpandMemInPlace): ZRExpandMem with 10001, which commits the stream, grows the
// block for plot memory and opens the stream again with its records, its subplot attached.
// Returns 1 when plot memory grew, 0 when it could not (elsewhere than in a console command, or
// growth refused). Running code keeps every address: only the areas above plot memory move.
int32_t ZRGrowPlotStream(ZRContext *ctx);
void ZRAttachSubplotToPlotInstance(ZRContext *ctx, int32_t subplot);
void ZRClosePlotInstance(ZRContext *ctx);
// Where the open stream's records start (valid until plot memory changes).
double *ZRGetPlotStreamData(ZRContext *ctx);
void ZRClearPlot(ZRContext *ctx, int32_t id);

// Subplots.
void ZRInitSubPlots(ZRContext *ctx, int32_t id, int32_t resetArea);
int32_t ZRSetSubPlot(ZRContext *ctx, int32_t id, int32_t row, int32_t column, int32_t figure,
                     int32_t force);
void ZRRecalcSubplotDrawingArea(ZRInstance *instance);
int32_t ZR_GetSelectedSubPlot(ZRContext *ctx, int32_t id);
const char *ZR_GetSubPlotName(ZRContext *ctx, int32_t id, int32_t row, int32_t column);
int32_t ZRGetFigEntries(ZRContext *ctx, int32_t id, int32_t figure, int32_t elementId,
                        int32_t *draw, int32_t *mouseDown, int32_t *mouseDrag,
                        int32_t *mouseDragCont, int32_t *mouseUp, int32_t *mouseDoubleClick,
                        int32_t *mouseOver, uint8_t *mouseOverFiltered, int32_t *mouseOut,
                        int32_t *mouseScroll, int32_t *dragIn, int32_t *dragOut);
// Pops the top value of the engine stack and stores it as the parameter of subplot k (element
// k + 1 of `_ppl` in the current frame); a negative k only drops the value.
int32_t ZRSetSubplotParam(ZRContext *ctx, int32_t id, int32_t subplot);
// With a value v on top of the engine stack, replaces v by the list that `_ppl` of the current
// frame becomes with v as the parameter of subplot k >= 0 (nothing stored). On failure v is
// removed and the error returned.
int32_t ZRMakeSubplotParamList(ZRContext *ctx, int32_t id, int32_t subplot);
// Pushes the parameter of subplot k (from the previous frame when fromPrevious > 0), or [].
int32_t ZRPushSubplotParam(ZRContext *ctx, int32_t id, int32_t subplot, int32_t fromPrevious);

// ---------------------------------------------------------------------------------------------
// Documents.

// Reads a document file into a new instance (figureCreated null: into instance 0, replacing
// everything): the text given, or with a null text the file read through the engine's "+readlib"
// hooks with readContext as the caller's path. 0 with *id the instance (-1 for a library of
// functions); on failure nothing new remains and the error (with its line) is recorded.
int32_t ZR_LoadZRFile(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                      int32_t nameLength, const char *readContext, const char *text, int32_t textLength,
                      int32_t *lineCount, const char *data, int32_t dataLength, uint8_t keepSource,
                      ZRExtensionFn extensionFn, void *extensionData);
// The engine library of the instance's document, 0 when it has none.
int32_t ZRGetZRFileLibrary(ZRContext *ctx, int32_t id);
// Marks every embedded-file stream closed (set-up), or closes those an instance opened.
void ZRInitEmbeddeFileIO(ZRContext *ctx);
void ZRCloseEmbeddedFiles(ZRContext *ctx, int32_t id);
// Runs the terminate handlers of an initialised instance (idle and initialised cleared first).
int32_t CallTermHandlers(ZRContext **pctx, int32_t id);

// ---------------------------------------------------------------------------------------------
// Handler calls.

// Runs the handler declaration at declOffset words from the instance's document (see
// handler_calls.cpp for the arguments): 0, 402 (busy or cancelled), or an error.
int32_t ZRCallFunction(ZRContext **pctx, int32_t id, int32_t declOffset, int32_t fromPrevious,
                       int32_t retryOnMemory, int32_t nested, int32_t subplot, int32_t clickValid,
                       int32_t key, int32_t fd, int32_t link, char *xdata, int32_t xdataSize,
                       int32_t *xdataLen, char *msg, int32_t msgSize, int32_t *msgLen);
// Runs the make handlers that define the variable inputs of a declaration (every variable of
// the instance with a negative offset).
int32_t ZRResolveMake(ZRContext **pctx, int32_t id, int32_t declOffset, int32_t fromPrevious,
                      int32_t retryOnMemory);
// Undefines, in the current frame, the make results that depend on the outputs of a declaration
// (byVariable 0) or on one variable (byVariable 1).
int32_t ZRUndefineMakeDep(ZRContext *ctx, int32_t id, int32_t declOffsetOrVar, int32_t byVariable);
// Stores the value at a stack depth into a variable (frameBack 0 current, 1 previous frame).
// A failure leaves the variable's value as it was. A full variable store grows the block first
// where it grows in place (ZRStoreGrowsInPlace), then forgets old undo frames. flags adds
// ZRStoreFlags (ZRStoreStandard).
int32_t ZRSetZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth, int32_t flags = 0);
// How ZRStoreValues may make room and what it does to the undo frames.
enum ZRStoreFlags : int32_t {
  // A full variable store grows the block (ZRExpandMem), and old undo frames are forgotten for
  // room only when growth is refused; without it they are forgotten at once.
  ZRStoreMayGrow = 1,
  // A write from outside a user action: when it stores a value, the frames after the current
  // one go, as when an action opens a frame, so that Redo does not bring back what the write
  // replaced. A store of no value keeps them.
  ZRStoreDropRedo = 2,
  // The figure's snapshot, the subplot parameters or the texts: the instance's variables are not
  // marked as changed (its menu flags stay as they were computed).
  ZRStoreStandard = 4,
};
// Value k of a store: the variable it goes to and the stack depth of its value (0 the top);
// false leaves it out.
typedef bool (*ZRStoreSource)(void *user, int32_t k, int32_t *varId, int32_t *depth);
// Stores count values from the engine's stack into variables of frame current - frameBack, all
// or none: when one cannot be stored, every variable keeps its value (the undo frames that the
// room asked for are forgotten even so). The values stay on the stack.
int32_t ZRStoreValues(ZRContext **pctx, int32_t id, int32_t frameBack, int32_t count, ZRStoreSource source,
                      void *user, int32_t flags);
int32_t ZRStoreValue(ZRContext **pctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth, int32_t flags);
// ZRStoreMayGrow when the block grows in place: then growing the variable store moves nothing
// that running code or a caller holding only the context pointer may hold; else 0.
int32_t ZRStoreGrowsInPlace(const ZRContext *ctx);
// Pushes a handler input: a constant, or a variable's value ([] when it has none).
int32_t ZRPushZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId);
// Runs the instance's script document into the last subplot of its grid.
int32_t ZRExecZRScript(ZRContext **pctx, int32_t id);

// Special arguments and instance strings.
int32_t ZRPushSpecialArgin(ZRContext *ctx, int32_t id, int32_t specialId, int32_t fromPrevious);
int32_t ZRPushXDataArgin(ZRContext *ctx, int32_t which, const char *text, int32_t length);
int32_t ZRPushInstanceString(ZRContext *ctx, int32_t id, char which, int32_t variableOnly);
int32_t ZRSetInstanceString(ZRContext *ctx, int32_t id, const char *text, int32_t length, char which);

// The largest free block of plot memory as scratch bytes, valid until plot records are written.
void ZR_GetTmpMemPlot(ZRContext *ctx, char **data, int32_t *size);

// ---------------------------------------------------------------------------------------------
// Languages.
int32_t ZR_GetNextLanguage(ZRContext *ctx, int32_t id, int32_t *offset, const char **first,
                           int32_t *firstLength, const char **second, int32_t *secondLength);
int32_t ZR_GetLanguage(ZRContext *ctx, int32_t id, int32_t *offset, const char **first,
                       int32_t *firstLength, const char **second, int32_t *secondLength);
int32_t ZR_SetLanguageByName(ZRContext *ctx, int32_t id, const char *name, int32_t length);
// The names of the language element at offset (null texts for a negative offset).
int32_t GetLanguageStrings(ZRContext *ctx, int32_t id, int32_t offset, const char **first,
                           int32_t *firstLength, const char **second, int32_t *secondLength);
// 1 once after code changed the instance's language (the host rebuilds the document's menus).
int32_t ZR_ShouldRebuildMenus(ZRContext *ctx, int32_t id);

// ---------------------------------------------------------------------------------------------
// Console commands, idle, undo and keys.

// The result callback of ZR_EvalExpression: (engine, 1, text, length, data); its result is
// returned.
typedef int32_t (*ZREvalResultFn)(KRNContext *krn, int32_t kind, const char *text, int32_t length, void *data);

// Runs one command line in the current figure (or, while running code waits for console input,
// hands the line over to it): 0, 10201 (redraw), 500, 503 (input wanted), 505 (suspended),
// 10040 or an error (displayed by the engine). A memory error grows the block for the next
// command; the command is not run again.
int32_t ZR_ExecCommand(ZRContext **pctx, const char *text, int32_t length);
// 1 when the last ZR_ExecCommand compiled its text (so that some of it may have run).
int32_t ZR_LastCommandRan(ZRContext *ctx);
// The "+read" hook of stream 0 for console commands; user data: the per-call user data.
int32_t cbRead(KRNContext *krn, int32_t fd, uint8_t *buffer, int32_t size, int32_t *count, void *userData);
// The console-input state (0 none, 1 input wanted, 2 a line handed over) and its reset.
int32_t ZR_ConsoleInputState();
void ZR_ResetConsoleInput();
int32_t ZR_ExecKRNThreads(ZRContext *ctx);
void ZR_DisplayPrompt(ZRContext *ctx);
int32_t ZR_IsSuspended(ZRContext *ctx);
int32_t ZR_EvalExpression(ZRContext **pctx, const char *text, int32_t length, ZREvalResultFn callback,
                          void *callbackData);
int32_t ZR_Idle(ZRContext **pctx, int32_t id);
int32_t ZRIdle(ZRContext **pctx, int32_t id, int32_t makePlots);
double ZR_GetIdleNextTime(ZRContext *ctx, int32_t id);
int32_t ZR_Undo(ZRContext **pctx, int32_t id);
int32_t ZR_Redo(ZRContext **pctx, int32_t id);
int32_t ZR_CanUndo(ZRContext *ctx, int32_t id);
int32_t ZR_CanRedo(ZRContext *ctx, int32_t id);
int32_t ZR_Keydown(ZRContext **pctx, int32_t id, int32_t key);
int32_t ZR_HandleKeyShortcut(ZRContext **pctx, int32_t id, int32_t key);

// ---------------------------------------------------------------------------------------------
// Data files, document files and instances.
int32_t ZR_GetZRFilenameFromZRDFile(const char *data, int32_t length, char *buffer, int32_t size,
                                    int32_t *nameLength);
// Opens a file's contents: a data file (first bytes "%ZR ") loads the document it names, found
// beside the file (fileName) or on the path, with the file as its data; anything else is
// loaded as a document text. A named file that holds data itself is refused (10054).
int32_t ZR_LoadFileFromData(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                            int32_t nameLength, const char *readContext, const char *data, int32_t length,
                            uint8_t keepSource, uint8_t *dataFileFlag, ZRExtensionFn extensionFn,
                            void *extensionData);
// The file the host gives next to ZR_LoadFileFromData leads to a data file although its name
// does not say so (a link named as a document to a .zrd): its text is read as a data file's,
// sandboxed, as one named .zrd is. That load takes the mark off, whether it succeeds or not.
void ZR_MarkNextFileAsData(ZRContext *ctx);
int32_t ZR_ChangeZRFileId(ZRContext *ctx, int32_t oldId, int32_t newId);
int32_t ZR_LoadVariables(ZRContext **pctx, int32_t id, const char *text, int32_t length);
int32_t ZR_GetZRFileFilename(ZRContext *ctx, int32_t id, const char **name, int32_t *length);
// Writes the instance's data (as a document: its source with a data block) to stream fd.
int32_t ZR_SaveVariables(ZRContext **pctx, int32_t id, int32_t fd, int32_t asDocument);
// The stored source of the document without its data block, then an opened data block.
int32_t ZRWriteDocumentSource(ZRContext *ctx, int32_t id, int32_t fd);
int32_t ZR_IsZRScript(ZRContext *ctx, int32_t id);
int32_t ZRRemoveZRLib(ZRContext *ctx, int32_t id);
// The "+readlib" hook that serves the functions of a document's library ("_ZR_..."); user data:
// the per-call user data.
int32_t ZRXF_ReadLib(KRNContext *krn, const char *name, const char *suffix, const char *callerPath,
                     uint8_t *buffer, int32_t bufSize, int32_t *length, int32_t *firstLine, uint8_t *sandbox,
                     void *userData);

int32_t ZR_DoesIdleHandlerExist(ZRContext *ctx, int32_t id);
int32_t ZR_GetNumberOfInstances(ZRContext *ctx);
void ZR_GetInstanceIDs(ZRContext *ctx, int32_t *ids);
int32_t ZR_TerminateZRFile(ZRContext **pctx, int32_t id);
int32_t GetZRInstString(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text,
                        int32_t *length, char which);
int32_t ZR_GetZRTitle(ZRContext *ctx, int32_t id, const char **text, int32_t *length);
int32_t ZR_GetZRVersion(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text,
                        int32_t *length);
int32_t ZR_GetZRHelp(ZRContext *ctx, int32_t id, char format, int32_t fontSize, const char **text, int32_t *length);
int32_t ZR_SetZRTitle(ZRContext *ctx, int32_t id, const char *text, int32_t length);
int32_t ZR_SetZRVersion(ZRContext *ctx, int32_t id, const char *text, int32_t length);
int32_t ZR_SetZRHelp(ZRContext *ctx, int32_t id, const char *text, int32_t length);

// ---------------------------------------------------------------------------------------------
// Public handlers and document variables for the host's scripting commands.

// Calls the public handler name of instance id with the inputs already on the engine stack
// (*outputs < 0: first set to the outputs the caller receives, the handler's function outputs
// beyond the declared ones); the engine's status (500: not finished, call KRN_Execute again).
// The declared outputs are stored all or none into the current frame, and the frames after it
// (those Redo would bring back) go, as for ZR_SetZRVariable.
int32_t ZR_CallPublicHandler(ZRContext **pctx, int32_t id, const char *name, int32_t inputs, int32_t *outputs);
// The index-th user variable (standard variables skipped): its name (28 bytes at most, not
// NUL-terminated when it fills them), its value pushed on the engine stack, or the value on top
// of the stack stored into it (popped; make results depending on it are undefined). 10010 past
// the last variable, 10040 for an unknown instance. A stored value goes into the current frame
// and the frames after it go, as when a user action opens a frame; a full variable store grows
// the block where it grows in place (ZR_SetExpandMemInPlace), else forgets old undo frames; a
// store that fails leaves the variable and the stack as they were.
int32_t ZR_GetZRVariableName(ZRContext *ctx, int32_t id, int32_t index, const char **name);
int32_t ZR_GetZRVariable(ZRContext *ctx, int32_t id, int32_t index);
int32_t ZR_SetZRVariable(ZRContext *ctx, int32_t id, int32_t index);
// Asks the host to remake and redraw the instance's figure (ZR_ShouldMakeSubplots answers 1).
void ZR_RequestRedraw(ZRContext *ctx, int32_t id);

// The document checker: warnings about the document's declarations on stream 2 (nothing for an
// unknown instance, one without document, or a script document).
void ZRCheckInstance(ZRContext *ctx, int32_t id);
// Loads the example document (file name "Example", its source kept) as ZR_LoadZRFile does.
int32_t ZRLoadDemo(ZRContext **pctx, int32_t *id, uint8_t *figureCreated);

// ---------------------------------------------------------------------------------------------
// Figure layout, making and snapshots.
void ZR_SetDrawingArea(ZRContext **pctx, int32_t id, double x0, double x1, double y0, double y1);
void ZR_UpdateCharSize(ZRContext *ctx, int32_t id);
void ZRSetSublotSize(ZRContext *ctx, int32_t id, double width, double height);
void ZRSetSubPlotArray(ZRContext *ctx, int32_t id, int32_t rows, int32_t columns);
void ZR_MakeSubPlotsFree(ZRContext *ctx, int32_t id, int32_t fixed);
int32_t ZR_AreSubPlotsFree(ZRContext *ctx, int32_t id, uint8_t *isFixed, uint8_t *isProportional);
int32_t ZR_AreSubPlotLayoutCmdEnabled(ZRContext *ctx, int32_t id);
void ZR_RemoveSubPlots(ZRContext *ctx, int32_t id);
int32_t ZR_ResetZRFile(ZRContext **pctx, int32_t id);
// The error with which the last start of the document (ZR_ResetZRFile) failed when the document
// has data to load (a data file's, or its own data block): that data was not applied. 0 when it
// was, when the document has none, or for an unknown instance.
int32_t ZR_DataLoadFailed(ZRContext *ctx, int32_t id);
int32_t ZR_MakeSubPlots(ZRContext **pctx, int32_t id);
int32_t ZRMakeSubPlotsNoSaveFig(ZRContext **pctx, int32_t id);
int32_t ZR_SetSubPlot(ZRContext **pctx, int32_t id, int32_t figure);
int32_t ZR_SetSubPlotArray(ZRContext **pctx, int32_t id, int32_t rows, int32_t columns);
int32_t ZRCallWatchHandlers(ZRContext **pctx, int32_t id);
int32_t ZR_ShouldMakeSubplots(ZRContext *ctx, int32_t id);
int32_t ZR_GetSubPlot(ZRContext *ctx, int32_t id, int32_t row, int32_t column);
int32_t ZR_CanSelectAllSubPlots(ZRContext *ctx, int32_t id);
// Selects (or deselects) every subplot, drawing or erasing the marks that change: 0 when the
// host draws them in reverse video, else 10201 (the figure must be redrawn).
int32_t ZR_SelectAllSubPlots(ZRContext *ctx, int32_t id, int32_t select);
void ZRBringSelSubPlotsToFront(ZRContext *ctx, int32_t id, int32_t *subplot);
void ZRSaveCurrentFigureProps(ZRContext *ctx, int32_t id);
void RestoreFigureProps(ZRContext *ctx, int32_t id);
int32_t ZR_GetSubPlotArray(ZRContext *ctx, int32_t id, int32_t *rows, int32_t *columns);
int32_t ZRSetSubPlotSelection(ZRContext *ctx, int32_t id, uint32_t mask, int32_t draw);

// ---------------------------------------------------------------------------------------------
// Menus, imports, exports and the host's features.
int32_t ZR_HasUIFeature(ZRContext *ctx, int32_t id, int32_t feature);
int32_t ZR_GetFigureFlags(ZRContext *ctx, int32_t id, int32_t figure);
int32_t ZR_SetLanguage(ZRContext **pctx, int32_t id, int32_t offset);
// Entry kinds: 'm' menu entries, 'f' figures, 'i' labelled imports, 'I' every import, other
// letters exports.
int32_t ZR_GetNextEntry(ZRContext *ctx, int32_t id, int32_t kind, int32_t *offset, const char **text,
                        int32_t *length, uint8_t *isSubmenu, uint8_t *isTitle);
int32_t ZR_ExecMenuCmd(ZRContext **pctx, int32_t id, int32_t offset);
int32_t ZR_GetMenuEntryFlags(ZRContext *ctx, int32_t id, int32_t offset, int32_t stamp, const char *text,
                             int32_t length);
int32_t ZR_Import(ZRContext **pctx, int32_t id, int32_t offset, const char *text, int32_t length);
int32_t ZR_Export(ZRContext **pctx, int32_t id, int32_t offset, int32_t link, char **text, int32_t *length);
int32_t DoesEntryUseParam(ZRContext *ctx, int32_t id, int32_t kind, int32_t offset);
int32_t DoesNextEntryUseParam(ZRContext *ctx, int32_t id, int32_t kind, int32_t *offset);

// Integer constants in handler declarations: ids 0x40000000 + n (n >= 0) and 0xC0000000 + n
// (n < 0), the ids whose sum with 0x40000000 wraps to a negative word.
bool ZRIsConstantId(int32_t id);
int32_t ZRConstantValue(int32_t id);

// ---------------------------------------------------------------------------------------------
// Drawing figures through the installed drawing callbacks.

// Renders the subplot whose start record is at *offset of instance id's records (its committed
// plot block, or its open plot stream); *offset receives where the next subplot starts (or the
// length). 1 when another subplot follows, 0 when there is nothing (more) to draw. Then, unless
// the host draws them itself (drawRevSelectionRect), the selection marks and the drag rectangle.
// When the subplot needs more scratch than the largest free block of plot memory and the block
// grows in place (ZR_SetExpandMemInPlace), with no code running and no plot stream open, plot
// memory grows first (ZRExpandMem with 10001) until the drawing fits or growth is refused; what
// does not fit is left out, named on stream 2. Addresses into the block are then stale, the
// block itself stays.
int32_t ZRDrawPlot(ZRContext *ctx, int32_t id, int32_t *offset, uint8_t layoutOnly,
                   const ZRDrawCallbacks *cb, void *ud);
// Where subplot k's records start in the instance's committed block (k < 0: after the last
// start record); 1 when found, 0 when not (*offset the length) or without a block.
int32_t ZRPlotOffset(ZRContext *ctx, int32_t id, int32_t subplot, int32_t *offset);
// Draws the whole figure of an instance with the installed callbacks: background, subplots,
// selection marks; clears the instance's redraw request. Plot memory may grow in place for the
// subplots' scratch (ZRDrawPlot).
void ZR_DrawSubPlots(ZRContext *ctx, int32_t id);
// The union of the windows of the instance's rows x columns subplots, in their orientation.
void ZR_GetDrawingBoundingRect(ZRContext *ctx, int32_t id, double *x0, double *x1, double *y0, double *y1);
// 1 when the figure element at figureOffset declares a mousedown, mousedrag, mousedragcont,
// mouseup, mousedoubleclick or mousescroll handler.
int32_t ZRIsFigureInteractive(ZRContext *ctx, int32_t id, int32_t figureOffset);
// The selection mark of subplot k drawn (on 1) or erased (on 0) with the installed callbacks.
void ZRDrawSelectionRects(ZRContext *ctx, int32_t id, int32_t subplot, uint8_t on);
// One selection rectangle: reverse video when the host has it, else its selection rectangle, else
// a closed polyline in selStyle.
void DrawSelectionRect(double x0, double x1, double y0, double y1, uint8_t on, const ZRDrawCallbacks *cb,
                       void *ud);
extern const ZRDrawAttr selStyle; // style 0x40 (dashed), black

// ---------------------------------------------------------------------------------------------
// The mouse in figures. A figure view hands every pointer event to these with the pointer in
// the coordinates of its drawing callbacks (which it installs first: the conversions measure
// text and lay widgets out through them) and a modifier (nonzero while Shift is held). What
// happens follows the interaction mode (ZRMouseAction): the document's mouse handlers in the
// manipulate mode, zoom, zoom along x and drag of the scale (on 3-D subplots orbit and dolly of
// the camera), selection, moving and resizing of subplots in the select mode. Results: 0
// nothing to redraw, 10201 redraw the figure, 10200 the event was not handled, 10203 the event
// came too early (drop it), 10040 no such instance, or the error of a handler (the engine has
// displayed it). A press, its drags and its release form one undo step.

// Cursor kinds that ZR_WhichCursor answers.
enum ZRCursorKind : int32_t {
  ZRCursorArrow = 0,
  ZRCursorElement = 1,     // an element that reacts to the mouse (pointing hand)
  ZRCursorZoomIn = 2,
  ZRCursorZoomOut = 3,
  ZRCursorZoomInX = 4,
  ZRCursorZoomOutX = 5,
  ZRCursorDrag = 6,
  ZRCursorDragX = 7,
  ZRCursorSelect = 8,
  ZRCursorOrbit = 9,
  ZRCursorDolly = 13,
  ZRCursorDollyForward = 14,
  ZRCursorUnchanged = 15,
};

// The interaction mode (6 and 7 are stored as 2, 8 to 12 as 4); leaving the manipulate mode runs
// the mouse-out handling of every instance.
void ZR_SetAction(ZRContext **pctx, int32_t action);
int32_t ZR_GetAction(ZRContext *ctx);
// The effective mode of a gesture on a subplot of this scale (8 orbit, 11 lateral dolly, 12
// forward dolly on 3-D subplots).
int32_t GetAction(ZRContext *ctx, uint8_t modifier, const ZRScale *scale);
// 1 when the instance's document has a figure or is a script document.
int32_t ZR_AreActionsEnabled(ZRContext *ctx, int32_t id);
int32_t ZR_IsInteractive(ZRContext *ctx, int32_t id);
int32_t ZR_MouseDown(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier);
// msg (msgSize bytes) receives a status message of the drag handler: its length in *msgLen when
// msgLen is given, else NUL-terminated.
int32_t ZR_MouseDrag(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier, char *msg, int32_t msgSize,
                     int32_t *msgLen);
int32_t ZR_MouseUp(ZRContext **pctx, int32_t id, uint8_t modifier);
// Selects the subplot at the point as a click in the select mode would.
int32_t ZR_MouseSelect(ZRContext **pctx, int32_t id, double x, double y);
// The pointer moved without a button (the host's idle timer): mouse-over handlers in the
// manipulate mode, else the help text of the mode in msg.
int32_t ZR_MouseOver(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier, char *msg,
                     int32_t msgSize, int32_t *msgLen);
// The pointer left the window.
int32_t ZR_MouseOut(ZRContext **pctx, int32_t id);
int32_t CallMouseOut(ZRContext **pctx, int32_t id, int32_t remake, uint8_t *outChanged);
// Wheel displacements dx, dy (one unit moves the scale by one character).
int32_t ZR_MouseScroll(ZRContext **pctx, int32_t id, double x, double y, double dx, double dy, uint8_t modifier,
                       char *msg, int32_t msgSize, int32_t *msgLen);
int32_t ZR_MouseDoubleClick(ZRContext **pctx, int32_t id, double x, double y, uint8_t modifier);
// The cursor kind for a point (ZRCursorKind), 10040 for an unknown instance.
int32_t ZR_WhichCursor(ZRContext *ctx, int32_t id, double x, double y, uint8_t modifier);

// Click and drag conversion for subplot k of an instance (its records, scale and widgets):
// ZRConvertClick fills the click record, 1 when the records were examined, 0 when there are
// none or a widget could not be laid out; activate is set for a press that starts a gesture.
int32_t ZRConvertClick(ZRContext *ctx, int32_t id, int32_t subplot, ZRScale *scale, double px, double py,
                       double tolerance, uint8_t modifier, uint8_t activate, ZRClickState *click,
                       const ZRDrawCallbacks *cb, void *ud);
void ZRConvertDrag(ZRContext *ctx, int32_t id, int32_t subplot, ZRScale *scale, double px, double py,
                   uint8_t modifier, ZRClickState *click, uint8_t *clipped, const ZRDrawCallbacks *cb, void *ud);

// The numeric text field being edited (a text field pressed in the manipulate mode): Return
// commits it to the subplot's mousedrag handler, the other keys edit its value text.
int32_t EnterEditingField(ZRContext **pctx, int32_t id);
int32_t ZRHandleEditingField(ZRContext **pctx, int32_t id, int32_t key);

// ---------------------------------------------------------------------------------------------
// Subplot options for the host's menus. They act on the target subplots: the only one of a
// 1 × 1 grid, else the selected ones. Queries give the common value and a mask of the bits that
// differ among the targets (for a mixed check mark); changes open one undo frame and remake.
int32_t ZR_GetScaleOptions(ZRContext *ctx, int32_t id, uint32_t *kind, uint32_t *allowed, uint32_t *mixed);
int32_t ZR_SetScaleOptions(ZRContext **pctx, int32_t id, uint32_t mask, uint32_t value);
void ZR_GetGridOptions(ZRContext *ctx, int32_t id, uint32_t *options, uint32_t *enabled, uint32_t *mixed);
void ZR_SetGridOptions(ZRContext *ctx, int32_t id, uint32_t mask, uint32_t value);
int32_t ZR_AreScalesLocked(ZRContext *ctx, int32_t id, uint8_t *mixed);
int32_t ZR_IsLockedScaleEnabled(ZRContext *ctx, int32_t id);
int32_t ZR_LockedScale(ZRContext **pctx, int32_t id);
int32_t ZR_GetCamProperties(ZRContext *ctx, int32_t id, uint8_t *autoTarget, uint8_t *autoTargetMixed,
                            uint8_t *autoView, uint8_t *autoViewMixed, uint8_t *autoUp, uint8_t *autoUpMixed,
                            uint8_t *perspective, uint8_t *perspectiveMixed);
int32_t ZR_SetCamAutoTarget(ZRContext **pctx, int32_t id, uint8_t on);
int32_t ZR_SetCamAutoView(ZRContext **pctx, int32_t id, uint8_t on);
int32_t ZR_SetCamAutoUpVector(ZRContext **pctx, int32_t id, uint8_t on);
int32_t ZR_SetCamPerspective(ZRContext **pctx, int32_t id, uint8_t on);
int32_t ZR_IsIdleEnabled(ZRContext *ctx, int32_t id);
void ZR_SetIdleState(ZRContext *ctx, int32_t id, uint8_t on);
