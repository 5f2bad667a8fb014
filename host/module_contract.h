// The limits the host sets on what a module may declare. The host refuses a module past any of
// them before it runs the module's code, and `inspect` reports the same module as broken, so the
// two never disagree about a file. (The draw-flag bits and record kinds are in frame/.)
//
// What the host touches, and so what a module must lay out accordingly. The host checks every
// item before the module's first call (the mouse list when MouseListInstall hands it over, and the
// element tree again at ElementListInstall); `inspect` applies the same rules to the file.
//   readable   Linkage; ImportTable; the gauge header; the gauge name up to its NUL, within
//              kMaxGaugeNameBytes; the element list's first entry; every element record of the
//              tree in full (its size by kind); child lists up to their null entry; failure lists
//              up to their ending record; needle tables; the mouse list up to its end entry.
//   writable   ImportTable (the host fills in the services); the gauge header's host-owned words;
//              every element record in full (host-owned fields, variable values, the background's
//              image field); needle tables (the host writes each row's angle).
//   executable module start and stop; the seven gauge routines; every value callback of the
//              tree (needle, slider x and y, icon); every mouse handler of the mouse list.
// PE modules: a section grants read, write and execute as its characteristics say, the headers
// are read-only, and bytes no section covers grant nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pp::contract {

inline constexpr size_t kMaxGaugeNameBytes = 256;     // a gauge name and its terminating NUL
inline constexpr size_t kMaxVariableNameBytes = 256;  // a name passed to InitializeVarByName, and its NUL
inline constexpr int kMaxElements = 256;              // elements in one gauge's tree
inline constexpr int kMaxDepth = 16;                  // levels below the background
inline constexpr int kMaxChildren = 64;               // entries in one child list
inline constexpr uint32_t kMaxTableRows = 64;         // rows of one needle's table (at least 1)
inline constexpr uint32_t kMaxIconStates = 32;        // states of one icon (at least 1)
inline constexpr int kMaxFailureRecords = 32;         // records before a failure list's ending record
inline constexpr int kMaxMouseEntries = 64;           // entries of a mouse list, its ending entries included
inline constexpr uint64_t kMaxModuleBytes = uint64_t{64} << 20;  // size of a module file
inline constexpr uint32_t kMaxImageBytes = 64u << 20;            // size of a module's mapped image

}  // namespace pp::contract
