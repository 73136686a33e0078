// Multi-open: ends WeChat and starts it again as several instances.
#pragma once

namespace tasks::mp_multi {

// Host API task entry.
void multi_run();

}  // namespace tasks::mp_multi
