// What one in-process test leaves to the next: nothing. Hold one for the test's life; when it
// goes, every loop started meanwhile is stopped (and waited for) and the engine-wide records
// are as when the engine loads.
#pragma once

namespace ondivox::pruebas {

class EstadoLimpio {
  public:
    EstadoLimpio() = default;
    ~EstadoLimpio() { limpiar(); }
    EstadoLimpio(const EstadoLimpio&) = delete;
    EstadoLimpio& operator=(const EstadoLimpio&) = delete;
    static void limpiar();
};

}  // namespace ondivox::pruebas
