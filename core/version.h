#pragma once

namespace ondivox {

// Dot-separated whole numbers; the update check compares them. Defined apart (core/version.cpp)
// so that a body of another version can be linked from the same objects.
extern const char* const VERSION;
// The product and the runtime generation of the engine body: a patch body fits only an engine
// with the same tag.
inline constexpr const char* COMPATIBILIDAD = "ondivox-cuerpo-1";
// Answered by /api/hola and expected in the X-App header.
inline constexpr const char* APP_ID = "ondivox";

}  // namespace ondivox
