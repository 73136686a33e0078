// The program's entry sequence and the host API object with the task entries.
#pragma once

namespace app {

// The whole program: the command line, start-up, the event loop. Returns the exit code.
int main(int argc, char** argv);

}  // namespace app
