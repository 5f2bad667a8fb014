// The shared test data: files nobody here wrote (a PE corpus, the BMP Suite), kept outside the
// project and absent from a plain clone. Its directory is the PP_TESTDATA_DIR environment
// variable when set, else the PP_TESTDATA_DIR the build was configured with (a CMake cache
// variable, by default ../shared/testdata beside the source tree). Header-only, so every test
// program can use it, the 32-bit stand-in's included.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace pp::testing {

inline std::filesystem::path testdata_dir() {
  const char* set = std::getenv("PP_TESTDATA_DIR");
  if (set != nullptr && *set != '\0') return set;
  return PP_TESTDATA_DIR;
}

}  // namespace pp::testing

// Ends the current test as skipped, with one line saying where it looked, when the directory
// `dir` (part of the shared test data) is not there.
#define PP_SKIP_WITHOUT_TESTDATA(dir)                                                      \
  do {                                                                                      \
    std::error_code pp_testdata_error;                                                      \
    if (!std::filesystem::is_directory((dir), pp_testdata_error)) {                        \
      GTEST_SKIP() << "no shared test data at " << std::filesystem::path(dir).string()     \
                   << " (set PP_TESTDATA_DIR, or configure with -DPP_TESTDATA_DIR=DIR)";    \
    }                                                                                       \
  } while (false)
