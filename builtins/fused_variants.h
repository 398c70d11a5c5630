// The kernels whose sums are fused multiply-adds (std::fma) are built twice: once for processors
// with the fused multiply-add instruction, where std::fma is that one instruction and the loops
// vectorise, and once for the baseline x86-64 target, where std::fma is the C library's call.
// Fusion is exact, so both variants compute the same bits as long as no sum is reordered; every
// kernel built this way keeps its sums in the order its definition gives.
//
// A kernel body is an ordinary function F; callers go through fused::call<F>(args...), which
// runs F inlined into a function compiled for the instruction when the processor has it (checked
// once, on the first call) and into a baseline function otherwise. forceLibraryCalls lets a test
// run the baseline variant on a processor with the instruction, to compare the two bit for bit.
// The choice is process-wide and read-only in normal use; it is no state of any engine.
//
// The sources holding such kernels are compiled optimised in every build (builtins/CMakeLists.txt),
// so that the test build runs the same machine code as the release build: without optimisation
// neither variant would inline its body or use the instruction.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZR_FUSED_VARIANTS 1
#else
#define ZR_FUSED_VARIANTS 0
#endif

namespace fused {

// True when the processor fuses in one instruction and no test has forced the library call.
bool useInstructions();
// Test hook: with true, every kernel of this kind runs its baseline variant (std::fma through
// the library) until it is called again with false.
void forceLibraryCalls(bool on);

#if ZR_FUSED_VARIANTS
template <auto Kernel, typename... Args>
__attribute__((target("fma"), flatten)) auto withInstructions(Args... args) {
  return Kernel(args...);
}
template <auto Kernel, typename... Args> __attribute__((flatten)) auto withLibrary(Args... args) {
  return Kernel(args...);
}
template <auto Kernel, typename... Args> inline auto call(Args... args) {
  if (useInstructions()) return withInstructions<Kernel>(args...);
  return withLibrary<Kernel>(args...);
}
#else
template <auto Kernel, typename... Args> inline auto call(Args... args) { return Kernel(args...); }
#endif

} // namespace fused
