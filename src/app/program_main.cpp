#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main.h"

#if defined(_WIN32)
#include "platform/win32/console.h"
#endif

// The process ends as soon as the program is done: task workers, the stop watcher and
// the splash timer are background threads that must not hold it open, and no static
// destructor may run under them.
int main(int argc, char** argv) {
#if defined(_WIN32)
    // The arguments as UTF-8 from the wide command line (argv holds only what the ANSI
    // code page can), and standard streams that pass UTF-8 bytes through unchanged.
    std::vector<std::string> arguments = platform::win32::utf8_arguments();
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
    platform::win32::prepare_standard_streams();
#endif
    const int exit_code = app::main(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}
