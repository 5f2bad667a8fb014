#include "tools/standin/syscall_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace pp {

namespace {

// What the filter does with one system call it names; every call it does not name is refused
// (EPERM).
enum class Rule {
  kAllow,
  kRefuse,          // EPERM, in a table whose other calls are allowed
  kLocalSockets,    // socket: only UNIX and netlink ones (Wine's processes speak to wineserver so)
  kOneProcessOnly,  // kill: one process named by its id, not a group or every process
  kNoSuchCall,      // ENOSYS
  kSelfOnly,        // only with the process's own id as first argument (kill, tgkill, ...)
  kThreadsOnly,     // clone: only a thread of this process
  kLauncherExec,    // execve: only the launcher's own
  kReadLimitsOnly,  // prlimit64: its own limits, read but not changed
  kMoreFilters,     // seccomp: one more filter, which can only refuse more
};

struct Call {
  uint32_t number;
  Rule rule;
};

// The calls qemu-i386 makes for itself and for the stand-in through a whole panel run (render,
// click, hover, panel, play, serve, and modules stopped at their time limit), as `strace -f`
// shows them (scripts/standin-calls), and a few of the same kind that a different build of it or
// of the C library may use instead. The most frequent come first: the filter runs on every call.
constexpr Call kX86_64Calls[] = {
    // Waking and waiting for its threads (the guest's threads are qemu's own).
    {202, Rule::kAllow},  // futex
    // The descriptors it holds: its pipes to panelhost, and the files Landlock lets it open, read
    // only (qemu-i386 and its libraries, the stand-in, the modules and the panel's folder).
    {0, Rule::kAllow},    // read
    {1, Rule::kAllow},    // write
    {19, Rule::kAllow},   // readv
    {20, Rule::kAllow},   // writev
    {17, Rule::kAllow},   // pread64
    {8, Rule::kAllow},    // lseek
    {3, Rule::kAllow},    // close
    {72, Rule::kAllow},   // fcntl
    {32, Rule::kAllow},   // dup
    {33, Rule::kAllow},   // dup2
    {292, Rule::kAllow},  // dup3
    {257, Rule::kAllow},  // openat
    {262, Rule::kAllow},  // newfstatat
    {5, Rule::kAllow},    // fstat
    {332, Rule::kAllow},  // statx
    {21, Rule::kAllow},   // access (the dynamic loader's look for ld.so.preload)
    {439, Rule::kAllow},  // faccessat2
    {89, Rule::kAllow},   // readlink (qemu finds the stand-in's real path)
    {267, Rule::kAllow},  // readlinkat
    {217, Rule::kAllow},  // getdents64 (the stand-in lists the gauges folder for a module's name)
    {79, Rule::kAllow},   // getcwd
    // Memory: its heap, the guest's address space, the code it translates the guest's into.
    {9, Rule::kAllow},    // mmap
    {11, Rule::kAllow},   // munmap
    {10, Rule::kAllow},   // mprotect
    {12, Rule::kAllow},   // brk
    {25, Rule::kAllow},   // mremap
    {28, Rule::kAllow},   // madvise
    {239, Rule::kAllow},  // get_mempolicy (libnuma, through qemu's start)
    {238, Rule::kAllow},  // set_mempolicy
    // Signals to itself: the time limit's alarm, a module's fault, the guest's own handlers.
    {13, Rule::kAllow},   // rt_sigaction
    {14, Rule::kAllow},   // rt_sigprocmask
    {15, Rule::kAllow},   // rt_sigreturn
    {130, Rule::kAllow},  // rt_sigsuspend (qemu stops the guest for a SIGSTOP it got)
    {128, Rule::kAllow},  // rt_sigtimedwait
    {131, Rule::kAllow},  // sigaltstack
    {219, Rule::kAllow},  // restart_syscall
    {62, Rule::kSelfOnly},   // kill
    {200, Rule::kSelfOnly},  // tkill
    {234, Rule::kSelfOnly},  // tgkill
    {129, Rule::kSelfOnly},  // rt_sigqueueinfo
    {297, Rule::kSelfOnly},  // rt_tgsigqueueinfo
    // Threads: qemu's own and the stand-in's (the time limit's watchdog), never a process.
    {56, Rule::kThreadsOnly},  // clone
    {435, Rule::kNoSuchCall},  // clone3: its flags lie in memory the filter cannot read
    {273, Rule::kAllow},  // set_robust_list
    {334, Rule::kAllow},  // rseq
    {218, Rule::kAllow},  // set_tid_address
    {186, Rule::kAllow},  // gettid
    {158, Rule::kAllow},  // arch_prctl (a thread's TLS)
    {204, Rule::kAllow},  // sched_getaffinity (how many CPUs)
    {24, Rule::kAllow},   // sched_yield
    {60, Rule::kAllow},   // exit
    {231, Rule::kAllow},  // exit_group
    // Time: the frames' pace, the time limit.
    {228, Rule::kAllow},  // clock_gettime
    {229, Rule::kAllow},  // clock_getres
    {96, Rule::kAllow},   // gettimeofday
    {201, Rule::kAllow},  // time
    {230, Rule::kAllow},  // clock_nanosleep
    {35, Rule::kAllow},   // nanosleep
    {38, Rule::kAllow},   // setitimer
    {36, Rule::kAllow},   // getitimer
    {222, Rule::kAllow},  // timer_create
    {223, Rule::kAllow},  // timer_settime
    {224, Rule::kAllow},  // timer_gettime
    {225, Rule::kAllow},  // timer_getoverrun
    {226, Rule::kAllow},  // timer_delete
    // Waiting on its pipes.
    {7, Rule::kAllow},    // poll
    {271, Rule::kAllow},  // ppoll
    {23, Rule::kAllow},   // select
    {270, Rule::kAllow},  // pselect6
    // Who it is and what it runs on, for qemu's start and the C library's.
    {39, Rule::kAllow},   // getpid
    {110, Rule::kAllow},  // getppid
    {102, Rule::kAllow},  // getuid
    {107, Rule::kAllow},  // geteuid
    {104, Rule::kAllow},  // getgid
    {108, Rule::kAllow},  // getegid
    {63, Rule::kAllow},   // uname
    {99, Rule::kAllow},   // sysinfo
    {318, Rule::kAllow},  // getrandom
    {97, Rule::kAllow},   // getrlimit
    {302, Rule::kReadLimitsOnly},  // prlimit64
    // The one exec: the launcher's own, of qemu-i386 (or the stand-in).
    {59, Rule::kLauncherExec},  // execve
};
// The stand-in run by the kernel directly (PANELHOST_QEMU empty), as i386: the same groups.
constexpr Call kI386Calls[] = {
    {240, Rule::kAllow},  // futex
    {422, Rule::kAllow},  // futex_time64
    // descriptors held, files opened read only
    {3, Rule::kAllow},    // read
    {4, Rule::kAllow},    // write
    {145, Rule::kAllow},  // readv
    {146, Rule::kAllow},  // writev
    {180, Rule::kAllow},  // pread64
    {19, Rule::kAllow},   // lseek
    {140, Rule::kAllow},  // _llseek
    {6, Rule::kAllow},    // close
    {55, Rule::kAllow},   // fcntl
    {221, Rule::kAllow},  // fcntl64
    {41, Rule::kAllow},   // dup
    {63, Rule::kAllow},   // dup2
    {330, Rule::kAllow},  // dup3
    {295, Rule::kAllow},  // openat
    {108, Rule::kAllow},  // fstat
    {197, Rule::kAllow},  // fstat64
    {300, Rule::kAllow},  // fstatat64
    {383, Rule::kAllow},  // statx
    {33, Rule::kAllow},   // access
    {439, Rule::kAllow},  // faccessat2
    {85, Rule::kAllow},   // readlink
    {305, Rule::kAllow},  // readlinkat
    {220, Rule::kAllow},  // getdents64
    {183, Rule::kAllow},  // getcwd
    // memory
    {192, Rule::kAllow},  // mmap2
    {90, Rule::kAllow},   // mmap
    {91, Rule::kAllow},   // munmap
    {125, Rule::kAllow},  // mprotect
    {45, Rule::kAllow},   // brk
    {163, Rule::kAllow},  // mremap
    {219, Rule::kAllow},  // madvise
    // signals to itself
    {174, Rule::kAllow},  // rt_sigaction
    {175, Rule::kAllow},  // rt_sigprocmask
    {173, Rule::kAllow},  // rt_sigreturn
    {119, Rule::kAllow},  // sigreturn
    {179, Rule::kAllow},  // rt_sigsuspend
    {177, Rule::kAllow},  // rt_sigtimedwait
    {421, Rule::kAllow},  // rt_sigtimedwait_time64
    {186, Rule::kAllow},  // sigaltstack
    {0, Rule::kAllow},    // restart_syscall
    {37, Rule::kSelfOnly},   // kill
    {238, Rule::kSelfOnly},  // tkill
    {270, Rule::kSelfOnly},  // tgkill
    {178, Rule::kSelfOnly},  // rt_sigqueueinfo
    {335, Rule::kSelfOnly},  // rt_tgsigqueueinfo
    // threads
    {120, Rule::kThreadsOnly},  // clone
    {435, Rule::kNoSuchCall},   // clone3
    {311, Rule::kAllow},  // set_robust_list
    {386, Rule::kAllow},  // rseq
    {258, Rule::kAllow},  // set_tid_address
    {243, Rule::kAllow},  // set_thread_area (a thread's TLS)
    {224, Rule::kAllow},  // gettid
    {242, Rule::kAllow},  // sched_getaffinity
    {158, Rule::kAllow},  // sched_yield
    {1, Rule::kAllow},    // exit
    {252, Rule::kAllow},  // exit_group
    // time
    {265, Rule::kAllow},  // clock_gettime
    {403, Rule::kAllow},  // clock_gettime64
    {266, Rule::kAllow},  // clock_getres
    {406, Rule::kAllow},  // clock_getres_time64
    {78, Rule::kAllow},   // gettimeofday
    {13, Rule::kAllow},   // time
    {267, Rule::kAllow},  // clock_nanosleep
    {407, Rule::kAllow},  // clock_nanosleep_time64
    {162, Rule::kAllow},  // nanosleep
    {104, Rule::kAllow},  // setitimer
    {105, Rule::kAllow},  // getitimer
    {259, Rule::kAllow},  // timer_create
    {260, Rule::kAllow},  // timer_settime
    {409, Rule::kAllow},  // timer_settime64
    {261, Rule::kAllow},  // timer_gettime
    {408, Rule::kAllow},  // timer_gettime64
    {262, Rule::kAllow},  // timer_getoverrun
    {263, Rule::kAllow},  // timer_delete
    // waiting on its pipes
    {168, Rule::kAllow},  // poll
    {309, Rule::kAllow},  // ppoll
    {414, Rule::kAllow},  // ppoll_time64
    {142, Rule::kAllow},  // _newselect
    {308, Rule::kAllow},  // pselect6
    {413, Rule::kAllow},  // pselect6_time64
    // who it is, what it runs on
    {20, Rule::kAllow},   // getpid
    {64, Rule::kAllow},   // getppid
    {199, Rule::kAllow},  // getuid32
    {201, Rule::kAllow},  // geteuid32
    {200, Rule::kAllow},  // getgid32
    {202, Rule::kAllow},  // getegid32
    {24, Rule::kAllow},   // getuid
    {49, Rule::kAllow},   // geteuid
    {47, Rule::kAllow},   // getgid
    {50, Rule::kAllow},   // getegid
    {122, Rule::kAllow},  // uname
    {116, Rule::kAllow},  // sysinfo
    {355, Rule::kAllow},  // getrandom
    {191, Rule::kAllow},  // ugetrlimit
    {76, Rule::kAllow},   // getrlimit
    {340, Rule::kReadLimitsOnly},  // prlimit64
    // The stand-in's own seal once its window is open (loaded_seal.h): no file opened from then on.
    {354, Rule::kMoreFilters},  // seccomp
    // no execve: the launcher's exec was an x86-64 one
};

// What Wine's processes may not call (build_wine_syscall_filter): nothing a Windows module or Wine
// itself needs on Linux, everything that reaches beyond the room or into the kernel's workings.
constexpr Call kWineRefusedX86_64[] = {
    // No socket but a local one: no TCP, UDP or raw socket exists for a module to bind, listen or
    // send on (the room's network namespace has no interface up besides).
    {41, Rule::kLocalSockets},  // socket
    // Signals to one process: a module's signal to its group would reach wineserver and the
    // room's other Wine processes (Landlock's scope keeps it from those outside).
    {62, Rule::kOneProcessOnly},  // kill
    // Other processes' memory and registers: wineserver reads its clients' through /proc.
    {101, Rule::kRefuse},  // ptrace
    {310, Rule::kRefuse},  // process_vm_readv
    {311, Rule::kRefuse},  // process_vm_writev
    {312, Rule::kRefuse},  // kcmp
    {434, Rule::kRefuse},  // pidfd_open
    {438, Rule::kRefuse},  // pidfd_getfd
    // The room's file system stays as it was built: no mount, no new root, no namespace.
    {165, Rule::kRefuse},  // mount
    {166, Rule::kRefuse},  // umount2
    {155, Rule::kRefuse},  // pivot_root
    {161, Rule::kRefuse},  // chroot
    {428, Rule::kRefuse},  // open_tree
    {429, Rule::kRefuse},  // move_mount
    {430, Rule::kRefuse},  // fsopen
    {431, Rule::kRefuse},  // fsconfig
    {432, Rule::kRefuse},  // fsmount
    {433, Rule::kRefuse},  // fspick
    {442, Rule::kRefuse},  // mount_setattr
    {272, Rule::kRefuse},  // unshare
    {308, Rule::kRefuse},  // setns
    // The kernel's own workings.
    {246, Rule::kRefuse},  // kexec_load
    {320, Rule::kRefuse},  // kexec_file_load
    {175, Rule::kRefuse},  // init_module
    {313, Rule::kRefuse},  // finit_module
    {176, Rule::kRefuse},  // delete_module
    {321, Rule::kRefuse},  // bpf
    {298, Rule::kRefuse},  // perf_event_open
    {323, Rule::kRefuse},  // userfaultfd
    {425, Rule::kRefuse},  // io_uring_setup
    {426, Rule::kRefuse},  // io_uring_enter
    {427, Rule::kRefuse},  // io_uring_register
    {248, Rule::kRefuse},  // add_key
    {249, Rule::kRefuse},  // request_key
    {250, Rule::kRefuse},  // keyctl
    {169, Rule::kRefuse},  // reboot
    {167, Rule::kRefuse},  // swapon
    {168, Rule::kRefuse},  // swapoff
    {163, Rule::kRefuse},  // acct
    {172, Rule::kRefuse},  // iopl
    {173, Rule::kRefuse},  // ioperm
    {139, Rule::kRefuse},  // sysfs
    {179, Rule::kRefuse},  // quotactl
    {300, Rule::kRefuse},  // fanotify_init
    {303, Rule::kRefuse},  // name_to_handle_at
    {304, Rule::kRefuse},  // open_by_handle_at
    // Wine maps its code from files and anonymous memory, never from a memfd.
    {319, Rule::kRefuse},  // memfd_create
};
// The same calls under their i386 numbers: Wine's processes are 32-bit.
constexpr Call kWineRefusedI386[] = {
    // The C library's socketcall, which Wine's 32-bit processes make their sockets through, holds
    // its arguments in memory, out of the filter's sight: allowed, and the network namespace and
    // Landlock's TCP rules hold what it makes.
    {359, Rule::kLocalSockets},  // socket
    {37, Rule::kOneProcessOnly},   // kill
    {26, Rule::kRefuse},   // ptrace
    {347, Rule::kRefuse},  // process_vm_readv
    {348, Rule::kRefuse},  // process_vm_writev
    {349, Rule::kRefuse},  // kcmp
    {434, Rule::kRefuse},  // pidfd_open
    {438, Rule::kRefuse},  // pidfd_getfd
    {21, Rule::kRefuse},   // mount
    {22, Rule::kRefuse},   // umount
    {52, Rule::kRefuse},   // umount2
    {217, Rule::kRefuse},  // pivot_root
    {61, Rule::kRefuse},   // chroot
    {428, Rule::kRefuse},  // open_tree
    {429, Rule::kRefuse},  // move_mount
    {430, Rule::kRefuse},  // fsopen
    {431, Rule::kRefuse},  // fsconfig
    {432, Rule::kRefuse},  // fsmount
    {433, Rule::kRefuse},  // fspick
    {442, Rule::kRefuse},  // mount_setattr
    {310, Rule::kRefuse},  // unshare
    {346, Rule::kRefuse},  // setns
    {283, Rule::kRefuse},  // kexec_load
    {128, Rule::kRefuse},  // init_module
    {350, Rule::kRefuse},  // finit_module
    {129, Rule::kRefuse},  // delete_module
    {357, Rule::kRefuse},  // bpf
    {336, Rule::kRefuse},  // perf_event_open
    {374, Rule::kRefuse},  // userfaultfd
    {425, Rule::kRefuse},  // io_uring_setup
    {426, Rule::kRefuse},  // io_uring_enter
    {427, Rule::kRefuse},  // io_uring_register
    {286, Rule::kRefuse},  // add_key
    {287, Rule::kRefuse},  // request_key
    {288, Rule::kRefuse},  // keyctl
    {88, Rule::kRefuse},   // reboot
    {87, Rule::kRefuse},   // swapon
    {115, Rule::kRefuse},  // swapoff
    {51, Rule::kRefuse},   // acct
    {110, Rule::kRefuse},  // iopl
    {101, Rule::kRefuse},  // ioperm
    {135, Rule::kRefuse},  // sysfs
    {131, Rule::kRefuse},  // quotactl
    {338, Rule::kRefuse},  // fanotify_init
    {341, Rule::kRefuse},  // name_to_handle_at
    {342, Rule::kRefuse},  // open_by_handle_at
    {356, Rule::kRefuse},  // memfd_create
};

constexpr uint32_t kX32Bit = 0x40000000;  // x32 system calls: none is allowed
constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;
constexpr uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;
constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;

constexpr uint32_t argument_low(int i) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i); }
constexpr uint32_t argument_high(int i) { return argument_low(i) + 4; }

