// Writes that fail for room keep what they would replace, for every writer: a handler run again
// after growth (init, key, idle) starts from the variables the first attempt saw, its outputs
// stored all or none; a public handler and the host's variable writes keep the variable; a save
// handler run again leaves only the text of its last attempt. Writes from outside a user action
// drop the redo frames; a full store grows the block before undo frames are forgotten, and
// forgets them only when growth is refused.
#include <string>
#include <vector>

#include "document_fixture.h"
#include "runtime/streams.h"
#include "vm/vm.h"

namespace {

// A document open in a block of 1 MiB whose engine has room to spare, so that a value that
// does not fit the variable store is still made by the handler; growth moves the block unless
// reserve bytes are held for it.
struct Doc {
  DocBlock b;
  ZRContext *&ctx = b.ctx;
  int32_t id = -1;

  void create(int32_t reserve = 0) {
    b.reserve = reserve;
    ASSERT_EQ(b.create(1 << 20), 0);
    // The engine's data stack and its variables' heap take the growth.
    b.fixedGrowth = 12 << 20;
    ASSERT_EQ(ZRExpandMem(&ctx, KRNErrDataOverflow), 1);
    b.fixedGrowth = 24 << 20;
    ASSERT_EQ(ZRExpandMem(&ctx, KRNErrVariableOverflow), 1);
    b.fixedGrowth = 0;
    b.err.clear();
  }
  // Units of the variable store's heap: a value of that many doubles never fits it.
  int32_t heap() { return static_cast<int32_t>(store(ctx)->heapSize); }
  void open(const std::string &text) {
    ASSERT_EQ(b.load(text, &id), 0) << b.err;
    b.out.clear();
  }
  int32_t var(const char *name) { return nameIdOf(ctx, name); }
  // The number of elements of a variable's value, -1 when it has none.
  int64_t numel(const char *name) {
    int32_t size = 0;
    void *data = nullptr;
    if (ZRV_GetVariable(store(ctx), id, 0, var(name), &size, &data) != 0 || data == nullptr) return -1;
    KRNContext *krn = ZR_GetKRNPtr(ctx);
    EXPECT_EQ(KRN_PushObject(krn, static_cast<const double *>(data)), 0);
    int32_t n = 0;
    KRN_GetArraySize(krn, 0, nullptr, nullptr, &n);
    KRN_RemoveObjects(krn, 0, 1);
    return n;
  }
  double real(const char *name) { return storedReal(ctx, id, var(name)); }
  int32_t undos() { // how many times Undo goes back; every one undone again
    int32_t n = 0;
    while (ZR_Undo(&ctx, id) == ZRRedraw) ++n;
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(ZR_Redo(&ctx, id), ZRRedraw);
    return n;
  }
  std::string withId(std::string text) {
    for (size_t at; (at = text.find("ID")) != std::string::npos;) text.replace(at, 2, std::to_string(id));
    return text;
  }
};

// Whether every line of text is line.
bool onlyLines(const std::string &text, const std::string &line) {
  if (text.empty()) return false;
  for (size_t at = 0; at < text.size(); at += line.size() + 1)
    if (text.compare(at, line.size() + 1, line + "\n") != 0) return false;
  return true;
}

// A document whose f starts with n ones and which one writer (an init, keydown, idle or public
// handler) makes four times larger, saying what it ran on.
std::string growingDocument(int32_t n, const char *writer) {
  return "variables f\ninit f = start\n" + std::string(writer) + " f = grow(f)\n"
         "functions {@\nfunction f = start\n  f = ones(1, " + std::to_string(n) + ");\n"
         "function f = grow(f)\n  fprintf('grow %d\\n', numel(f));\n  f = [f, f, f, f];\n@}\n";
}

// A handler that makes f four times larger than the store holds, run by the handler call (at the
// document's making, for a key, at the idle tick): with growth every attempt runs on the value
// before it and the result is stored; with growth refused f keeps its value.
TEST(FailedWrites, AHandlerRunAgainAfterGrowthStartsFromTheValueBeforeIt) {
  struct Writer {
    const char *declaration;
    int32_t (*run)(Doc &d);
  };
  const Writer writers[] = {
      {"init", [](Doc &d) { return ZR_MakeSubPlots(&d.ctx, d.id); }},
      {"keydown \"g\"", [](Doc &d) { return ZR_Keydown(&d.ctx, d.id, 'g') == ZRRedraw ? 0 : 1; }},
      {"idle", [](Doc &d) { return ZR_Idle(&d.ctx, d.id); }},
  };
  for (const Writer &w : writers) {
    for (const bool refuse : {false, true}) {
      Doc d;
      d.create();
      const int32_t n = d.heap() / 4; // four times n does not fit
      d.open(growingDocument(n, w.declaration));
      if (w.run != writers[0].run) {
        ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
      }
      d.b.out.clear();
      d.b.refuse = refuse;
      const int32_t rc = w.run(d);
      EXPECT_EQ(rc != 0, refuse) << w.declaration << " " << rc << d.b.err;
      EXPECT_TRUE(onlyLines(d.b.out, "grow " + std::to_string(n))) << w.declaration << " " << d.b.out;
      EXPECT_EQ(d.numel("f"), refuse ? n : 4 * n) << w.declaration << " " << refuse;
    }
  }
}

// The outputs of a handler are stored all or none: a handler of two outputs whose second does not
// fit stores both after growth, computed once from the first attempt's input; with growth
// refused it stores neither.
TEST(FailedWrites, AHandlersOutputsAreStoredAllOrNone) {
  for (const bool refuse : {false, true}) {
    Doc d;
    d.create();
    const int32_t m = d.heap();
    d.open("variables a big\ninit a = one\ninit (a, big) = step(a)\nkeydown \"s\" (a, big) = step(a)\n"
           "functions {@\nfunction a = one\n  a = 1;\nfunction (a, big) = step(a)\n  a = a + 1;\n"
           "  big = zeros(1, " + std::to_string(m) + ");\n  fprintf('step ran, a=%d\\n', a);\n@}\n");
    d.b.refuse = refuse;
    EXPECT_EQ(ZR_MakeSubPlots(&d.ctx, d.id) != 0, refuse) << d.b.err;
    EXPECT_TRUE(onlyLines(d.b.out, "step ran, a=2")) << "[" << d.b.out << "]" << d.b.err;
    EXPECT_EQ(d.real("a"), refuse ? 1 : 2) << refuse;
    EXPECT_EQ(d.numel("big"), refuse ? -1 : m) << refuse;
    d.b.out.clear();
    const double a = d.real("a");
    EXPECT_EQ(ZR_Keydown(&d.ctx, d.id, 's') == ZRRedraw, !refuse) << d.b.err;
    EXPECT_TRUE(onlyLines(d.b.out, "step ran, a=" + std::to_string(static_cast<int>(a) + 1))) << d.b.out;
    EXPECT_EQ(d.real("a"), refuse ? a : a + 1) << refuse;
  }
}

// A public handler's store: where the block grows in place zrcall grows it and stores; where it
// would move, or growth is refused, the call fails and the variable keeps its value, so that the
// command entered again (after the console grew the block) gives the intended result.
TEST(FailedWrites, APublicHandlerKeepsItsVariableWhenItsStoreFails) {
  struct Case {
    const char *what;
    int32_t reserve;
    bool refuse;
    bool stored; // at the first call
  };
  for (const Case &c : {Case{"in place", 256 << 20, false, true}, Case{"moving", 0, false, false},
                        Case{"refused", 256 << 20, true, false}}) {
    Doc d;
    d.create(c.reserve);
    d.open(growingDocument(d.heap() / 4, "publichandler \"grow\""));
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    d.b.refuse = c.refuse;
    const int64_t before = d.numel("f");
    d.b.err.clear();
    const std::string shown = d.b.command(d.withId("zrcall(ID, 'grow')"));
    EXPECT_EQ(d.numel("f"), c.stored ? 4 * before : before) << c.what << shown;
    EXPECT_EQ(shown.find("Variable too large for the Undo buffer") != std::string::npos, !c.stored)
        << c.what << shown;
    if (c.stored || c.refuse) continue;
    // The console grew the block after the failed command: entered again, it works.
    d.b.command(d.withId("zrcall(ID, 'grow')"));
    EXPECT_EQ(d.numel("f"), 4 * before) << c.what;
  }
}

// The host's variable write: where the block grows in place it grows; else the write fails,
// leaving the variable and the value on the stack as they were.
TEST(FailedWrites, TheHostsVariableWriteKeepsTheVariableWhenItFails) {
  for (const int32_t reserve : {256 << 20, 0}) {
    Doc d;
    d.create(reserve);
    const int32_t n = d.heap();
    d.open(growingDocument(4, "publichandler \"grow\""));
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    KRNContext *krn = ZR_GetKRNPtr(d.ctx);
    uint32_t mark = 0;
    KRN_GetContext(krn, &mark);
    double *re = nullptr;
    ASSERT_EQ(KRN_PushMatrix(krn, 1, n, &re, nullptr), 0);
    const int32_t rc = ZR_SetZRVariable(d.ctx, d.id, 0);
    uint32_t top = 0;
    KRN_GetContext(ZR_GetKRNPtr(d.ctx), &top);
    if (reserve > 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(d.numel("f"), n);
      EXPECT_EQ(top, mark);
    } else {
      EXPECT_EQ(rc, ZRErrVarTooLargeForUndo);
      EXPECT_EQ(d.numel("f"), 4);
      EXPECT_EQ(top, mark + 3); // the value is still there
      KRN_RemoveObjects(ZR_GetKRNPtr(d.ctx), 0, 1);
    }
  }
}

const char kCounter[] = "variables n w\ninit (n, w) = zero\nkeydown \"a\" n = addone(n)\n"
                        "keydown \"p\" (n, w) = part(n)\nkeydown \"b\" w = big\nidle n = same(n)\n"
                        "publichandler \"put\" n = put\npublichandler \"same\" n = same(n)\n"
                        "publichandler \"info\" info(n)\n"
                        "functions {@\nfunction (n, w) = zero\n  n = 0; w = 0;\n"
                        "function n = addone(n)\n  n = n + 1;\nfunction n = same(n)\n"
                        "function n = put(x)\n  n = x;\nfunction r = info(n)\n  r = sprintf('n=%d', n);\n";

std::string counter(int32_t part, int32_t big) {
  return std::string(kCounter) + "function (n, w) = part(n)\n  n = n + 1; w = n * ones(1, " + std::to_string(part) +
         ");\nfunction w = big\n  w = zeros(1, " + std::to_string(big) + ");\n@}\n";
}

// After Undo, a write from outside a user action (zrcall, the host's public-handler call, the
// host's variable write) drops the frames Redo would bring back: the written value stays. Undo
// and Redo's own writes and the idle handler's keep them.
TEST(FailedWrites, WritesFromOutsideAnActionDropTheRedoFrames) {
  enum Writer { kZrcall, kHostCall, kHostWrite, kIdle, kNothing };
  for (const Writer w : {kZrcall, kHostCall, kHostWrite, kIdle, kNothing}) {
    Doc d;
    d.create();
    d.open(counter(1, 1));
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'a'), ZRRedraw);
    ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'a'), ZRRedraw);
    ASSERT_EQ(ZR_Undo(&d.ctx, d.id), ZRRedraw);
    ASSERT_EQ(d.real("n"), 1);
    KRNContext *krn = ZR_GetKRNPtr(d.ctx);
    switch (w) {
    case kZrcall:
      EXPECT_EQ(d.b.command(d.withId("zrcall(ID, 'put', 100);")), "");
      break;
    case kHostCall: {
      ASSERT_EQ(KRN_PushReal(krn, 100), 0);
      int32_t outputs = 0;
      int32_t rc = ZR_CallPublicHandler(&d.ctx, d.id, "put", 1, &outputs);
      while (rc == KRNNotFinished) rc = KRN_Execute(ZR_GetKRNPtr(d.ctx), 0);
      EXPECT_EQ(rc, 0) << d.b.err;
      break;
    }
    case kHostWrite:
      ASSERT_EQ(KRN_PushReal(krn, 100), 0);
      EXPECT_EQ(ZR_SetZRVariable(d.ctx, d.id, 0), 0);
      break;
    case kIdle:
      EXPECT_EQ(ZR_Idle(&d.ctx, d.id), 0) << d.b.err;
      break;
    case kNothing:
      break;
    }
    const bool outside = w == kZrcall || w == kHostCall || w == kHostWrite;
    EXPECT_EQ(ZR_CanRedo(d.ctx, d.id), outside ? 0 : 1) << w;
    EXPECT_EQ(ZR_Redo(&d.ctx, d.id), outside ? 0 : ZRRedraw) << w;
    EXPECT_EQ(d.real("n"), outside ? 100 : 2) << w;
    EXPECT_EQ(ZR_CanUndo(d.ctx, d.id), 1) << w;
  }
}

