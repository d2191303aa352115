// ZIP archives made by the tests with minizip's writer: real archives, as the maker's tools
// would write them, and the odd ones a tampered archive holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ondivox::pruebas {

struct EntradaZip {
    std::string nombre;  // stored as it is
    std::string datos;
    bool enlace = false;  // stored as a Unix symbolic link to `datos`
};

void escribir_zip(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas);

}  // namespace ondivox::pruebas