class Writer {
 public:
  explicit Writer(SyscallFilter& f) : f_(f) { f_.length = 0; }

  size_t here() const { return f_.length; }
  void statement(uint16_t code, uint32_t k) { put(BPF_STMT(code, k)); }
  void jump(uint16_t code, uint32_t k, uint8_t when_true, uint8_t when_false) {
    put(BPF_JUMP(code, k, when_true, when_false));
  }
  void load(uint32_t offset) { statement(BPF_LD | BPF_W | BPF_ABS, offset); }
  void give(uint32_t action) { statement(BPF_RET | BPF_K, action); }
  // Points the unconditional jump at `at` to the instruction about to be written.
  void land_always(size_t at) {
    if (at < SyscallFilter::kCapacity) f_.instructions[at].k = static_cast<uint32_t>(here() - at - 1);
    else f_.overflowed = true;
  }
  // Points the false branch of the jump at `at` to the instruction about to be written.
  void land_false(size_t at) {
    if (at < SyscallFilter::kCapacity && here() - at - 1 <= 255)
      f_.instructions[at].jf = static_cast<uint8_t>(here() - at - 1);
    else
      f_.overflowed = true;
  }

 private:
  void put(sock_filter instruction) {
    if (f_.length < SyscallFilter::kCapacity) f_.instructions[f_.length++] = instruction;
    else f_.overflowed = true;
  }
  SyscallFilter& f_;
};

