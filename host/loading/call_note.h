// The module and routine a process is calling, written where the process that started it can read
// them after the call hung or the module ended the process: a page of memory both share, handed
// down as the descriptor named by PANELHOST_CALL_NOTE_FD (which the Windows build of the worker
// maps through Wine's server). Without it, nothing is written.
#pragma once

#include <string>

namespace pp {

inline constexpr const char* kCallNoteVariable = "PANELHOST_CALL_NOTE_FD";
inline constexpr size_t kCallNoteBytes = 4096;

// "FILE: routine" while the call runs; empty after it.
void note_call(const std::string& module_path, const std::string& routine);
void clear_call_note();

}  // namespace pp
