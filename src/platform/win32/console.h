// The program's start on Windows: its arguments and its standard streams.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

// The command line's arguments in UTF-8, the program's name first.
std::vector<std::string> utf8_arguments();

// Standard output and error pass bytes through unchanged (no CR before LF), as on the
// other systems; a console shows them as UTF-8.
void prepare_standard_streams();

}  // namespace platform::win32
