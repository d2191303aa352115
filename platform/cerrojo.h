// An exclusive lock on a file that the system itself releases when the process ends, however
// it ends: what keeps a second engine off a data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace ondivox::plataforma {

class CerrojoArchivo {
  public:
    // Takes the lock on `ruta` (created when missing) without waiting. nullptr when another
    // holder has it, in this process or another; throws std::runtime_error when the file
    // cannot be opened. Child processes never inherit it.
    static std::unique_ptr<CerrojoArchivo> tomar(const std::filesystem::path& ruta);
    ~CerrojoArchivo();
    CerrojoArchivo(const CerrojoArchivo&) = delete;
    CerrojoArchivo& operator=(const CerrojoArchivo&) = delete;

  private:
    explicit CerrojoArchivo(std::intptr_t asa) : asa_(asa) {}
    std::intptr_t asa_;  // the system's handle of the open file
};

}  // namespace ondivox::plataforma
