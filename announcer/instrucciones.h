// The fixed writer instruction of each theme: what keeps a text on its subject. The composer
// sends it for the announcer's segments; the section preparation sends it ahead of each
// section's own instructions.
#pragma once

#include <map>
#include <string>

namespace ondivox {

// Segment or section key -> instruction. "aviso" is the writer's kind for "avisos".
extern const std::map<std::string, std::string> _INSTR_SEC;

// The instruction of a key; "" for a key without one.
std::string instruccion_sec(const std::string& clave);

}  // namespace ondivox
