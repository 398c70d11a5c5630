// The variable store `ZRVariableMgr` with undo frames: one group of variables per instance, up
// to 16 frames of value slots per group, values kept as copies of engine values
// (KRNSerializedObject) in a reference-counted heap of 8-byte units, shared between frames while
// they do not change.
// Internal to document/: every folder of the engine includes it (mouse/ through gestures.h).
#pragma once

#include <cstdint>

// The store's header at the start of its area; the group region follows it, the heap ends the
// area.
struct ZRVariableMgr {
  uint32_t size;          // area size in bytes
  uint32_t maxFrames;     // 16
  uint32_t groupCapacity; // words of the group region: (size - 36) / 32
  uint32_t groupCount;
  uint32_t heapSize;      // 8-byte units
  uint32_t heapStart;     // in 8-byte units from the start of the area
  uint8_t packed;         // 1: the heap has no reusable gaps
  uint8_t unused[11];
};
static_assert(sizeof(ZRVariableMgr) == 36, "the group region starts 36 bytes into the area");

constexpr int32_t ZRVMaxFrames = 16;

// Slot values other than a block index.
enum ZRVSlot : int32_t {
  ZRVEmpty = -1,     // defined, with a value of size 0
  ZRVUndefined = -2,
  ZRVMarked = -3,    // undefined and marked for recomputation by its make handler
};

enum ZRVVariableFlags : int32_t { ZRVNonDumpable = 1 };

// Every function takes the store and, except the first two, a group id (the instance id).
// "back" selects the frame current - back. Unknown groups and frames before frame 0 give 10043,
// unknown variables 10010; queries answer 0 instead. Groups whose frames do not exist yet (see
// ZRV_ClearVariables) refuse every frame operation with 10043.
int32_t ZRV_InitVariableMgr(ZRVariableMgr **store, void *area, int32_t size);
int32_t ZRV_ExpandVariableMgr(ZRVariableMgr *store, int32_t newSize);
// Moves the store from its area to a larger one at least as high (newArea >= the store), as the
// whole area moved and then expanded would be, reading and writing only what is in use: the
// header, the groups and the heap's blocks up to its last used one. 0, or ExpandVariableMgr's
// error with nothing moved.
int32_t ZRV_MoveVariableMgr(ZRVariableMgr *store, void *newArea, int32_t newSize);
int32_t ZRV_CreateNewGroup(ZRVariableMgr *store, int32_t id);
int32_t ZRV_DeleteGroup(ZRVariableMgr *store, int32_t id);
int32_t ZRV_ChangeGroupId(ZRVariableMgr *store, int32_t oldId, int32_t newId);
// Appends a variable to a group whose frames do not exist yet.
int32_t ZRV_AddVariable(ZRVariableMgr *store, int32_t id, int32_t nameId, uint8_t nonDumpable);
// Creates the group's frames, or empties them: one frame, every slot undefined.
int32_t ZRV_ClearVariables(ZRVariableMgr *store, int32_t id);
int32_t ZRV_IsVariable(ZRVariableMgr *store, int32_t id, int32_t nameId);
int32_t ZRV_GetVarIndexFromId(ZRVariableMgr *store, int32_t id, int32_t nameId, int32_t *index);
int32_t ZRV_GetVarIdFromIndex(ZRVariableMgr *store, int32_t id, int32_t index, uint8_t skipNonDumpable,
                              int32_t *nameId);
// Size in units and address of the stored value; size 0 and null when the slot holds none.
int32_t ZRV_GetVariable(ZRVariableMgr *store, int32_t id, int32_t back, int32_t nameId, int32_t *size,
                        void **data);
// How a write may make room and what it does to the frames.
enum ZRVWriteMode : int32_t {
  // When the heap is full, forget the oldest frames while one older than the target stays, then
  // drop the frames after the target. Without it a full heap fails at once (10009), so that the
  // caller may grow the block first and keep the undo history.
  ZRVForgetFrames = 1,
  // A write from outside a user action: when it stores at least one value, the frames after the
  // target go, as they go when an action opens a frame (Redo would bring back what the write
  // replaced); a write of no value keeps them.
  ZRVDropRedo = 2,
};
// The values of one write: value k is for variable *nameId with *size units (not asked when size
// is null); false leaves value k out. Asked again as often as the store needs.
typedef bool (*ZRVValueFn)(void *user, int32_t k, int32_t *nameId, int32_t *size);
// Hands out where value k is copied (not called for values of size 0 or left out).
typedef void (*ZRVPlaceFn)(void *user, int32_t k, void *data);
// Writes count values into frame current - selector (frame 0 for a negative selector), all or
// none: on failure every variable keeps its value and nothing is handed out. Of two values for
// one variable the later is stored. An old value that no other frame shares and whose block is
// at least as large as the new value is replaced in place, once every new value has its room;
// the other old values stay until the new ones have their room; when they cannot, the room of an
// old value that no other frame shares is used for the new ones, but only once every new value
// is sure to fit. 10010 for an unknown variable, 10009 when the values do not fit (after
// forgetting frames with ZRVForgetFrames).
int32_t ZRV_SetVariables(ZRVariableMgr *store, int32_t id, int32_t selector, int32_t count, ZRVValueFn values,
                         ZRVPlaceFn place, void *user, int32_t mode);
// Makes room for a value of size units in frame current - selector (frame 0 for a negative
// selector) and hands out where the caller copies it (null for size 0): ZRV_SetVariables with one
// value, so that a write that fails leaves the variable's value as it was.
int32_t ZRV_SetVariable(ZRVariableMgr *store, int32_t id, int32_t selector, int32_t nameId, int32_t size,
                        void **data, int32_t mode = ZRVForgetFrames);
int32_t ZRV_UndefineVariable(ZRVariableMgr *store, int32_t id, int32_t back, int32_t nameId,
                             uint8_t mark);
int32_t ZRV_IsVariableDefined(ZRVariableMgr *store, int32_t id, int32_t back, int32_t nameId);
int32_t ZRV_IsVariableMarked(ZRVariableMgr *store, int32_t id, int32_t back, int32_t nameId);
int32_t ZRV_RemoveMarks(ZRVariableMgr *store, int32_t id, int32_t back);
int32_t ZRV_CreateNewFrame(ZRVariableMgr *store, int32_t id);
int32_t ZRV_PopFrame(ZRVariableMgr *store, int32_t id);
// Drops the newest frame when it is the current one and holds the same values as the frame
// before it (an action that changed nothing leaves no undo step); 1 when dropped, else 0.
int32_t ZRV_DropUnchangedFrame(ZRVariableMgr *store, int32_t id);
int32_t ZRV_Undo(ZRVariableMgr *store, int32_t id);
int32_t ZRV_Redo(ZRVariableMgr *store, int32_t id);
int32_t ZRV_CanUndo(ZRVariableMgr *store, int32_t id);
int32_t ZRV_CanRedo(ZRVariableMgr *store, int32_t id);
void ZRV_Pack(ZRVariableMgr *store);

// Number of variables of a group, standard ones included (0 for an unknown group), and their
// {name id, flags} pairs in order (null for an unknown group; valid until the store changes).
int32_t ZRV_GetVariableCount(ZRVariableMgr *store, int32_t id);
const int32_t *ZRV_GetVariablePairs(ZRVariableMgr *store, int32_t id);
// Frames in use and the current frame of a group (0 and 0 for an unknown or frameless group).
void ZRV_GetFrameState(ZRVariableMgr *store, int32_t id, int32_t *framesInUse, int32_t *current);
