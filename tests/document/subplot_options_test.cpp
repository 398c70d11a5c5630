// The subplot options for the host's menus and the key shortcuts that use them: the target
// subplots (the only one of a 1 × 1 grid, else the selected ones), the common value and the mixed
// bits of the queries, and the changes that open an undo frame and remake the plots.
#include "gesture_fixture.h"

namespace {

// A document with one variable, init and idle handlers, and two figures: "A" draws a 2D plot
// through draw and "C" a 3D plot through draw3, which CameraProperties needs.
const char *const kDocument = R"(variables t
init t = start
idle t = tick(t)
functions {@
function t = start
  t = 0;
function t = tick(t)
  t = t + 1;
function draw
  plot(1:10, 1:10);
function draw3
  plot3([0 1], [0 1], [0 1]);
@}
figure "A"
draw draw
figure "C"
draw draw3
)";

struct OptionsTest : GestureTest {
  void SetUp() override {
    GestureTest::SetUp();
    open(kDocument);
  }
  // A 1 × 2 grid showing figure A twice.
  void twoPlots() {
    // The grid is set first; ZR_SetSubPlotArray and ZR_MakeSubPlots take &ctx, so they may replace
    // the context that later calls read.
    ASSERT_EQ(ZR_SetSubPlotArray(&ctx, id, 1, 2), 0);
    int32_t at = -1;
    const char *text = nullptr;
    int32_t length = 0;
    // Walks the 'f' entries from at = -1, skipping those with no text, and stops on the first
    // entry that has text; at then holds that entry's offset, figure A in kDocument.
    while (ZR_GetNextEntry(ctx, id, 'f', &at, &text, &length, nullptr, nullptr) == 0 && text == nullptr) {
    }
    // Shows that figure in row 0, column 1 with the last argument 1, and then ZR_MakeSubPlots
    // remakes the plots.
    ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 1, at, 1), 0);
    ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0);
  }
};

TEST_F(OptionsTest, ScaleKindsCommonAndMixed) {
  twoPlots();
  // Bits 0 and 1 select both subplots of the 1 × 2 grid.
  in()->selection = 3;
  // Only subplot 0 gets XLog, so the bit differs between the targets: kind reports it clear and
  // mixed reports it set, and the call returns 1.
  scale(0)->kind |= ZRKindXLog;
  uint32_t kind = 0, allowed = 0, mixed = 0;
  EXPECT_EQ(ZR_GetScaleOptions(ctx, id, &kind, &allowed, &mixed), 1);
  EXPECT_EQ(kind & ZRKindXLog, 0u);
  EXPECT_EQ(mixed, uint32_t{ZRKindXLog});
  // allowed is the union of both targets' applicable options.
  EXPECT_EQ(allowed, scale(0)->applicableOptions | scale(1)->applicableOptions);
  // A 2 × 1 grid with nothing selected has no target: zeros.
  in()->selection = 0;
  // Preset to 99 so that the zero check shows every output was overwritten.
  kind = allowed = mixed = 99;
  ZR_GetScaleOptions(ctx, id, &kind, &allowed, &mixed);
  EXPECT_EQ(kind | allowed | mixed, 0u);
  // An unknown instance writes nothing.
  EXPECT_EQ(ZR_GetScaleOptions(ctx, id + 9, &kind, nullptr, nullptr), 0);
  EXPECT_EQ(kind, 0u);
}

TEST_F(OptionsTest, BothXModesAskedForSwitchBetweenThem) {
  // All low eight bits are allowed, so only the mask and value arguments decide what changes.
  scale()->applicableOptions |= 0xFF;
  scale()->kind = ZRKindXLog;
  // Mask and value 9 ask for both x modes at once: from XLog the call switches to XdB, and from
  // neither it picks XLog.
  ASSERT_EQ(ZR_SetScaleOptions(&ctx, id, 9, 9), 0);
  EXPECT_EQ(scale()->kind & 9u, uint32_t{ZRKindXdB});
  scale()->kind = 0;
  ASSERT_EQ(ZR_SetScaleOptions(&ctx, id, 9, 9), 0);
  EXPECT_EQ(scale()->kind & 9u, uint32_t{ZRKindXLog});
  // Bits outside the allowed ones never change.
  scale()->applicableOptions = ZRKindXLog;
  ASSERT_EQ(ZR_SetScaleOptions(&ctx, id, 0xFF, ZRKindYLog | ZRKindEqual), 0);
  EXPECT_EQ(scale()->kind & (ZRKindYLog | ZRKindEqual), 0u);
  // Each change is one undo step.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(scale()->kind & 9u, uint32_t{ZRKindXLog});
}

