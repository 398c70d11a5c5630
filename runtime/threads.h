// Cooperative engine threads: the switch that saves one thread's execution state and loads
// another's, the scheduler that picks the next thread, and the thread list.
//
// Every thread but the main one is a heap block that starts with its `KRNThreadRecord`, followed
// by its chrono data, its data stack and its descriptor stack. Threads are named by the heap
// block index of their record (0 is the main thread, whose record lies in the context); stack
// bases and chrono data are kept as offsets from the context, so nothing here survives as an
// address across a move of the memory block. The context's execution fields (stacks, frame,
// code reference, program counter, error position, random states) always belong to the running
// thread; the record of the running thread is stale until the next switch saves into it.
#pragma once

#include "runtime/context.h"

// A thread-switch hook installed by the host: called at the machine's check point with the
// context's switch word; a nonzero answer asks for a switch.
typedef int32_t (*KRNThreadSwitchHookFn)(int32_t switchWord);

// The record of thread index (0: the main thread's record in the context). Valid until the
// memory block moves.
KRNThreadRecord *KRNThreadRecordAt(KRNContext *ctx, int32_t index);
// The running thread's record, or null when the main thread runs.
KRNThreadRecord *KRNCurrentThread(KRNContext *ctx);
// The running thread's time-source data: the host's for the main thread, the thread's own slot
// in its block otherwise.
void *KRNRunningChronoData(KRNContext *ctx);
// True when engine threads exist besides the main thread.
inline bool KRNHasEngineThreads(const KRNContext *ctx) { return ctx->threadListHead != 0; }

// Makes thread target (a heap block index, 0 = main) the running one; -1 lets the scheduler
// choose among the threads that have code. Nothing happens when target already runs or names no
// allocated block.
void KRNSwitchThread(KRNContext *ctx, int32_t target);
// Unlinks thread index and frees its block; when it runs, the main thread runs first. Index 0
// (the main thread) and indices that name no listed thread do nothing.
void KRNRemoveThread(KRNContext *ctx, int32_t index);
// Id 0 is the main thread (index 0, result 1); otherwise the listed thread with that id gives
// its block index and 1, or index 0 and 0 when none has it. index may be null.
int32_t KRNThreadById(KRNContext *ctx, int32_t id, int32_t *index);
// Resets the running thread's execution state in the context: empty stacks (bases and
// capacities kept), no frame, random states {0, 1}, no code, error code 0, function -1, line 0.
void KRNInitCurrentThread(KRNContext *ctx);

// Allocates the block of a new thread with stackSize bytes of stacks (raised to 1024) and lays
// it out: record, chrono data (the context's chrono-data size rounded up to whole units), data
// stack, descriptor stack. The record holds the stack bases and capacities, the chrono offset
// and the given scheduling increment, with no code, wake time -1 and id 0; the thread is not
// linked. Returns 0 with *index, or 5 when the heap is full.
int32_t KRNAllocThreadBlock(KRNContext *ctx, int32_t stackSize, int32_t increment, int32_t *index);
// Links thread index at the head of the list and gives it the next id.
void KRNLinkThread(KRNContext *ctx, int32_t index);
