// The program's first step at every start: run the installed patch's engine body instead of
// the one beside the program, unless it has failed to start before. It lives in the program, not
// of the body, so that a patch never replaces the guard against itself.
#pragma once

#include <string>
#include <vector>

namespace ondivox {

// Returns when the patch is skipped (the body beside the program is to run); otherwise the
// process ends in here, with the patch body's status or after the relaunch without it.
// `args`: the program's arguments, the program itself first.
void _arrancar_parche(const std::vector<std::string>& args);

}  // namespace ondivox
