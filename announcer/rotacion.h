// What the announcer speaks about next: the segments switched on take turns, with a
// presentation of the next song after every other segment.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace ondivox {

// The segments and extra topics switched on in `au`'s `segmentos`, in their own order, less
// those with a schedule of their own; just "presentar" when none is left.
std::vector<std::string> segmentos_activos(const Json& au, const Json& ajustes);

// The segment of the next intervention, with the rotation of AUTO moved on in one step.
// `au`: the effective announcer settings; `hay_siguiente`: a next song with a title is known.
// Weather and news without a configured city give way to the song.
std::string siguiente_segmento(const Json& au, bool hay_siguiente, const Json& ajustes);

}  // namespace ondivox