// A public handler called after two of three actions were undone: one that declares an output
// variable drops the frames Redo would bring back, also when it stores the value unchanged; one
// that declares none keeps them, whatever zrcall gives its caller, from the console and from the
// host, and Redo then brings the later values back.
TEST(FailedWrites, OnlyAPublicHandlerThatStoresAValueDropsTheRedoFrames) {
  struct Case {
    const char *what;
    std::string (*call)(Doc &d); // what the caller got
    std::string got;
    bool drops;
    double n; // after the call
  };
  const Case cases[] = {
      {"a new value", [](Doc &d) { return d.b.command(d.withId("zrcall(ID, 'put', 100);")); }, "", true, 100},
      {"the same value", [](Doc &d) { return d.b.command(d.withId("zrcall(ID, 'same');")); }, "", true, 1},
      {"no output", [](Doc &d) { return d.b.command(d.withId("zrcall(ID, 'info');")); }, "", false, 1},
      {"no output, its result shown", [](Doc &d) { return d.b.command(d.withId("disp(zrcall(ID, 'info'))")); },
       "n=1\n", false, 1},
      {"no output, evaluated for the host",
       [](Doc &d) {
         std::string text;
         const auto keep = [](KRNContext *, int32_t, const char *t, int32_t n, void *data) {
           static_cast<std::string *>(data)->assign(t, static_cast<size_t>(n));
           return 0;
         };
         const std::string call = d.withId("zrcall(ID, 'info')");
         EXPECT_EQ(ZR_EvalExpression(&d.ctx, call.data(), -1, keep, &text), 0) << d.b.err;
         return text;
       },
       "n=1\n", false, 1},
      {"no output, the host's call",
       [](Doc &d) {
         int32_t outputs = -1;
         int32_t rc = ZR_CallPublicHandler(&d.ctx, d.id, "info", 0, &outputs);
         while (rc == KRNNotFinished) rc = KRN_Execute(ZR_GetKRNPtr(d.ctx), 0);
         EXPECT_EQ(rc, 0) << d.b.err;
         EXPECT_EQ(outputs, 1);
         KRNContext *krn = ZR_GetKRNPtr(d.ctx);
         uint8_t text[16] = {};
         int32_t n = 0;
         EXPECT_EQ(KRN_GetString(krn, 0, text, sizeof text, &n), 0);
         KRN_RemoveObjects(krn, 0, 1);
         return std::string(reinterpret_cast<char *>(text), static_cast<size_t>(n));
       },
       "n=1", false, 1},
  };
  for (const Case &c : cases) {
    Doc d;
    d.create();
    d.open(counter(1, 1));
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'a'), ZRRedraw);
    ASSERT_EQ(ZR_Undo(&d.ctx, d.id), ZRRedraw);
    ASSERT_EQ(ZR_Undo(&d.ctx, d.id), ZRRedraw);
    ASSERT_EQ(d.real("n"), 1);
    EXPECT_EQ(c.call(d), c.got) << c.what << d.b.err;
    EXPECT_EQ(d.real("n"), c.n) << c.what;
    EXPECT_EQ(ZR_CanRedo(d.ctx, d.id), c.drops ? 0 : 1) << c.what;
    for (const double later : {2.0, 3.0}) {
      EXPECT_EQ(ZR_Redo(&d.ctx, d.id), c.drops ? 0 : ZRRedraw) << c.what;
      EXPECT_EQ(d.real("n"), c.drops ? c.n : later) << c.what;
    }
    EXPECT_EQ(d.undos(), c.drops ? 1 : 3) << c.what;
  }
}

