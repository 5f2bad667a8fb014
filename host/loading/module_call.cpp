#include "host/loading/module_call.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "host/loading/call_note.h"
#include "host/loading/call_watchdog.h"
#include "host/loading/x87_control.h"
#include "host/base/message.h"

namespace pp {

#if defined(__i386__)
// What the assembly thunk below works with: the routine, the words it is handed and what comes
// back. The offsets are spelled out in the assembly.
struct ThunkState {
  const void* routine;     // 0
  uint32_t arguments[3];   // 4
  uint32_t count;          // 16
  uint32_t returns_double; // 20
  uint32_t saved_esp;      // 24: before the arguments were pushed
  uint32_t returned_esp;   // 28: after the routine returned
  uint32_t eax;            // 32
  double st0;              // 36
};
static_assert(offsetof(ThunkState, st0) == 36);

extern "C" {
// The state of the calling thread's innermost call. The thunk reads it back after the routine
// returns rather than trusting any register or stack slot the routine could have clobbered.
thread_local ThunkState* volatile pp_module_thunk_state = nullptr;
void pp_module_thunk(ThunkState* state);
}

// Saves the callee-saved registers and the stack pointer, pushes the arguments, calls, records
// the stack pointer the routine left and its results, then puts the stack pointer back.
asm(R"(
  .text
  .globl pp_module_thunk
  .type pp_module_thunk, @function
pp_module_thunk:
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
  movl %gs:pp_module_thunk_state@ntpoff, %ecx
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
  .size pp_module_thunk, .-pp_module_thunk
)");
#endif

namespace {

enum class Outcome { kReturned, kTimedOut, kSignal, kEscaped };

// One call in progress. Calls nest: a routine's service may run a value callback.
struct CallFrame {
  sigjmp_buf jump;
  CallFrame* outer = nullptr;
  const std::string* routine = nullptr;
  const RoutineCall* call = nullptr;
  RoutineReturn result;
  volatile bool serving = false;       // the host's own code runs (a service the routine called)
  volatile Outcome outcome = Outcome::kReturned;
  volatile int signal = 0;
  volatile uintptr_t fault_address = 0;
  std::string escape_message;
#if defined(__i386__)
  ThunkState thunk{};
#endif
};

// Each thread that calls modules has calls of its own in progress, and a time limit of its own.
thread_local CallFrame* volatile g_innermost = nullptr;
thread_local int g_depth = 0;  // calls in progress
// A routine whose service runs a callback whose service runs a callback... is bounded, so a
// module cannot make the host's own code recurse until its stack runs out.
constexpr int kMaxNesting = 8;
thread_local volatile sig_atomic_t g_time_ran_out = 0;  // the limit ran out while the host's own code ran
thread_local double g_running_limit = 0;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

uintptr_t instruction_address(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#else
#error "the module-call layer knows x86 only"
#endif
}

void on_signal(int signal, siginfo_t*, void* context) {
  CallFrame* frame = g_innermost;
  if (signal == SIGALRM) {
    if (frame == nullptr || !call_watchdog_expired()) return;  // late, for a call that has ended
    if (frame->serving) {
      g_time_ran_out = 1;  // the service's wrapper leaves the routine when the service returns
      return;
    }
    frame->outcome = Outcome::kTimedOut;
    siglongjmp(frame->jump, 1);
  }
  if (frame == nullptr || frame->serving) {
    // Not module code: the host's own fault, which the host must not hide.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  frame->outcome = Outcome::kSignal;
  frame->signal = signal;
  // int3 reports the address after itself; name the instruction that trapped.
  frame->fault_address = instruction_address(context) - (signal == SIGTRAP ? 1 : 0);
  siglongjmp(frame->jump, 1);
}

void install_handlers() {
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  // No signal is blocked while the handler runs, so leaving it by a jump needs no mask restored.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int s : kFaultSignals) sigaction(s, &action, nullptr);
  sigaction(SIGALRM, &action, nullptr);
#if defined(__i386__)
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#endif
}

// The thread's stack for the handler, mapped apart and untouched: a page costs memory only once
// a handler has run on it. Every thread that may call module code has one (in `serve` that is
// each of its hundreds of threads that a request or restart runs on), so a stack zeroed or taken
// from the heap would hold its whole size resident per thread. As the thread ends the stack is
// switched off before it is unmapped: nothing may be left pointing at it (the sanitizers' thread
// teardown unmaps whatever stack it finds).
struct SignalStack {
  static constexpr size_t kSize = 256 * 1024;  // room for the handler under the sanitizers too
  void* memory = nullptr;
  ~SignalStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kSize);
  }
};

void install_signal_stack() {
  static thread_local SignalStack stack;
  if (stack.memory) return;
  void* mapped = mmap(nullptr, SignalStack::kSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return;  // the handler then runs on the thread's own stack
  stack.memory = mapped;
  stack_t ss{};
  ss.ss_sp = mapped;
  ss.ss_size = SignalStack::kSize;
  sigaltstack(&ss, nullptr);
}


std::string signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "breakpoint";
    case SIGFPE: return "division by zero";
    default: return "signal " + std::to_string(signal);
  }
}


