// The engine body at a higher version than the build's: the same objects with this version
// linked in, as a patch of the next version would be.
#include "core/version.h"

namespace ondivox {

const char* const VERSION = ONDIVOX_VERSION_NUEVA;

}  // namespace ondivox