// An action whose result needs more room than the store has: the block grows and the undo
// history stays. With growth refused the oldest frames make the room and the action still
// succeeds.
TEST(FailedWrites, GrowthKeepsTheUndoHistory) {
  for (const bool refuse : {false, true}) {
    Doc d;
    d.create();
    const int32_t part = d.heap() / 5, big = d.heap() / 2;
    d.open(counter(part, big));
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'p'), ZRRedraw) << d.b.err;
    d.b.refuse = refuse;
    ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'b'), ZRRedraw) << refuse << d.b.err;
    EXPECT_EQ(d.numel("w"), big) << refuse;
    EXPECT_EQ(d.undos(), refuse ? 2 : 4) << refuse;
  }
  // Data loaded into the document grows the block likewise.
  Doc d;
  d.create();
  const int32_t big = d.heap();
  d.open(counter(1, 1));
  ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(ZR_Keydown(&d.ctx, d.id, 'a'), ZRRedraw);
  const std::string data = "w = zeros(1, " + std::to_string(big) + ");";
  ASSERT_EQ(ZR_LoadVariables(&d.ctx, d.id, data.data(), static_cast<int32_t>(data.size())), 0) << d.b.err;
  EXPECT_EQ(d.numel("w"), big);
  EXPECT_EQ(d.undos(), 3);
}

