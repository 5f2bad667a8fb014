// Counts the bytes this test program asks operator new for, so tests can bound what a reader
// allocates for one input. The count covers every thread; the reader tests run on one.
#pragma once

#include <cstdint>

namespace pp::test {

uint64_t bytes_allocated();

}  // namespace pp::test