TEST_F(OptionsTest, LockingTogglesAndNeedsATarget) {
  // The single subplot is a target, so locking is enabled, and each ZR_LockedScale call toggles
  // it.
  EXPECT_EQ(ZR_IsLockedScaleEnabled(ctx, id), 1);
  EXPECT_EQ(ZR_AreScalesLocked(ctx, id, nullptr), 0);
  ASSERT_EQ(ZR_LockedScale(&ctx, id), 0);
  EXPECT_EQ(ZR_AreScalesLocked(ctx, id, nullptr), 1);
  EXPECT_EQ(ZRGetLockedState(scale()), 1);
  ASSERT_EQ(ZR_LockedScale(&ctx, id), 0);
  EXPECT_EQ(ZR_AreScalesLocked(ctx, id, nullptr), 0);
  // Unlocking leaves the camera's auto-zoom flag set.
  EXPECT_TRUE(scale()->camera.autoFlags & ZRCamAutoZoom);
  // Two subplots, one locked: mixed; nothing selected: nothing done.
  twoPlots();
  // Only subplot 0 is locked, so with both selected the query returns 0 and sets mixed.
  ZRLockScale(scale(0));
  in()->selection = 3;
  uint8_t mixed = 0;
  EXPECT_EQ(ZR_AreScalesLocked(ctx, id, &mixed), 0);
  EXPECT_EQ(mixed, 1);
  in()->selection = 0;
  // With no selection the toggle still returns 0 but adds no undo step, and the enable query
  // reports 0.
  const int32_t undoable = ZR_CanUndo(ctx, id);
  ASSERT_EQ(ZR_LockedScale(&ctx, id), 0);
  EXPECT_EQ(ZR_CanUndo(ctx, id), undoable);
  EXPECT_EQ(ZR_IsLockedScaleEnabled(ctx, id), 0);
}

TEST_F(OptionsTest, GridOptionsAndTheirShortcuts) {
  uint32_t options = 0, enabled = 0, mixed = 0;
  // mixed is 0 and options are the single scale's grid options.
  ZR_GetGridOptions(ctx, id, &options, &enabled, &mixed);
  EXPECT_EQ(mixed, 0u);
  EXPECT_EQ(options, scale()->gridOptions);
  // g: between the grid (0x2000) and no grid (0x1000); G: the full grid (0x4000).
  ZR_SetGridOptions(ctx, id, ZRGridChoices, ZRGridNoControlGrid);
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'g'), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, uint32_t{ZRGridControlGrid});
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'g'), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, uint32_t{ZRGridNoControlGrid});
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'G'), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, uint32_t{ZRGridFullGrid});
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'G'), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, uint32_t{ZRGridNoControlGrid});
  // Each is an undo step that brings the options back.
  ASSERT_EQ(ZR_Undo(&ctx, id), ZRRedraw);
  EXPECT_EQ(scale()->gridOptions & ZRGridChoices, uint32_t{ZRGridFullGrid});
}