// The save stream of a test host: what is written to stream 1030 while a save runs, which can
// drop what was written since buffering was switched on (when discards is set).
struct SaveStream {
  static constexpr int32_t kFd = 1030;
  std::string text;
  size_t heldFrom = 0;
  bool discards = true;
  KRNXFnStruct records[4] = {};

  static SaveStream *of(void *user) { return static_cast<SaveStream *>(user); }
  static int32_t write(KRNContext *, int32_t fd, const uint8_t *data, int32_t len, void *user) {
    if (fd != kFd) return KRNHookPassOn;
    of(user)->text.append(reinterpret_cast<const char *>(data), static_cast<size_t>(len));
    return 0;
  }
  static int32_t buffering(KRNContext *, int32_t fd, int32_t on, void *user) {
    if (fd != kFd) return KRNHookPassOn;
    if (on) of(user)->heldFrom = of(user)->text.size();
    return 0;
  }
  static int32_t control(KRNContext *, int32_t fd, int32_t code, int32_t *, void *user) {
    if (fd != kFd || code != KRNIODiscard || !of(user)->discards) return KRNHookPassOn;
    of(user)->text.resize(of(user)->heldFrom);
    return 0;
  }
  void install(ZRContext *ctx) {
    records[0] = KRNXFnRecord("+write", KRNHookFunction(write), 1, 0, 0, 0, this);
    records[1] = KRNXFnRecord("+iocbuffering", KRNHookFunction(buffering), 0, 0, 0, 0, this);
    records[2] = KRNXFnRecord("+iocontrol", KRNHookFunction(control), 0, 0, 0, 0, this);
    ASSERT_EQ(ZR_SetExtensionFunctions(ctx, records), 0);
  }
};

