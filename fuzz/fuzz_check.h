// Invariants the fuzz targets hold every successful reader result to. A violation aborts, so
// the fuzzer reports it like a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define PP_FUZZ_CHECK(condition)                                                   \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)
