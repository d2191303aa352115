// Headlines from the news feeds a writing request carries: RSS 2.0, RSS 1.0 and Atom.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondivox::voz {

// The item titles of a feed document, trimmed, blanks run together, without the " - Source"
// that news searches append when the item names its source; empty for anything not a feed.
std::vector<std::string> titulares_de(std::string_view xml);

}  // namespace ondivox::voz
