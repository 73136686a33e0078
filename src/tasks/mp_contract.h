// The contacts broadcast.
#pragma once

namespace tasks::mp_contract {

// Host API task entry: returns when the broadcast ends normally; a task abort passes.
void contract_run();

}  // namespace tasks::mp_contract
