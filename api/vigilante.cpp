#include "api/vigilante.h"

namespace ondivox {

std::atomic<double> ULTIMO_PING{0};

}  // namespace ondivox
