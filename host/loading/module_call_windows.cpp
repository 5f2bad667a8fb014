// Calls into module code in the Windows build of the window worker, run under Wine (or Windows):
// the same contract as module_call.cpp gives the Linux builds, with the means Windows has.
//   - Faults are Windows exceptions. A vectored handler, which runs before any frame-based handler
//     a module installed, takes those raised in module code and resumes the thread at a landing
//     that jumps back to the call, on the stack the call began with (so a stack overflow, whose
//     own stack is spent, lands too).
//   - The time limit is kept by a watchdog thread, which suspends a thread whose call ran out and
//     resumes it at the same landing; a limit that runs out in a service of the host's is held
//     until the service returns, as on Linux.
//   - Routines are called through a thunk that checks the stack pointer a stdcall routine leaves,
//     with the x87 control word Windows starts threads with.
#include "host/loading/module_call.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/base/message.h"
#include "host/loading/call_note.h"
#include "host/loading/x87_control.h"

static_assert(sizeof(void*) == 4, "the Windows build of the worker runs 32-bit module code: build it for i386 only");

namespace pp {

// What the assembly thunk below works with (the same layout as the Linux thunk's, where a double
// is aligned to 4 bytes as it is not on Windows).
#pragma pack(push, 4)
struct ThunkState {
  const void* routine;      // 0
  uint32_t arguments[3];    // 4
  uint32_t count;           // 16
  uint32_t returns_double;  // 20
  uint32_t saved_esp;       // 24: before the arguments were pushed
  uint32_t returned_esp;    // 28: after the routine returned
  uint32_t eax;             // 32
  double st0;               // 36
};
#pragma pack(pop)
static_assert(offsetof(ThunkState, st0) == 36);

extern "C" {
// Module code is called from the worker's one thread, so the state of the innermost call is a
// plain global the thunk reads back after the routine returns.
ThunkState* volatile pp_module_thunk_state = nullptr;
void pp_module_thunk(ThunkState* state);
}

asm(R"(
  .text
  .globl _pp_module_thunk
_pp_module_thunk:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 20(%esp), %eax
  movl %esp, 24(%eax)
  movl 16(%eax), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl 4(%eax,%ecx,4)
  jmp 1b
2:
  call *0(%eax)
  movl _pp_module_thunk_state, %ecx
  movl %esp, 28(%ecx)
  movl %eax, 32(%ecx)
  cmpl $0, 20(%ecx)
  je 3f
  fstpl 36(%ecx)
3:
  movl 24(%ecx), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

enum class Outcome { kReturned, kTimedOut, kFault, kEscaped };

struct CallFrame {
  void* jump[5];  // __builtin_setjmp's buffer
  CallFrame* outer = nullptr;
  const std::string* routine = nullptr;
  const RoutineCall* call = nullptr;
  RoutineReturn result;
  volatile bool serving = false;
  volatile Outcome outcome = Outcome::kReturned;
  volatile DWORD exception = 0;
  volatile uintptr_t fault_address = 0;
  uint32_t exception_chain = 0;  // fs:0 as the call began
  std::string escape_message;
  ThunkState thunk{};
};

CallFrame* volatile g_innermost = nullptr;
// The thread that calls into modules (the worker's one), while a call is in progress.
volatile DWORD g_calling_thread = 0;
int g_depth = 0;
constexpr int kMaxNesting = 8;
volatile LONG g_time_ran_out = 0;
double g_running_limit = 0;

uint32_t exception_chain() {
  uint32_t head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void restore_exception_chain(uint32_t head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Where a thread stopped in module code resumes: back to its innermost call, past the module's
// frames, with the exception chain as it was when the call began.
extern "C" __attribute__((noreturn, used)) void pp_module_landing() {
  CallFrame* frame = g_innermost;
  restore_exception_chain(frame->exception_chain);
  __builtin_longjmp(frame->jump, 1);
}

// The stack the landing runs on: just below the one the call began with, which the module's own
// frames lay under.
DWORD landing_stack(const CallFrame& frame) { return (frame.thunk.saved_esp - 256) & ~DWORD{15}; }

void land(CONTEXT& context, const CallFrame& frame) {
  context.Esp = landing_stack(frame);
  context.Eip = reinterpret_cast<DWORD>(&pp_module_landing);
}

// What Wine raises in a thread that got SIGABRT (a module's abort()): an assertion failure.
constexpr DWORD kWineAssertion = 0x80000101;

bool is_fault(DWORD code) {
  switch (code) {
    case kWineAssertion:
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  CallFrame* frame = g_innermost;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // Not module code (the host's own fault, which the host must not hide), or an exception the
  // module raises for its own handlers (a C++ throw, say): whoever handles it handles it.
  // Another thread's fault is not the module's (an abort the module sent its own process that Wine
  // raises in another thread is Wine's to handle: the worker ends, and the driver names it).
  if (frame == nullptr || frame->serving || !is_fault(code) || GetCurrentThreadId() != g_calling_thread)
    return EXCEPTION_CONTINUE_SEARCH;
  frame->outcome = Outcome::kFault;
  frame->exception = code;
  frame->fault_address = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  land(*info->ContextRecord, *frame);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The watchdog: one thread timing the calls of the thread that calls modules. A call only marks
// itself armed: waking a thread is a round trip through Wine's server, far dearer than most module
// calls, so the watchdog looks every few milliseconds while calls come, and is woken only by the
// first call after it has gone to sleep for want of any.
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog* const watchdog = new Watchdog;  // never destroyed: its thread outlives exit's destructors
    return *watchdog;
  }

  void arm(double seconds) {
    if (!(seconds > 0)) return;
    const double ms = seconds * 1000.0 + 0.5;
    limit_ms_ = ms >= 4.0e9 ? 4'000'000'000u : static_cast<DWORD>(ms);
    InterlockedIncrement(&generation_);
    InterlockedExchange(&armed_, generation_);
    // Either this sees the watchdog asleep and wakes it, or the watchdog, after saying it sleeps,
    // sees this call armed (both exchanges are full barriers).
    if (InterlockedExchange(&sleeping_, 0) != 0) SetEvent(wake_);
  }
  void disarm() { InterlockedExchange(&armed_, 0); }

 private:
  static constexpr DWORD kLookMs = 5;         // between two looks while calls come
  static constexpr ULONGLONG kIdleMs = 1000;  // with no call for this long, it sleeps

  Watchdog() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &caller_, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 64 * 1024, &Watchdog::run, this, 0, nullptr);
    if (thread == nullptr || wake_ == nullptr || caller_ == nullptr) std::abort();
    CloseHandle(thread);
  }

  static DWORD WINAPI run(void* self) {
    static_cast<Watchdog*>(self)->loop();
    return 0;
  }

  [[noreturn]] void loop() {
    LONG watched = 0, seen = generation_;
    ULONGLONG since = 0, last_call = GetTickCount64();
    for (;;) {
      if (armed_ == 0 && generation_ == seen && GetTickCount64() - last_call >= kIdleMs) {
        InterlockedExchange(&sleeping_, 1);
        if (armed_ == 0) WaitForSingleObject(wake_, INFINITE);
        InterlockedExchange(&sleeping_, 0);
      } else {
        Sleep(kLookMs);
      }
      const ULONGLONG now = GetTickCount64();
      if (generation_ != seen) {
        seen = generation_;
        last_call = now;
      }
      const LONG now_armed = armed_;
      if (now_armed == 0) continue;
      if (now_armed != watched) {
        watched = now_armed;
        since = now;
        continue;
      }
      if (now - since < limit_ms_ || stopped_ == now_armed) continue;
      stop(now_armed);
    }
  }

  // Suspends the calling thread and, when it is still in the call that ran out, makes it land.
  void stop(LONG generation) {
    if (SuspendThread(caller_) == static_cast<DWORD>(-1)) return;
    CallFrame* frame = g_innermost;
    if (armed_ == generation && frame != nullptr) {
      stopped_ = generation;
      if (frame->serving) {
        InterlockedExchange(&g_time_ran_out, 1);  // the service's wrapper leaves when it returns
      } else {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(caller_, &context)) {
          frame->outcome = Outcome::kTimedOut;
          land(context, *frame);
          SetThreadContext(caller_, &context);
        }
      }
    }
    ResumeThread(caller_);
  }

  HANDLE caller_ = nullptr;
  HANDLE wake_ = nullptr;
  volatile LONG generation_ = 0;
  volatile LONG armed_ = 0;
  volatile LONG stopped_ = 0;
  volatile LONG sleeping_ = 0;  // the watchdog waits for a call to wake it
  volatile DWORD limit_ms_ = 0;
};

void reset_processor_state() {
  asm volatile("cld" ::: "memory");
  asm volatile("fninit" ::: "memory");
}

std::string exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_SINGLE_STEP: return "single step";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case kWineAssertion: return "abort (SIGABRT)";
    default: return "exception " + concat(Hex{code});
  }
}

