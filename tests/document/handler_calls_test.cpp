// Handler calls through ZRCallFunction on a small document: direct assignments and constants,
// outputs in order, make resolution and invalidation, special arguments from the click record,
// keys, drawing-area sizes, messages, cursor and idle outputs, exported and imported exchange
// text (the link line of large ids), cancel and partial cancel, re-entry, engine errors that
// leave the stack clean, growth and retry, the progress indicator and the user's abort.
#include <cmath>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "runtime/lists.h"

namespace {

const char kDocument[] =
    "variables a b c total m p1 p2\n"
    "functions {@\n"
    "function r = inc(x)\n r = x + 1;\n"
    "function [p, q] = pair(x)\n p = x; q = 2 * x;\n"
    "function r = sum2(x, y)\n r = x + y;\n"
    "function r = show(v)\n r = v;\n"
    "function r = pack(varargin)\n r = varargin;\n"
    "function r = fail(x)\n r = no_such_thing + x;\n"
    "function r = stop(x)\n cancel;\n r = x;\n"
    "function r = soft(x)\n cancel(false);\n r = x;\n"
    "function t = twolines\n t = ['first', char(10), 'second'];\n"
    "function r = half\n r = 0.5;\n"
    "function [d, t] = exporter(x)\n d = x; t = 'my \"type\"';\n"
    "function r = big(n)\n r = zeros(1, n);\n"
    "function r = spin(n)\n r = 0; for k = 1:n, r = r + k; end\n"
    "@}\n"
    "make b = inc(a)\n"
    "make c = inc(b)\n"
    "init a = 3\n"                        // init 0
    "init total = show(c)\n"              // init 1
    "init (p1, p2) = pair(4)\n"           // init 2
    "init total = fail(1)\n"              // init 3
    "init total = stop(1)\n"              // init 4
    "init total = soft(1)\n"              // init 5
    "init total = big(m)\n"               // init 6
    "init total = spin(m)\n"              // init 7
    "init p1 = -2\n"                      // init 8
    "terminate total = show(a)\n"
    "resize total = sum2(_width, _height)\n"
    "keydown total = show(_key)\n"
    "idle _idlerate = half\n"
    "export \"E\" [_xdata, _xdatatype] = exporter(m)\n"
    "export \"R\" _xdata = show(m)\n"
    "import \"I\" total = show(_xdata)\n"
    "import \"T\" total = show(_xdatatype)\n"
    "figure \"F\"\n"
    "mousedown total = pack(_x, _theta, _rho0, _p0, _z, _m, _kx, _dx, _q, _id, _param)\n"
    "mouseover 1 _msg = twolines\n"
    "mouseover 2 _cursor = show(m)\n"
    "mouseup 3 _param = show(m)\n";

// The document open in a block of its own, with helpers to call its handlers and read its
// variables.
struct HandlerDoc {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;

  void open(int32_t bytes) {
    ASSERT_EQ(b.create(bytes), 0);
    ASSERT_EQ(b.load(kDocument, &id), 0) << b.err;
    ASSERT_EQ(ZRV_ClearVariables(store(ctx), id), 0); // the document's reset gives it its frames
  }

  // The declaration of the k-th element of a type (in document order).
  int32_t decl(int32_t type, int32_t k = 0) {
    int32_t offset = -1, doc = 0;
    for (int32_t i = 0; i <= k; ++i)
      if (ZRGetNextLibElement(ctx, id, &offset, type) != 0) return -100;
    ZRGetLibOffset(ctx, id, &doc);
    const int32_t *w = ZRGetElements(ctx) + doc + offset;
    const auto stringWords = [](const int32_t *p) { return 1 + (p[0] + 4) / 4; };
    switch (type) {
    case ZRElMouseDown:
    case ZRElMouseOver:
    case ZRElMouseUp:
      return offset + 3;
    case ZRElKeyDown:
    case ZRElExport:
      return offset + 2 + stringWords(w + 2);
    case ZRElImport:
      return offset + 4 + stringWords(w + 4);
    default:
      return offset + 2;
    }
  }

  int32_t call(int32_t offset, int32_t fromPrevious = 0, int32_t subplot = -1, int32_t clickValid = 0,
               int32_t key = 0, char *xdata = nullptr, int32_t xdataSize = 0, int32_t *xdataLen = nullptr,
               int32_t link = -1, char *msg = nullptr, int32_t msgSize = 0, int32_t *msgLen = nullptr) {
    return ZRCallFunction(&ctx, id, offset, fromPrevious, 1, 0, subplot, clickValid, key, 1, link, xdata, xdataSize,
                          xdataLen, msg, msgSize, msgLen);
  }

