#include "sections/estado_prog.h"

namespace ondivox {

Protegido<EstadoProg> PROG;

}  // namespace ondivox
