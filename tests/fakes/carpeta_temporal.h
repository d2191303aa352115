// Fixtures shared by every test program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace ondivox::pruebas {

// A fresh folder under the system's temporary folder, removed with the object.
class CarpetaTemporal {
  public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& ruta() const { return ruta_; }

  private:
    std::filesystem::path ruta_;
};

// A data folder of its own ("Ondivox" inside a temporary folder) with the store pointed at it.
class AlmacenDePrueba {
  public:
    AlmacenDePrueba();
    const std::filesystem::path& raiz() const { return raiz_; }

  private:
    CarpetaTemporal tmp_;
    std::filesystem::path raiz_;
};

// Polls `condicion` in real time until it holds or `limite` passes; for work done by other
// threads or processes, never in place of the virtual clock.
bool esperar_que(const std::function<bool()>& condicion,
                 std::chrono::milliseconds limite = std::chrono::seconds(10));

// Whole file as bytes; "" when it cannot be read.
std::string leer(const std::filesystem::path& ruta);
void escribir(const std::filesystem::path& ruta, const std::string& bytes);

// The build's output folder (program, body and resources) and the source tree.
std::filesystem::path carpeta_binarios();
std::filesystem::path carpeta_fuentes();
// The program ondivox of this build.
std::filesystem::path ruta_programa();

}  // namespace ondivox::pruebas
