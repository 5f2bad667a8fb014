// ByteReader: the one bounds-checked way to read bytes of untrusted input.
//
// A ByteReader is a view over bytes someone else owns. Every read names an offset (and a size)
// inside the view and gets back nothing, rather than a crash, when that range is not all
// there. Offsets and sizes are 64-bit so that sums of two 32-bit file fields cannot wrap, and
// every range check is written so that it cannot overflow either. Sub-views remember where
// they start in the original input, for error messages.
//
// ByteCursor reads a fixed record field after field: a read past the end returns 0 and marks
// the cursor failed, so a record reader checks ok() once after its last field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pp {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes, uint64_t origin = 0)
      : bytes_(bytes), origin_(origin) {}

  uint64_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Offset of this view's first byte in the input it was cut from.
  uint64_t origin() const { return origin_; }

  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size() && length <= size() - offset;
  }

  std::optional<uint8_t> u8(uint64_t offset) const {
    if (!contains(offset, 1)) return std::nullopt;
    return bytes_[static_cast<size_t>(offset)];
  }
  std::optional<uint16_t> u16(uint64_t offset) const { return little_endian<uint16_t>(offset); }
  std::optional<uint32_t> u32(uint64_t offset) const { return little_endian<uint32_t>(offset); }
  std::optional<uint64_t> u64(uint64_t offset) const { return little_endian<uint64_t>(offset); }
  std::optional<int32_t> i32(uint64_t offset) const {
    auto v = u32(offset);
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
  }

  // The `length` bytes at `offset`, as a view of their own.
  std::optional<ByteReader> sub(uint64_t offset, uint64_t length) const {
    if (!contains(offset, length)) return std::nullopt;
    return ByteReader(bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)),
                      origin_ + offset);
  }
  // Everything from `offset` to the end of this view.
  std::optional<ByteReader> from(uint64_t offset) const {
    if (offset > size()) return std::nullopt;
    return sub(offset, size() - offset);
  }

  // A NUL-terminated 8-bit string starting at `offset`, without its NUL. Nothing when no NUL
  // comes within `max_length` bytes or before the end of the view.
  std::optional<std::string> c_string(uint64_t offset, uint64_t max_length) const {
    std::string text;
    for (uint64_t i = 0; i <= max_length; ++i) {
      auto c = u8(offset + i);
      if (!c) return std::nullopt;
      if (*c == 0) return text;
      text += static_cast<char>(*c);
    }
    return std::nullopt;
  }

  // A NUL-terminated UTF-16LE string starting at `offset`, as code units without the NUL.
  std::optional<std::u16string> utf16_string(uint64_t offset, uint64_t max_units) const {
    std::u16string text;
    for (uint64_t i = 0; i <= max_units; ++i) {
      auto unit = u16(offset + 2 * i);
      if (!unit) return std::nullopt;
      if (*unit == 0) return text;
      text += static_cast<char16_t>(*unit);
    }
    return std::nullopt;
  }

  // Exactly `count` UTF-16LE code units starting at `offset`.
  std::optional<std::u16string> utf16_units(uint64_t offset, uint64_t count) const {
    if (count > size() / 2 || !contains(offset, 2 * count)) return std::nullopt;
    std::u16string text;
    text.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) text += static_cast<char16_t>(*u16(offset + 2 * i));
    return text;
  }

  // A copy of the whole view.
  std::vector<uint8_t> copy() const { return {bytes_.begin(), bytes_.end()}; }

 private:
  template <class T>
  std::optional<T> little_endian(uint64_t offset) const {
    if (!contains(offset, sizeof(T))) return std::nullopt;
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<T>(static_cast<T>(bytes_[static_cast<size_t>(offset) + i]) << (8 * i));
    }
    return value;
  }

  std::span<const uint8_t> bytes_;
  uint64_t origin_ = 0;
};

class ByteCursor {
 public:
  explicit ByteCursor(const ByteReader& view, uint64_t start = 0) : view_(view), at_(start) {}

  uint8_t u8() { return take(view_.u8(at_), 1); }
  uint16_t u16() { return take(view_.u16(at_), 2); }
  uint32_t u32() { return take(view_.u32(at_), 4); }
  uint64_t u64() { return take(view_.u64(at_), 8); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  void skip(uint64_t count) {
    if (!view_.contains(at_, count)) failed_ = true;
    at_ += count;
  }

  uint64_t position() const { return at_; }
  // False once any read ran past the end of the view; every value read after that was 0.
  [[nodiscard]] bool ok() const { return !failed_; }

 private:
  template <class T>
  T take(std::optional<T> value, uint64_t width) {
    at_ += width;
    if (!value || failed_) {
      failed_ = true;
      return 0;
    }
    return *value;
  }

  ByteReader view_;
  uint64_t at_ = 0;
  bool failed_ = false;
};

}  // namespace pp
