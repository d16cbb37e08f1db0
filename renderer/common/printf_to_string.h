#pragma once

#include <string>

namespace Vesmer {

// printf-style formatting into a string of exactly the formatted length, for the
// renderer's warning texts. A format the C library cannot encode (an encoding
// error) gives an empty string.
std::string printfToString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Vesmer