// A save through an output handler that writes, then fails for memory and succeeds after growth:
// the stream holds the text of the last attempt only. With growth refused nothing is written; a
// stream that cannot drop text fails the save rather than write it twice, and the next save,
// in the grown block, succeeds.
TEST(FailedWrites, ASaveHandlerRunAgainWritesItsTextOnce) {
  struct Case {
    const char *what;
    bool refuse, discards;
  };
  for (const Case &c : {Case{"grows", false, true}, Case{"refused", true, true}, Case{"cannot drop", false, false}}) {
    Doc d;
    ASSERT_EQ(d.b.create(1 << 20), 0);
    SaveStream stream;
    stream.discards = c.discards;
    stream.install(d.ctx);
    const int32_t zeros = 3 * d.ctx->engineSize / 8; // three times the engine's area
    d.open("variables n\ninit n = start\noutput save(n, _fd)\nfunctions {@\nfunction n = start\n  n = 6;\n"
           "function save(n, fd)\n  fprintf(fd, 'first ');\n  x = zeros(1, " + std::to_string(zeros) + ");\n"
           "  fprintf(fd, 'n = %d;', n + 0 * numel(x));\n@}\n");
    ASSERT_EQ(ZR_MakeSubPlots(&d.ctx, d.id), 0) << d.b.err;
    d.b.refuse = c.refuse;
    int32_t rc = ZR_SaveVariables(&d.ctx, d.id, SaveStream::kFd, 0);
    if (!c.refuse && c.discards) {
      EXPECT_EQ(rc, 0) << d.b.err;
      EXPECT_EQ(stream.text, "first n = 6;");
      EXPECT_GE(d.b.growths, 1); // an attempt failed
      continue;
    }
    EXPECT_TRUE(ZRIsMemoryError(rc)) << c.what << " " << rc;
    EXPECT_EQ(stream.text, c.discards ? "" : "first ") << c.what;
    if (c.refuse) continue;
    EXPECT_EQ(d.b.growths, 1) << c.what;
    for (int k = 0; k < 10 && rc != 0; ++k) {
      stream.text.clear();
      rc = ZR_SaveVariables(&d.ctx, d.id, SaveStream::kFd, 0);
    }
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_EQ(stream.text, "first n = 6;") << c.what;
  }
}

} // namespace
