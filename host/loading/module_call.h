// Every call into module code goes through call_module_routine(): the library entry routine,
// module start and stop, the seven gauge routines, value callbacks and mouse handlers. Module code
// is hostile input, so each call
//   - has a time limit: a routine the host calls directly must return within it (a callback the
//     routine's services run is covered by the routine's limit),
//   - is caught when it faults (segmentation fault, bus error, illegal instruction, breakpoint,
//     division by zero), runaway recursion included: the fault is handled on a stack of its own,
//   - in the 32-bit stand-in, must leave the stack pointer where a stdcall routine leaves it.
// A routine that breaks any of these comes back as an error "ROUTINE: what happened"; the caller
// adds the module's file name and stops the gauge.
//
// Only two kinds of frame lie between a call and the module code it runs: this layer's own thin
// call frame and the thin service wrappers that face the module (panel_services_table.cpp). A
// failure jumps back to the innermost call frame, so no frame of the host's own with live C++
// objects is ever skipped: a service that fails returns a status to its wrapper, which jumps.
#pragma once

#include <cstdint>
#include <string>

#include "frame/gauge_records.h"
#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

inline constexpr double kDefaultTimeLimitSeconds = 5.0;

// The ways the host calls module code, with the arguments each takes.
enum class RoutineShape {
  kNoArguments,    // module start and stop; query, initialize, update, draw, kill
  kOneWord,        // install (the resource handle), generate (the phase)
  kValueCallback,  // double (ModuleVar*)
  kMouseHandler,   // int32_t (PixPoint*, uint32_t flags)
  kEntry,          // int32_t (instance, reason, reserved); Windows lets it leave its arguments
};

struct RoutineCall {
  const void* routine = nullptr;
  RoutineShape shape = RoutineShape::kNoArguments;
  uintptr_t arguments[3] = {0, 0, 0};
};

struct RoutineReturn {
  int32_t integer = 0;  // mouse handler, entry routine
  double value = 0.0;   // value callback
};

// Runs one routine of `module`. Errors read "ROUTINE: did not return within N s",
// "ROUTINE: segmentation fault at RVA 0x1234" and so on, ROUTINE being `routine`.
Result<RoutineReturn> call_module_routine(const LoadedModule& module, const std::string& routine,
                                          const RoutineCall& call, double time_limit_seconds);

// The library entry routine with one notification, under the same limits.
Result<int32_t> call_entry_routine(const LoadedModule& module, EntryReason reason,
                                   double time_limit_seconds = kDefaultTimeLimitSeconds);

// The name of the routine whose code is running (the innermost call), for a service's message;
// empty when no module code runs.
std::string running_module_routine();

// Installs the fault and timer handlers (once per process; the stack they run on once per
// thread). In the 32-bit stand-in it also turns core files off: a module's fault is reported, and
// should the process die regardless, a core of the emulator is no use to anyone.
void prepare_module_calls();

// For the thin service wrappers only. A service runs the host's own code: a time limit that runs
// out meanwhile is held until the service returns (enter/leave bracket it); leave returns false
// when the routine's time ran out, and the wrapper must then escape.
void enter_host_service();
bool leave_host_service();
// Leaves the module code of the innermost routine: its call returns an error with `message`
// ("ROUTINE: fault", or the time limit's message when `message` is empty). The caller must hold
// no object with a destructor: nothing between here and that call is unwound.
void record_routine_failure(const std::string& message);
[[noreturn]] void escape_module_routine();

}  // namespace pp