// The body of one rule; the number is loaded and matched. Every path returns.
void write_rule(Writer& w, Rule rule, pid_t self, const AllowedExec& exec) {
  switch (rule) {
    case Rule::kAllow: w.give(kAllow); return;
    case Rule::kRefuse: w.give(kRefused); return;
    case Rule::kOneProcessOnly:
      // The id as the kernel reads it, 32 bits: 0 and below are groups or everything.
      w.load(argument_low(0));
      w.jump(BPF_JMP | BPF_JSET | BPF_K, 0x80000000u, 2, 0);
      w.jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0);
      w.give(kAllow);
      w.give(kRefused);
      return;
    case Rule::kLocalSockets:
      w.load(argument_low(0));
      w.jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 1, 0);
      w.jump(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1);
      w.give(kAllow);
      w.give(kRefused);
      return;
    case Rule::kNoSuchCall: w.give(kNoSuchCall); return;
    case Rule::kSelfOnly:
      // The kernel reads a process id as 32 bits, so the low half is all it looks at.
      w.load(argument_low(0));
      w.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(self), 0, 1);
      w.give(kAllow);
      w.give(kRefused);
      return;
    case Rule::kThreadsOnly:
      w.load(argument_low(0));
      w.jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1);
      w.give(kAllow);
      w.give(kRefused);
      return;
    case Rule::kMoreFilters: {
      // seccomp(SECCOMP_SET_MODE_FILTER, 0, program): no flags, so no listener of its own calls.
      size_t mismatches[2];
      size_t n = 0;
      for (auto [offset, value] : {std::pair{argument_low(0), uint32_t{SECCOMP_SET_MODE_FILTER}}, std::pair{argument_low(1), 0u}}) {
        w.load(offset);
        mismatches[n++] = w.here();
        w.jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0);
      }
      w.give(kAllow);
      for (size_t at : mismatches) w.land_false(at);
      w.give(kRefused);
      return;
    }
    case Rule::kReadLimitsOnly: {
      // prlimit64(0, resource, NULL, old): pid 0 (itself) and no new limit.
      size_t mismatches[3];
      size_t n = 0;
      for (uint32_t offset : {argument_low(0), argument_low(2), argument_high(2)}) {
        w.load(offset);
        mismatches[n++] = w.here();
        w.jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 0);
      }
      w.give(kAllow);
      for (size_t at : mismatches) w.land_false(at);
      w.give(kRefused);
      return;
    }
    case Rule::kLauncherExec: {
      const uint64_t values[] = {reinterpret_cast<uintptr_t>(exec.path), reinterpret_cast<uintptr_t>(exec.argv),
                                 reinterpret_cast<uintptr_t>(exec.envp)};
      size_t mismatches[6];
      size_t n = 0;
      for (int i = 0; i < 3; ++i) {
        w.load(argument_low(i));
        mismatches[n++] = w.here();
        w.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(values[i]), 0, 0);
        w.load(argument_high(i));
        mismatches[n++] = w.here();
        w.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(values[i] >> 32), 0, 0);
      }
      w.give(kAllow);
      for (size_t at : mismatches) w.land_false(at);
      w.give(kRefused);
      return;
    }
  }
}

