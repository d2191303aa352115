// The small page where a listener writes a greeting and may record it.
#pragma once

namespace ondivox::voz {

extern const char* const PAGINA_OYENTES;

}  // namespace ondivox::voz
