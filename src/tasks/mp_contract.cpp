#include "tasks/mp_contract.h"

#include <stdexcept>

namespace tasks::mp_contract {

void contract_run() { throw std::runtime_error("the contacts broadcast is not available yet"); }

}  // namespace tasks::mp_contract