std::string describe_fault(const LoadedModule& module, const CallFrame& frame) {
  const DWORD code = frame.exception;
  std::string text = (code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW && code != EXCEPTION_INT_DIVIDE_BY_ZERO
                          ? "floating-point exception"
                          : exception_name(code)) +
                     " at ";
  if (auto rva = module.image_offset(reinterpret_cast<const void*>(frame.fault_address)))
    return text + "RVA " + concat(Hex{*rva});
  return text + concat(Hex{frame.fault_address}) + " (outside the module)";
}

__attribute__((noinline)) void invoke(CallFrame& frame) {
  const RoutineCall& c = *frame.call;
  ThunkState& t = frame.thunk;
  t.routine = c.routine;
  switch (c.shape) {
    case RoutineShape::kNoArguments: t.count = 0; break;
    case RoutineShape::kOneWord: t.count = 1; break;
    case RoutineShape::kValueCallback: t.count = 1; break;
    case RoutineShape::kMouseHandler: t.count = 2; break;
    case RoutineShape::kEntry: t.count = 3; break;
  }
  for (uint32_t i = 0; i < t.count; ++i) t.arguments[i] = static_cast<uint32_t>(c.arguments[i]);
  t.returns_double = c.shape == RoutineShape::kValueCallback;
  // Where the landing's stack lies until the thunk records the real one.
  asm volatile("movl %%esp, %0" : "=m"(t.saved_esp));
  pp_module_thunk_state = &t;
  pp_module_thunk(&t);
  frame.result.integer = static_cast<int32_t>(t.eax);
  frame.result.value = t.st0;
}

