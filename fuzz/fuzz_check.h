// Invariants the fuzz targets hold every reader result to. A violation aborts, so the fuzzer
// reports it like a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/base/result.h"

#define PP_FUZZ_CHECK(condition)                                                             \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace pp::fuzz {

// True when `result` holds a value; when it holds an error, checks that the message is one
// non-empty line that starts lower-case.
template <class T>
bool succeeded(const Result<T>& result) {
  if (result) return true;
  const std::string& message = result.error().message;
  PP_FUZZ_CHECK(!message.empty());
  PP_FUZZ_CHECK(message.find('\n') == std::string::npos);
  PP_FUZZ_CHECK(!(message[0] >= 'A' && message[0] <= 'Z'));
  return false;
}

}  // namespace pp::fuzz
