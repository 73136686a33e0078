#include "tasks/mp_multi.h"

#include <stdexcept>

namespace tasks::mp_multi {

void multi_run() { throw std::runtime_error("multi-open is not available yet"); }

}  // namespace tasks::mp_multi
