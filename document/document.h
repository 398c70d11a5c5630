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

// State of the mouse gesture in progress, kept for the interaction modes.
struct ZRGestureState {
  int32_t dragSubplot;     // -1 none
  double dragRect[4];      // x0, y0, x1, y1 in pixels of the drag subplot (y0 = y1 = 0: a band)
  uint32_t movedMask;      // subplots being moved
  uint8_t rectShown;       // the drag rectangle is shown
  uint8_t moving;          // subplots are being moved
  uint8_t selectionDrawn;  // a selection rectangle was drawn at once (reverse video)
  uint8_t cursorFlag;
  int32_t cursorSubplot;   // subplot of the last handler that ran for a click
  double dragOffset[2];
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
};
static_assert(sizeof(ZRInstance) % 8 == 0, "instance records tile the top of the plot area");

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
  uint8_t expandInPlace; // the callback never moves the block: plot memory may grow while code runs
  uint8_t commandRunning; // a console command runs (ZR_ExecCommand, ZR_EvalExpression)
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
int32_t ZRSetZRVar(ZRContext *ctx, int32_t id, int32_t frameBack, int32_t varId, int32_t depth);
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
// loaded as a document text.
int32_t ZR_LoadFileFromData(ZRContext **pctx, int32_t *id, uint8_t *figureCreated, const char *fileName,
                            int32_t nameLength, const char *readContext, const char *data, int32_t length,
                            uint8_t keepSource, uint8_t *dataFileFlag, ZRExtensionFn extensionFn,
                            void *extensionData);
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
int32_t ZRDrawPlot(ZRContext *ctx, int32_t id, int32_t *offset, uint8_t layoutOnly,
                   const ZRDrawCallbacks *cb, void *ud);
// Where subplot k's records start in the instance's committed block (k < 0: after the last
// start record); 1 when found, 0 when not (*offset the length) or without a block.
int32_t ZRPlotOffset(ZRContext *ctx, int32_t id, int32_t subplot, int32_t *offset);
// Draws the whole figure of an instance with the installed callbacks: background, subplots,
// selection marks; clears the instance's redraw request.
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