TEST_F(OptionsTest, ScaleShortcuts) {
  // Allows the modes that the l, L and d keys set.
  scale()->applicableOptions |= ZRKindXLog | ZRKindYLog | ZRKindYdB;
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'l'), ZRRedraw);
  EXPECT_TRUE(scale()->kind & ZRKindXLog);
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'L'), ZRRedraw);
  EXPECT_TRUE(scale()->kind & ZRKindYLog);
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'l'), ZRRedraw);
  EXPECT_FALSE(scale()->kind & ZRKindXLog);
  // 'd' sets YdB and clears YLog, so the two y modes are never on together.
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'd'), ZRRedraw);
  EXPECT_TRUE(scale()->kind & ZRKindYdB);
  EXPECT_FALSE(scale()->kind & ZRKindYLog);
  // 'o' locks the scale, like ZR_LockedScale.
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'o'), ZRRedraw);
  EXPECT_EQ(ZRGetLockedState(scale()), 1);
  // 1 to 5 choose the interaction mode.
  for (int32_t k = 5; k >= 1; --k) {
    // Digit keys return 0 rather than ZRRedraw and set the action that ZR_GetAction reads.
    EXPECT_EQ(ZR_Keydown(&ctx, id, '0' + k), 0);
    EXPECT_EQ(ZR_GetAction(ctx), k);
  }
  // 'q' has no binding and returns ZRNoMoreElements.
  EXPECT_EQ(ZR_Keydown(&ctx, id, 'q'), ZRNoMoreElements);
}

TEST_F(OptionsTest, CameraProperties) {
  // The query returns 0 before the subplot shows a 3D figure and 1 after.
  uint8_t flags[8] = {};
  EXPECT_EQ(ZR_GetCamProperties(ctx, id, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &flags[5],
                                &flags[6], &flags[7]),
            0);
  int32_t at = -1;
  const char *text = nullptr;
  int32_t length = 0;
  // Counts the 'f' entries that have text and stops on the second, figure C, which uses plot3.
  for (int n = 0; n < 2;)
    if (ZR_GetNextEntry(ctx, id, 'f', &at, &text, &length, nullptr, nullptr) == 0 && text != nullptr) ++n;
  // Shows figure C with the last argument 1, and after the remake the scale is in 3D mode.
  ASSERT_EQ(ZRSetSubPlot(ctx, id, 0, 0, at, 1), 0);
  ASSERT_EQ(ZR_MakeSubPlots(&ctx, id), 0);
  ASSERT_TRUE(ZRIs3dMode(scale()));
  ASSERT_EQ(ZR_SetCamAutoTarget(&ctx, id, 0), 0);
  ASSERT_EQ(ZR_SetCamPerspective(&ctx, id, 0), 0);
  // flags[0] and flags[6] follow the two setters above; the null outputs are skipped.
  EXPECT_EQ(ZR_GetCamProperties(ctx, id, &flags[0], &flags[1], nullptr, nullptr, nullptr, nullptr, &flags[6],
                                &flags[7]),
            1);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[6], 0);
  EXPECT_EQ(flags[7], 0);
  ASSERT_EQ(ZR_SetCamPerspective(&ctx, id, 1), 0);
  // Null outputs let a single flag be read alone.
  ZR_GetCamProperties(ctx, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &flags[6], nullptr);
  EXPECT_EQ(flags[6], 1);
  ASSERT_EQ(ZR_SetCamAutoView(&ctx, id, 0), 0);
  ASSERT_EQ(ZR_SetCamAutoUpVector(&ctx, id, 0), 0);
  // Turning off auto view and auto up clears those flags in the scale's camera.
  EXPECT_EQ(scale()->camera.autoFlags & (ZRCamAutoView | ZRCamAutoUp), 0u);
}

TEST_F(OptionsTest, IdleState) {
  EXPECT_EQ(ZR_IsIdleEnabled(ctx, id), 1);
  ZR_SetIdleState(ctx, id, 0);
  EXPECT_EQ(ZR_IsIdleEnabled(ctx, id), 0);
  // Turning idle on from off sets idleState to 2 and resets the rate mode to 0.
  in()->idleRateMode = 2;
  ZR_SetIdleState(ctx, id, 1);
  EXPECT_EQ(in()->idleState, 2);
  EXPECT_EQ(in()->idleRateMode, 0);
  in()->idleRateMode = 1;
  ZR_SetIdleState(ctx, id, 1); // already on: its rate mode stays
  EXPECT_EQ(in()->idleRateMode, 1);
  // An unknown instance is ignored by the setter and reports 0, as does id 0.
  ZR_SetIdleState(ctx, id + 9, 1);
  EXPECT_EQ(ZR_IsIdleEnabled(ctx, id + 9), 0);
  EXPECT_EQ(ZR_IsIdleEnabled(ctx, 0), 0);
}

} // namespace