template <size_t N>
void write_calls(Writer& w, const Call (&calls)[N], bool x86_64, pid_t self, const AllowedExec& exec,
                 uint32_t otherwise = kRefused) {
  w.load(offsetof(seccomp_data, nr));
  if (x86_64) {
    w.jump(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1);
    w.give(kKill);
  }
  for (const Call& call : calls) {
    const size_t other_call = w.here();
    w.jump(BPF_JMP | BPF_JEQ | BPF_K, call.number, 0, 0);
    write_rule(w, call.rule, self, exec);
    w.land_false(other_call);
  }
  w.give(otherwise);
}

// Jumps to the x86-64 table or the i386 one by the call's architecture; any other ends the process.
// Returns the two jumps to land.
std::pair<size_t, size_t> write_architectures(Writer& w) {
  w.load(offsetof(seccomp_data, arch));
  w.jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 1);
  const size_t to_x86_64 = w.here();
  w.statement(BPF_JMP | BPF_JA, 0);
  w.jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 1);
  const size_t to_i386 = w.here();
  w.statement(BPF_JMP | BPF_JA, 0);
  w.give(kKill);
  return {to_x86_64, to_i386};
}

}  // namespace

void build_syscall_filter(SyscallFilter& filter, pid_t self, const AllowedExec& exec) {
  filter.overflowed = false;
  Writer w(filter);
  // The architecture picks the table; any other (or x32) ends the process.
  const auto [to_x86_64, to_i386] = write_architectures(w);
  w.land_always(to_x86_64);
  write_calls(w, kX86_64Calls, true, self, exec);
  w.land_always(to_i386);
  write_calls(w, kI386Calls, false, self, exec);
}

void build_wine_syscall_filter(SyscallFilter& filter) {
  filter.overflowed = false;
  Writer w(filter);
  const auto [to_x86_64, to_i386] = write_architectures(w);
  w.land_always(to_x86_64);
  write_calls(w, kWineRefusedX86_64, true, 0, {}, kAllow);
  w.land_always(to_i386);
  write_calls(w, kWineRefusedI386, false, 0, {}, kAllow);
}

int install_syscall_filter(const SyscallFilter& filter) {
  if (filter.overflowed || filter.length == 0) return E2BIG;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  sock_fprog program{filter.length, const_cast<sock_filter*>(filter.instructions)};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return errno;
  return 0;
}

}  // namespace pp
