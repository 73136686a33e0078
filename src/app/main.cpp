#include "app/main.h"

namespace app {

int main(int, char**) { return 0; }

}  // namespace app
