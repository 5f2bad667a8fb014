// Descriptors 0, 1 and 2 held open before anything else opens a file: a program started with one
// of them closed would otherwise hand that number to the first file it opens, and its messages
// (stderr) or its answers (stdout) would be written into that file.
#pragma once

namespace pp {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (reading for 0, writing for 1
// and 2). False when one cannot be opened; nothing can then be said, and the caller stops.
bool keep_standard_descriptors_open();

}  // namespace pp
