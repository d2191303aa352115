// Installing a patch (a ZIP with a newer engine body, the page and the icon) into the data
// folder, the restart after it, and the proof that a running patch starts well.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace ondivox {

inline constexpr const char* PARCHE_CARPETA = "parche";
inline constexpr const char* PARCHE_ARRANQUES = "arranque.txt";  // patched starts not yet good
inline constexpr const char* PARCHE_ERRORES = "error.txt";

std::filesystem::path parche_dir();

// The name a member of the archive is installed under (ui.html, icono.svg, parche.json or the
// engine body file), or absent when it is not taken: only members at the top level, without
// a backslash anywhere.
std::optional<std::string> nombre_en_parche(std::string_view miembro);
// A name that is refused outright: absolute, with a drive, or with a ".." step.
bool nombre_peligroso(std::string_view miembro);

// Unpacks `archivo` into "parche.nuevo", checks its parche.json against offer `a` and this
// engine, loads its body, then puts it in place of "parche" (kept as "parche.anterior").
// Throws with the reason; the installed patch is then unchanged.
void act_instalar_parche(const std::filesystem::path& archivo, const Json& a);

// Starts the program again (waiting for this process, in the background, without the patch
// variables) and ends this process 0.8 s later. Throws when the new process cannot start.
void act_reiniciar();

// Marks the running patch as good: its start count goes.
void _parche_ok();

}  // namespace ondivox
