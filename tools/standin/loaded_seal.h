// What the stand-in gives up once its window is open: it opens no file and execs nothing more, so
// module code, which runs only from then on, cannot read even the files it was loaded from.
//
// The stand-in seals itself with a second seccomp filter over the one its launcher installed
// (syscall_filter.h). Only where the kernel runs it directly (PANELHOST_QEMU empty): qemu-user
// answers a guest's seccomp with ENOSYS (and prctl's with EINVAL), so under qemu-i386 the
// launcher's filter and Landlock's read-only rules are what hold.
#pragma once

namespace pp {

// Returns 0, or the errno of why the seal could not be set (ENOSYS and EINVAL under qemu-user).
int seal_after_loading();

}  // namespace pp
