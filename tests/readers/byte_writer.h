// Little-endian byte writing for the fixtures the reader tests build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pp::test {

class ByteWriter {
 public:
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void text(const std::string& s, bool nul = true) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    if (nul) u8(0);
  }
  void utf16(const std::u16string& s, bool nul = true) {
    for (char16_t c : s) u16(static_cast<uint16_t>(c));
    if (nul) u16(0);
  }
  void append(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  void pad_to(size_t size) {
    if (bytes.size() < size) bytes.resize(size, 0);
  }
  void align(size_t alignment) { pad_to((bytes.size() + alignment - 1) / alignment * alignment); }

  void put_u16(size_t at, uint16_t v) {
    bytes.at(at) = static_cast<uint8_t>(v);
    bytes.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
  void put_u32(size_t at, uint32_t v) {
    put_u16(at, static_cast<uint16_t>(v));
    put_u16(at + 2, static_cast<uint16_t>(v >> 16));
  }
};

}  // namespace pp::test
