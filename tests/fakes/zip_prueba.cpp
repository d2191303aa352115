#include "tests/fakes/zip_prueba.h"

#include <zip.h>

#include <stdexcept>

namespace ondivox::pruebas {

void escribir_zip(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas) {
    // minizip opens by a narrow name; the test folders' names are plain ASCII.
    zipFile z = zipOpen64(destino.string().c_str(), APPEND_STATUS_CREATE);
    if (!z) throw std::runtime_error("no se puede crear " + destino.string());
    for (auto& e : entradas) {
        zip_fileinfo info{};
        // Made on Unix (3), version 2.0; the mode in the high half of the external attributes.
        unsigned long modo = e.enlace ? 0120777 : 0100644;
        info.external_fa = modo << 16;
        int r = zipOpenNewFileInZip4_64(z, e.nombre.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_BEST_SPEED, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0);
        if (r != ZIP_OK ||
            zipWriteInFileInZip(z, e.datos.data(), static_cast<unsigned>(e.datos.size())) !=
                ZIP_OK ||
            zipCloseFileInZip(z) != ZIP_OK) {
            zipClose(z, nullptr);
            throw std::runtime_error("no se puede escribir " + e.nombre + " en el ZIP");
        }
    }
    if (zipClose(z, nullptr) != ZIP_OK) throw std::runtime_error("no se puede cerrar el ZIP");
}

}  // namespace ondivox::pruebas
