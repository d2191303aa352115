#pragma once

#include <atomic>

namespace ondivox {

// The page's last sign of life, seconds since the epoch.
extern std::atomic<double> ULTIMO_PING;

}  // namespace ondivox
