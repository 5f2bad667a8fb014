// The system calls a process that runs module code may make: a seccomp allowlist, written from
// what qemu-i386 and the stand-in call through whole panel runs; every other call fails with EPERM.
// It may use the descriptors it holds (its pipes, the files Landlock let it open read only), its
// memory, threads (qemu-i386 runs the stand-in's threads as its own) but no process, time, and
// signals to itself, add a seccomp filter of its own (which can only refuse more), and exec only
// the launcher's exec. No socket, device control, namespace,
// io_uring, bpf, perf event, userfaultfd, key, mount, personality, ptrace, process_vm_* or memfd.
// clone3 fails with ENOSYS, so the C library falls back to clone, whose flags the filter can read;
// a call from an architecture other than x86-64 or i386, or an x32 call, ends the process.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstddef>

namespace pp {

// The one exec the filter lets through: the launcher's own, with these very pointers.
struct AllowedExec {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

struct SyscallFilter {
  static constexpr size_t kCapacity = 512;
  sock_filter instructions[kCapacity];
  unsigned short length = 0;
  bool overflowed = false;
};

// Writes the filter for the process `self` (as it sees its own id). Allocates nothing, so a child
// may build it between fork and exec.
void build_syscall_filter(SyscallFilter& filter, pid_t self, const AllowedExec& exec);

// The filter for Wine's processes (the Wine engine's room): Wine is many processes that fork,
// exec, map code and talk over UNIX sockets, so no allowlist fits it; what no Windows module and
// no part of Wine needs is refused with EPERM instead: ptrace and process_vm_*, mount and the new
// mount calls, pivot_root and chroot, new namespaces, sockets but UNIX and netlink ones, signals
// to a process group or to every process, kexec, modules, bpf, perf events,
// userfaultfd, io_uring, keys, memfd, reboot, swap, port I/O and the like. The rest is allowed; the room
// (namespaces and Landlock) holds what it reaches. An x32 call or another architecture ends the
// process.
void build_wine_syscall_filter(SyscallFilter& filter);

// Sets no_new_privs and installs the filter on the calling thread. Returns 0 or the errno.
int install_syscall_filter(const SyscallFilter& filter);

}  // namespace pp