  int32_t var(const char *name) {
    int32_t nameId = -1;
    NMgr_GetNameID(names(ctx), name, -1, &nameId);
    return nameId;
  }
  // Pushes a variable's value (current frame); false when it has none.
  bool push(const char *name, int32_t back = 0) {
    int32_t size = 0;
    void *data = nullptr;
    if (ZRV_GetVariable(store(ctx), id, back, var(name), &size, &data) != 0 || size == 0) return false;
    return KRN_PushObject(ZR_GetKRNPtr(ctx), static_cast<const double *>(data)) == 0;
  }
  double real(const char *name, int32_t back = 0) {
    double x = NAN;
    if (push(name, back)) {
      EXPECT_EQ(KRN_PopReal(ZR_GetKRNPtr(ctx), &x), 0) << name;
    }
    return x;
  }
  std::string text(const char *name) {
    if (!push(name)) return "(none)";
    uint8_t buf[256];
    int32_t n = 0;
    KRN_PopString(ZR_GetKRNPtr(ctx), buf, sizeof buf, &n);
    return std::string(reinterpret_cast<char *>(buf), n);
  }
  void set(const char *name, double x) {
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    ASSERT_EQ(KRN_PushReal(krn, x), 0);
    ASSERT_EQ(ZRSetZRVar(ctx, id, 0, var(name), 0), 0);
    KRN_RemoveObjects(krn, 0, 1);
  }
  bool defined(const char *name) { return ZRV_IsVariableDefined(store(ctx), id, 0, var(name)) != 0; }
  uint32_t stackTop() {
    uint32_t top = 0;
    KRN_GetContext(ZR_GetKRNPtr(ctx), &top);
    return top;
  }
};

struct HandlerTest : ::testing::Test, HandlerDoc {
  void SetUp() override { open(1 << 20); }
};

TEST_F(HandlerTest, DirectAssignmentsAndOutputsInOrder) {
  const uint32_t top = stackTop();
  ASSERT_EQ(call(decl(ZRElInit, 0)), 0) << b.err;
  EXPECT_EQ(real("a"), 3);
  ASSERT_EQ(call(decl(ZRElInit, 8)), 0) << b.err;
  EXPECT_EQ(real("p1"), -2); // the constant -2, stored as 0xBFFFFFFE
  ASSERT_EQ(call(decl(ZRElInit, 2)), 0) << b.err;
  EXPECT_EQ(real("p1"), 4); // the first output goes to the first variable
  EXPECT_EQ(real("p2"), 8);
  EXPECT_EQ(stackTop(), top);
  EXPECT_EQ(ctx->busy, 0);
  EXPECT_EQ(ctx->userData.id, 0);
  EXPECT_EQ(ZRGetInstance(ctx, id)->variablesChanged, 1);
}

TEST_F(HandlerTest, MakesRunInDependencyOrderAndAreUndefinedByChanges) {
  ASSERT_EQ(call(decl(ZRElInit, 0)), 0); // a = 3
  EXPECT_FALSE(defined("b"));
  ASSERT_EQ(call(decl(ZRElInit, 1)), 0) << b.err; // total = show(c) needs c, hence b
  EXPECT_EQ(real("b"), 4);
  EXPECT_EQ(real("c"), 5);
  EXPECT_EQ(real("total"), 5);
  // Setting a again undefines what was made from it.
  ASSERT_EQ(call(decl(ZRElInit, 0)), 0);
  EXPECT_FALSE(defined("b"));
  EXPECT_FALSE(defined("c"));
  EXPECT_TRUE(defined("total"));
  // A changed variable undefines its dependants (the public setter's road).
  ASSERT_EQ(call(decl(ZRElInit, 1)), 0);
  ASSERT_EQ(ZRUndefineMakeDep(ctx, id, var("b"), 1), 0);
  EXPECT_TRUE(defined("b"));
  EXPECT_FALSE(defined("c"));
}

TEST_F(HandlerTest, InputsFromThePreviousFrame) {
  set("m", 1);
  ASSERT_EQ(ZRV_CreateNewFrame(store(ctx), id), 0);
  set("m", 2);
  ASSERT_EQ(call(decl(ZRElInit, 7), 1), 0) << b.err; // spin(m) with the m of the previous frame
  EXPECT_EQ(real("total"), 1);
  ASSERT_EQ(call(decl(ZRElInit, 7), 0), 0);
  EXPECT_EQ(real("total"), 3);
}

TEST_F(HandlerTest, SpecialArgumentsComeFromTheClick) {
  ZRClickState &c = ctx->click;
  c.x = 3, c.y = 4, c.x0 = 1, c.y0 = -1, c.x1 = 6, c.q = 7, c.id = 9;
  c.flags = ZRClickX | ZRClickY | ZRClickX0 | ZRClickY0 | ZRClickX1 | ZRClickQ | ZRClickId | ZRClickModifier;
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ASSERT_EQ(KRN_PushReal(krn, 42), 0);
  ASSERT_EQ(ZRSetSubplotParam(ctx, id, 0), 0);
  ASSERT_EQ(call(decl(ZRElMouseDown), 0, 0, 1), 0) << b.err;
  ASSERT_TRUE(push("total"));
  int32_t n = 0;
  ASSERT_EQ(KRN_GetList(krn, 0, &n, nullptr), 0);
  ASSERT_EQ(n, 11);
  const auto element = [&](int32_t k) {
    EXPECT_EQ(KRN_PushElFromList(krn, 0, k), 0);
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    std::vector<double> v;
    if (KRN_GetMatrix(krn, 0, &rows, &cols, &re, &im) == 0)
      for (int32_t i = 0; i < rows * cols; ++i) v.push_back(im ? re[i] + 1000 * im[i] : re[i]);
    else if (KRN_IsLogicalArray(krn, 0))
      v.push_back(-1);
    KRN_RemoveObjects(krn, 0, 1);
    return v;
  };
  EXPECT_EQ(element(1), std::vector<double>{3});                    // _x
  EXPECT_NEAR(element(2)[0], std::atan2(4.0, 3.0), 1e-15);          // _theta
  EXPECT_NEAR(element(3)[0], std::sqrt(2.0), 1e-15);                // _rho0
  EXPECT_EQ(element(4), (std::vector<double>{1, -1}));              // _p0 without z0
  EXPECT_EQ(element(5), std::vector<double>{3 + 4000});             // _z complex
  EXPECT_EQ(element(6), std::vector<double>{-1});                   // _m logical
  EXPECT_EQ(element(7), std::vector<double>{2});                    // _kx = x1 / x
  EXPECT_EQ(element(8), std::vector<double>{3});                    // _dx = x1 - x
  EXPECT_EQ(element(9), std::vector<double>{7});                    // _q
  EXPECT_EQ(element(10), std::vector<double>{9});                   // _id
  EXPECT_EQ(element(11), std::vector<double>{42});                  // _param of subplot 0
  KRN_RemoveObjects(krn, 0, 1);
  // A displacement given directly (a scroll) is _dx, whatever x and x1 hold.
  c.dx = -5;
  c.flags |= ZRClickDisplacement;
  ASSERT_EQ(call(decl(ZRElMouseDown), 0, 0, 1), 0) << b.err;
  ASSERT_TRUE(push("total"));
  EXPECT_EQ(element(8), std::vector<double>{-5});
  KRN_RemoveObjects(krn, 0, 1);
  // Without a valid click every click value is [].
  ASSERT_EQ(call(decl(ZRElMouseDown), 0, 0, 0), 0) << b.err;
  ASSERT_TRUE(push("total"));
  for (int32_t k = 1; k <= 10; ++k) EXPECT_TRUE(element(k).empty()) << k;
  KRN_RemoveObjects(krn, 0, 1);
}

TEST_F(HandlerTest, KeysSizesMessagesCursorAndIdle) {
  const struct {
    int32_t key;
    const char *text;
  } keys[] = {{0xF703, "right"}, {0xF700, "up"}, {'z', "z"}, {0, ""}};
  for (const auto &k : keys) {
    ASSERT_EQ(call(decl(ZRElKeyDown), 0, -1, 0, k.key), 0) << b.err;
    EXPECT_EQ(text("total"), k.text);
  }
  ZRGetInstance(ctx, id)->drawingArea = {10, 110, 60, 10};
  ASSERT_EQ(call(decl(ZRElResize)), 0) << b.err;
  EXPECT_EQ(real("total"), 150);
  // A message of two lines keeps its first, NUL-terminated or counted.
  char msg[16];
  ASSERT_EQ(call(decl(ZRElMouseOver, 0), 0, 0, 1, 0, nullptr, 0, nullptr, -1, msg, sizeof msg, nullptr), 0);
  EXPECT_STREQ(msg, "first");
  int32_t n = 0;
  ASSERT_EQ(call(decl(ZRElMouseOver, 0), 0, 0, 1, 0, nullptr, 0, nullptr, -1, msg, 3, &n), 0);
  EXPECT_EQ(std::string(msg, n), "fir");
  set("m", 1);
  ctx->gesture.cursorFlag = 0;
  ASSERT_EQ(call(decl(ZRElMouseOver, 1), 0, 0, 1), 0) << b.err;
  EXPECT_EQ(ctx->gesture.cursorFlag, 1);
  ASSERT_EQ(call(decl(ZRElIdle)), 0) << b.err;
  EXPECT_EQ(ZRGetInstance(ctx, id)->idleRateMode, 1);
  EXPECT_EQ(ZRGetInstance(ctx, id)->nextIdleTime, 0.5);
  // A subplot parameter as output.
  set("m", 8);
  ASSERT_EQ(call(decl(ZRElMouseUp), 0, 2, 1), 0) << b.err;
  ASSERT_EQ(ZRPushSubplotParam(ctx, id, 2, 0), 0);
  double p = 0;
  ASSERT_EQ(KRN_PopReal(ZR_GetKRNPtr(ctx), &p), 0);
  EXPECT_EQ(p, 8);
}

TEST_F(HandlerTest, AFailedConversionEndsTheCallWithItsError) {
  const uint32_t top = stackTop();
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  ASSERT_EQ(KRN_PushString(krn, 2, reinterpret_cast<const uint8_t *>("on")), 0);
  ASSERT_EQ(ZRSetZRVar(ctx, id, 0, var("m"), 0), 0);
  KRN_RemoveObjects(krn, 0, 1);
  ctx->gesture.cursorFlag = 1;
  EXPECT_NE(call(decl(ZRElMouseOver, 1), 0, 0, 1), 0); // _cursor must be a truth value
  EXPECT_EQ(stackTop(), top);
  EXPECT_EQ(ctx->busy, 0);
}

TEST_F(HandlerTest, ExportedTextWithHeaderAndLinkLine) {
  KRNContext *krn = ZR_GetKRNPtr(ctx);
  double *re = nullptr;
  ASSERT_EQ(KRN_PushMatrix(krn, 2, 2, &re, nullptr), 0);
  re[0] = 1, re[1] = 2, re[2] = 3, re[3] = 4;
  ASSERT_EQ(ZRSetZRVar(ctx, id, 0, var("m"), 0), 0);
  KRN_RemoveObjects(krn, 0, 1);
  char buf[512];
  int32_t n = 0;
  ASSERT_EQ(call(decl(ZRElExport, 1), 0, -1, 0, 0, buf, sizeof buf, &n), 0) << b.err;
  EXPECT_EQ(std::string(buf, n), "1\t2\n3\t4\n"); // raw without a type
  ASSERT_EQ(call(decl(ZRElExport, 0), 0, -1, 0, 0, buf, sizeof buf, &n, 7), 0) << b.err;
  std::string exported(buf, n);
  const std::string header = "%ZR xdata \"my 'type'\"\n%ZR link 0" + std::to_string(id) + " 07\n";
  ASSERT_EQ(exported.substr(0, header.size()), header);
  EXPECT_EQ(exported.back(), '\n');
  // Read back by an import handler: the value and the type.
  ASSERT_EQ(call(decl(ZRElImport, 0), 0, -1, 0, 0, buf, n), 0) << b.err;
  ASSERT_TRUE(push("total"));
  int32_t rows = 0, cols = 0;
  double *back = nullptr, *im = nullptr;
  ASSERT_EQ(KRN_GetMatrix(krn, 0, &rows, &cols, &back, &im), 0);
  EXPECT_EQ(std::vector<double>(back, back + 4), (std::vector<double>{1, 2, 3, 4}));
  KRN_RemoveObjects(krn, 0, 1);
  ASSERT_EQ(call(decl(ZRElImport, 1), 0, -1, 0, 0, buf, n), 0);
  EXPECT_EQ(text("total"), "my 'type'");
  // Links and ids of 100 and more are written whole.
  ASSERT_EQ(call(decl(ZRElExport, 0), 0, -1, 0, 0, buf, sizeof buf, &n, 123), 0);
  EXPECT_NE(std::string(buf, n).find("%ZR link 0" + std::to_string(id) + " 123\n"), std::string::npos);
  // A buffer too small for the text: the call cannot do better with the same buffer, so it does
  // not grow the block for it.
  EXPECT_EQ(call(decl(ZRElExport, 0), 0, -1, 0, 0, buf, 20, &n, 7), ZRErrExhaustedResources);
  EXPECT_EQ(b.growths, 0);
}

TEST_F(HandlerTest, ImportedTextIsLiteralDataOnly) {
  const struct {
    const char *text;
    int32_t rc;
    const char *total, *type;
  } cases[] = {
      {"hello", 0, "hello", "text"},
      {"%ZR xdata \"t\"\r\n%ZR link 01 02\r\n'abc'", 0, "abc", "t"},
      {"%ZR xdata \"t\"\n1, 2", 124, nullptr, nullptr},
      {"%ZR xdata \"t\"\nrand(2)", 107, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    const uint32_t top = stackTop();
    EXPECT_EQ(call(decl(ZRElImport, 0), 0, -1, 0, 0, text.data(), static_cast<int32_t>(text.size())), c.rc)
        << c.text;
    EXPECT_EQ(stackTop(), top) << c.text;
    if (c.rc != 0) continue;
    EXPECT_EQ(this->text("total"), c.total);
    ASSERT_EQ(call(decl(ZRElImport, 1), 0, -1, 0, 0, text.data(), static_cast<int32_t>(text.size())), 0);
    EXPECT_EQ(this->text("total"), c.type);
  }
  EXPECT_TRUE(b.out.empty()); // the refused code never ran
}

TEST_F(HandlerTest, CancelDiscardsAndPartialCancelKeeps) {
  set("total", 5);
  EXPECT_EQ(call(decl(ZRElInit, 4)), ZRHandlerBusy);
  EXPECT_EQ(real("total"), 5);
  EXPECT_EQ(call(decl(ZRElInit, 5)), 0);
  EXPECT_EQ(real("total"), 5);
  EXPECT_TRUE(ZRIsPartialCancel(ctx, ZRHandlerBusy));
  ZRResetNewPlotFlags(&ctx->userData);
}

TEST_F(HandlerTest, ReentryAndEngineErrors) {
  ASSERT_EQ(call(decl(ZRElInit, 0)), 0); // a = 3
  ctx->busy = 1;
  EXPECT_EQ(call(decl(ZRElInit, 0)), ZRHandlerBusy);
  EXPECT_EQ(call(decl(ZRElInit, 1)), ZRHandlerBusy); // its make handlers do not run either
  EXPECT_FALSE(defined("b"));
  EXPECT_EQ(ctx->busy, 1);
  ctx->busy = 0;
  const uint32_t top = stackTop();
  set("total", 5);
  b.err.clear();
  EXPECT_NE(call(decl(ZRElInit, 3)), 0);
  EXPECT_NE(b.err.find("no_such_thing"), std::string::npos) << b.err;
  EXPECT_EQ(real("total"), 5);
  EXPECT_EQ(stackTop(), top);
  EXPECT_EQ(ctx->busy, 0);
  EXPECT_EQ(ctx->userData.id, 0);
  EXPECT_EQ(call(9999), ZRErrUndefElement);
}

TEST_F(HandlerTest, AMemoryErrorGrowsTheBlockAndTheCallRunsAgain) {
  HandlerDoc small;
  small.b.maxSize = 1 << 24;
  small.open(1 << 17);
  const int32_t variables = small.ctx->variablesSize;
  small.set("m", variables / 8); // a value larger than the whole variable heap
  ASSERT_EQ(small.call(small.decl(ZRElInit, 6)), 0) << small.b.err;
  EXPECT_GT(small.ctx->variablesSize, variables);
  EXPECT_GE(small.b.growths, 1);
  // The attempts that growth mended said nothing but the growth itself.
  EXPECT_EQ(small.b.err.find("overflow"), std::string::npos) << small.b.err;
  EXPECT_EQ(small.b.err.find("Undo buffer"), std::string::npos) << small.b.err;
  EXPECT_EQ(small.b.err.rfind("ZR memory expanded to ", 0), 0u) << small.b.err;
  KRNContext *krn = ZR_GetKRNPtr(small.ctx);
  ASSERT_TRUE(small.push("total"));
  int32_t rows = 0, cols = 0;
  ASSERT_EQ(KRN_GetMatrix(krn, 0, &rows, &cols, nullptr, nullptr), 0);
  EXPECT_EQ(cols, variables / 8);
  KRN_RemoveObjects(krn, 0, 1);
  // Refused growth returns the error, and the message held during the attempt is shown once.
  small.b.refuse = true;
  small.b.err.clear();
  small.set("m", small.ctx->variablesSize / 8);
  const int32_t rc = small.call(small.decl(ZRElInit, 6));
  EXPECT_TRUE(ZRIsMemoryError(rc)) << rc;
  if (rc <= 9999) {
    const std::string shown = small.b.err;
    EXPECT_NE(shown, "");
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown; // one line
  }
}

// A clock that moves by a fixed step each time it is read, and a record of the indicator.
struct Clock {
  double now = 0, step = 0.2;
  std::vector<int32_t> shown;
  int32_t aborts = 0; // abort when the poll is asked this many times (0 never)
  int32_t polls = 0;
  double timer[8] = {};
  static double read(void *timer, int32_t, int32_t reset) {
    Clock *c = instance;
    c->now += c->step;
    double *t = static_cast<double *>(timer);
    const double elapsed = c->now - *t;
    if (reset) *t = c->now;
    return elapsed;
  }
  static void progress(int32_t state, double, void *data) { static_cast<Clock *>(data)->shown.push_back(state); }
  static int32_t abort(void *data) {
    Clock *c = static_cast<Clock *>(data);
    return c->aborts != 0 && ++c->polls >= c->aborts;
  }
  static Clock *instance;
};
Clock *Clock::instance = nullptr;

TEST_F(HandlerTest, ProgressIsShownDuringLongCallsAndTheUserMayAbort) {
  Clock clock;
  Clock::instance = &clock;
  ZR_InstallChronoFunction(ctx, Clock::read, clock.timer, sizeof(double));
  ZR_SetProgressCallback(ctx, Clock::progress, &clock);
  ZR_SetAbortCallback(ctx, Clock::abort, &clock);
  set("m", 200000);
  ASSERT_EQ(call(decl(ZRElInit, 7)), 0) << b.err;
  EXPECT_EQ(real("total"), 200000.0 * 200001.0 / 2);
  ASSERT_GE(clock.shown.size(), 2u);
  EXPECT_EQ(clock.shown.front(), 1);
  EXPECT_EQ(clock.shown.back(), 0); // hidden at the end
  // A short call never shows it.
  clock.shown.clear();
  ASSERT_EQ(call(decl(ZRElInit, 0)), 0);
  EXPECT_TRUE(clock.shown.empty());
  // The user's abort halts the handler.
  clock.aborts = 2;
  b.err.clear();
  set("total", 1);
  const int32_t halted = call(decl(ZRElInit, 7));
  EXPECT_TRUE(halted == KRNNotFinished || halted == 501) << halted; // seen by the call or by the engine
  EXPECT_NE(b.err.find("Execution halted"), std::string::npos) << b.err;
  EXPECT_EQ(real("total"), 1);
  ZR_SetAbortCallback(ctx, nullptr, nullptr);
  Clock::instance = nullptr;
}

TEST_F(HandlerTest, TerminateHandlersRunOnceForAnInitialisedInstance) {
  set("a", 7);
  EXPECT_EQ(CallTermHandlers(&ctx, id), 0);
  EXPECT_FALSE(defined("total"));
  ZRGetInstance(ctx, id)->initialised = 1;
  ZRGetInstance(ctx, id)->idleState = 2;
  EXPECT_EQ(CallTermHandlers(&ctx, id), 0) << b.err;
  EXPECT_EQ(real("total"), 7);
  EXPECT_EQ(ZRGetInstance(ctx, id)->initialised, 0);
  EXPECT_EQ(ZRGetInstance(ctx, id)->idleState, 0);
  EXPECT_EQ(CallTermHandlers(&ctx, 99), ZRErrNonexistentInstance);
}

} // namespace
