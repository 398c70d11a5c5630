// The shell's version texts, shown in the command window's banner and in the about box.
#pragma once

inline constexpr char kEngineVersion[] = "KRN 5.1";
inline constexpr char kApplicationVersion[] = "ZR " ZR_SHELL_VERSION;
inline constexpr char kCopyright[] = "ZR, an interactive numeric computing environment";