// Runs the routine; everything it needs is in the frame, and it holds nothing a jump could skip.
__attribute__((noinline)) void invoke(CallFrame& frame) {
  const RoutineCall& c = *frame.call;
#if defined(__i386__)
  ThunkState& t = frame.thunk;
  t.routine = c.routine;
  t.count = 0;
  switch (c.shape) {
    case RoutineShape::kNoArguments: t.count = 0; break;
    case RoutineShape::kOneWord: t.count = 1; break;
    case RoutineShape::kValueCallback: t.count = 1; break;
    case RoutineShape::kMouseHandler: t.count = 2; break;
    case RoutineShape::kEntry: t.count = 3; break;
  }
  for (uint32_t i = 0; i < t.count; ++i) t.arguments[i] = static_cast<uint32_t>(c.arguments[i]);
  t.returns_double = c.shape == RoutineShape::kValueCallback;
  pp_module_thunk_state = &t;
  pp_module_thunk(&t);
  frame.result.integer = static_cast<int32_t>(t.eax);
  frame.result.value = t.st0;
#else
  switch (c.shape) {
    case RoutineShape::kNoArguments:
      reinterpret_cast<ModuleRoutine>(c.routine)();
      break;
    case RoutineShape::kOneWord:
      reinterpret_cast<InstallRoutine>(c.routine)(static_cast<uint32_t>(c.arguments[0]));
      break;
    case RoutineShape::kValueCallback:
      frame.result.value = reinterpret_cast<ValueCallback>(c.routine)(reinterpret_cast<ModuleVar*>(c.arguments[0]));
      break;
    case RoutineShape::kMouseHandler:
      frame.result.integer = reinterpret_cast<MouseHandler>(c.routine)(reinterpret_cast<PixPoint*>(c.arguments[0]),
                                                                       static_cast<uint32_t>(c.arguments[1]));
      break;
    case RoutineShape::kEntry:
      frame.result.integer = reinterpret_cast<int32_t (*)(void*, uint32_t, void*)>(c.routine)(
          reinterpret_cast<void*>(c.arguments[0]), static_cast<uint32_t>(c.arguments[1]),
          reinterpret_cast<void*>(c.arguments[2]));
      break;
  }
#endif
}

// After a jump out of module code: the x87 unit may hold what the routine pushed, and the
// direction flag may be set; the host's code assumes neither.
void reset_processor_state() {
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("cld" ::: "memory");
#endif
#if defined(__i386__)
  asm volatile("fninit" ::: "memory");
#endif
}

std::string describe_fault(const LoadedModule& module, const CallFrame& frame) {
  std::string text = signal_name(frame.signal) + " at ";
  if (auto rva = module.image_offset(reinterpret_cast<const void*>(frame.fault_address)))
    return text + "RVA " + concat(Hex{*rva});
  return text + concat(Hex{frame.fault_address}) + " (outside the module)";
}

}  // namespace

void prepare_module_calls() {
  static const bool installed = (install_handlers(), true);
  (void)installed;
  install_signal_stack();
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
  X87ControlScope fpu;  // outside the jump, so a fault also gets the host's control word back
  ++g_depth;
  if (sigsetjmp(frame.jump, 0) == 0) {
    if (top) {
      g_time_ran_out = 0;
      g_running_limit = time_limit_seconds;
      g_innermost = &frame;
      note_call(module.path(), routine);
      arm_call_watchdog(time_limit_seconds);
    } else {
      g_innermost = &frame;
    }
    if (g_time_ran_out) {
      // The time ran out in the service about to call this: the routine that called it is late.
      frame.outcome = Outcome::kEscaped;
      frame.escape_message = *frame.outer->routine + ": did not return within " + number_text(g_running_limit) + " s";
    } else {
      invoke(frame);
    }
  } else {
    reset_processor_state();
  }
  if (top) {
    disarm_call_watchdog();
    clear_call_note();
  }
  --g_depth;
  g_innermost = frame.outer;
#if defined(__i386__)
  pp_module_thunk_state = frame.outer ? &frame.outer->thunk : nullptr;
#endif

  switch (frame.outcome) {
    case Outcome::kReturned:
      break;
    case Outcome::kTimedOut:
      return Error{routine + ": did not return within " + number_text(g_running_limit) + " s"};
    case Outcome::kSignal:
      return Error{routine + ": " + describe_fault(module, frame)};
    case Outcome::kEscaped:
      return Error{frame.escape_message};
  }
#if defined(__i386__)
  if (call.shape != RoutineShape::kEntry && frame.thunk.returned_esp != frame.thunk.saved_esp) {
    const int64_t off = std::llabs(int64_t{frame.thunk.saved_esp} - int64_t{frame.thunk.returned_esp});
    return Error{routine + ": returned with the stack " + std::to_string(off) +
                 " bytes off (a cdecl routine where stdcall is expected?)"};
  }
#endif
  return frame.result;
}

Result<int32_t> call_entry_routine(const LoadedModule& module, EntryReason reason, double time_limit_seconds) {
  if (module.entry_routine() == nullptr) return 1;  // no entry routine: nothing to refuse the load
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
  if (frame == nullptr) std::abort();  // a service runs only inside a routine's call
  if (message.empty()) {
    frame->escape_message = *frame->routine + ": did not return within " + number_text(g_running_limit) + " s";
  } else {
    frame->escape_message = message;
  }
}

void escape_module_routine() {
  CallFrame* frame = g_innermost;
  if (frame == nullptr) std::abort();
  frame->outcome = Outcome::kEscaped;
  siglongjmp(frame->jump, 1);
}

}  // namespace pp