// The part of a call that the landing jumps back into; a function of its own, so that the jump
// buffer's frame is this one and nothing with a destructor lives in it.
__attribute__((noinline)) void guarded_call(CallFrame& frame, bool top, double time_limit_seconds) {
  if (__builtin_setjmp(frame.jump) == 0) {
    frame.exception_chain = exception_chain();
    g_innermost = &frame;
    if (top) Watchdog::instance().arm(time_limit_seconds);
    if (g_time_ran_out) {
      frame.outcome = Outcome::kEscaped;
      frame.escape_message = *frame.outer->routine + ": did not return within " + number_text(g_running_limit) + " s";
    } else {
      invoke(frame);
    }
  } else {
    reset_processor_state();
  }
  if (top) Watchdog::instance().disarm();
}

}  // namespace

void prepare_module_calls() {
  static const bool installed = [] {
    AddVectoredExceptionHandler(1, on_exception);
    // No dialog box for a fault nobody handles: the worker ends, and the driver says so.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    Watchdog::instance();
    return true;
  }();
  (void)installed;
}

Result<RoutineReturn> call_module_routine(const LoadedModule& module, const std::string& routine,
                                          const RoutineCall& call, double time_limit_seconds) {
  prepare_module_calls();
  if (g_depth >= kMaxNesting)
    return Error{routine + ": called while " + std::to_string(kMaxNesting) + " calls into the module were in progress"};
  CallFrame frame;
  frame.outer = g_innermost;
  frame.routine = &routine;
  frame.call = &call;
  const bool top = frame.outer == nullptr;
  X87ControlScope fpu;
  ++g_depth;
  if (top) {
    g_time_ran_out = 0;
    g_running_limit = time_limit_seconds;
    g_calling_thread = GetCurrentThreadId();
    note_call(module.path(), routine);
  }
  guarded_call(frame, top, time_limit_seconds);
  if (top) clear_call_note();
  --g_depth;
  g_innermost = frame.outer;
  pp_module_thunk_state = frame.outer ? &frame.outer->thunk : nullptr;

  switch (frame.outcome) {
    case Outcome::kReturned:
      break;
    case Outcome::kTimedOut:
      return Error{routine + ": did not return within " + number_text(g_running_limit) + " s"};
    case Outcome::kFault:
      return Error{routine + ": " + describe_fault(module, frame)};
    case Outcome::kEscaped:
      return Error{frame.escape_message};
  }
  if (call.shape != RoutineShape::kEntry && frame.thunk.returned_esp != frame.thunk.saved_esp) {
    const int64_t off = std::llabs(int64_t{frame.thunk.saved_esp} - int64_t{frame.thunk.returned_esp});
    return Error{routine + ": returned with the stack " + std::to_string(off) +
                 " bytes off (a cdecl routine where stdcall is expected?)"};
  }
  return frame.result;
}

Result<int32_t> call_entry_routine(const LoadedModule& module, EntryReason reason, double time_limit_seconds) {
  if (module.entry_routine() == nullptr) return 1;  // Windows' loader ran it
  RoutineCall call;
  call.routine = module.entry_routine();
  call.shape = RoutineShape::kEntry;
  call.arguments[0] = reinterpret_cast<uintptr_t>(module.instance());
  call.arguments[1] = reason;
  auto ran = call_module_routine(module, "the library entry routine", call, time_limit_seconds);
  if (!ran) return ran.error();
  return ran.value().integer;
}

std::string running_module_routine() {
  CallFrame* frame = g_innermost;
  return frame ? *frame->routine : std::string();
}

void enter_host_service() {
  if (CallFrame* frame = g_innermost) frame->serving = true;
}

bool leave_host_service() {
  CallFrame* frame = g_innermost;
  if (frame == nullptr) return true;
  frame->serving = false;
  return g_time_ran_out == 0;
}

void record_routine_failure(const std::string& message) {
  CallFrame* frame = g_innermost;
  if (frame == nullptr) std::abort();
  frame->escape_message =
      message.empty() ? *frame->routine + ": did not return within " + number_text(g_running_limit) + " s" : message;
}

void escape_module_routine() {
  CallFrame* frame = g_innermost;
  if (frame == nullptr) std::abort();
  frame->outcome = Outcome::kEscaped;
  restore_exception_chain(frame->exception_chain);
  __builtin_longjmp(frame->jump, 1);
}

}  // namespace pp
