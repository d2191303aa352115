// Only the version here: a body linked with a definition of its own never pulls this in.
#include "core/version.h"

namespace ondivox {

const char* const VERSION = ONDIVOX_VERSION;

}  // namespace ondivox
