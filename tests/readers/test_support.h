// Small helpers shared by the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"

namespace pp::test {

// Passes when `result` failed with a message containing `expected`.
template <class T>
::testing::AssertionResult fails_with(const Result<T>& result, std::string_view expected) {
  if (result.ok()) {
    return ::testing::AssertionFailure()
           << "succeeded; expected an error containing \"" << expected << "\"";
  }
  if (result.error().message.find(expected) == std::string::npos) {
    return ::testing::AssertionFailure()
           << "error \"" << result.error().message << "\" does not contain \"" << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Passes when `result` succeeded; otherwise shows its message.
template <class T>
::testing::AssertionResult succeeded(const Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << result.error().message;
}

// An error message as the readers promise it: one line, not empty, lower-case start.
inline ::testing::AssertionResult well_formed_message(const std::string& message) {
  if (message.empty() || message.find('\n') != std::string::npos ||
      (message[0] >= 'A' && message[0] <= 'Z')) {
    return ::testing::AssertionFailure() << "badly formed message \"" << message << "\"";
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files directly in `dir`, sorted; empty when the directory does not exist.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace pp::test
