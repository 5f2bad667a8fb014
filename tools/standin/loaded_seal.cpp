#include "tools/standin/loaded_seal.h"

#if defined(__linux__) && defined(__i386__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace pp {

int seal_after_loading() {
#if defined(__linux__) && defined(__i386__)
  constexpr uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;
  // i386 numbers: open, creat, openat, openat2, open_by_handle_at, execve, execveat.
  constexpr uint32_t kCalls[] = {5, 8, 295, 437, 342, 11, 358};
  sock_filter program[4 + 2 * std::size(kCalls) + 1];
  size_t n = 0;
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 1, 0);
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);  // the launcher's filter judges the rest
  program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (uint32_t call : kCalls) {
    program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
    program[n++] = BPF_STMT(BPF_RET | BPF_K, kRefused);
  }
  program[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  // No new privileges is set already (the launcher's filter needs it, and lets no prctl through).
  sock_fprog fprog{static_cast<unsigned short>(n), program};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) != 0) return errno;
  return 0;
#else
  return ENOSYS;  // the native build runs only our own modules; Windows has its own rules
#endif
}

}  // namespace pp
