#pragma once

namespace ondivox {

// Dot-separated whole numbers; the update check compares them.
inline constexpr const char* VERSION = ONDIVOX_VERSION;
// Answered by /api/hola and expected in the X-App header.
inline constexpr const char* APP_ID = "ondivox";

}  // namespace ondivox
