// Windows starts every thread with the x87 control word 0x027F (53-bit precision, all exceptions
// masked), so modules compiled for it get IEEE double results; Linux starts with 0x037F. The
// 32-bit host sets the Windows word around every call into a module. On x86-64 there is nothing
// to do: doubles never pass through the x87 unit there.
#pragma once

#include <cstdint>

namespace pp {

class X87ControlScope {
 public:
#if defined(__i386__)
  X87ControlScope() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    const uint16_t windows = 0x027F;
    asm volatile("fldcw %0" : : "m"(windows));
  }
  ~X87ControlScope() { asm volatile("fldcw %0" : : "m"(saved_)); }

 private:
  uint16_t saved_ = 0;
#else
  X87ControlScope() {}
  ~X87ControlScope() {}
#endif
};

}  // namespace pp
