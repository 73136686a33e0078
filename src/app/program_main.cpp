#include <cstdio>
#include <cstdlib>

#include "app/main.h"

// The process ends as soon as the program is done: task workers, the stop watcher and
// the splash timer are background threads that must not hold it open, and no static
// destructor may run under them.
int main(int argc, char** argv) {
    const int exit_code = app::main(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}
