// Limits the readers hold hostile files to.
//
// A count in a file is only a claim: the readers never trust one to size an allocation. Each
// entry they keep occupies some distinct bytes of the input, and names and other strings are
// drawn from a ByteBudget sized by the input, so what a reader allocates stays a small
// multiple of the file it was given, however the file's tables point at each other.
#pragma once

#include <cstdint>

namespace pp {

// Longest DLL, export or import name a PE reader accepts.
inline constexpr uint64_t kMaxPeNameLength = 4096;

// Longest resource name or version-information key or value, in UTF-16 units.
inline constexpr uint64_t kMaxResourceStringUnits = 4096;

// Bytes (or entries) a reader may still take for copies it makes of the input.
class ByteBudget {
 public:
  explicit ByteBudget(uint64_t bytes) : left_(bytes) {}

  // Takes `amount` from the budget; false (and nothing taken) when not that much is left.
  [[nodiscard]] bool spend(uint64_t amount) {
    if (amount > left_) return false;
    left_ -= amount;
    return true;
  }

 private:
  uint64_t left_;
};

}  // namespace pp
