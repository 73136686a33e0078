// Filled in with the headless window toolkit and the host API.
#include "harness.h"
