#include "tasks/mp_moment.h"

#include <stdexcept>

namespace tasks::mp_moment {

void moment_run() { throw std::runtime_error("the Moments liker is not available yet"); }
void moment_run_refresh() { throw std::runtime_error("the Moments liker is not available yet"); }

}  // namespace tasks::mp_moment
