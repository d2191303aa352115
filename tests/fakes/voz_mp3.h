// A short real MP3 (a tone), for fakes that answer with speech and for tests that need one.
#pragma once

#include <string>

namespace ondivox::pruebas {

// About one second of MPEG-2 Layer III frames; the same bytes on every call.
const std::string& voz_mp3();

}  // namespace ondivox::pruebas
