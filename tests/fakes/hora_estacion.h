// Puts the virtual clock at a chosen station time of day.
#pragma once

#include "core/reloj.h"
#include "core/tiempo.h"

namespace ondivox::pruebas {

// Moves the clock forward to hh:mm:ss of the next day in station time.
inline void ir_a_la_hora(TiempoVirtual& reloj, int hh, int mm = 0, double ss = 0) {
    Momento n = now();
    Momento objetivo = n.inicio_del_dia().mas_dias(1).mas(hh * 3600.0 + mm * 60.0 + ss);
    reloj.avanzar(objetivo.t - n.t);
}

}  // namespace ondivox::pruebas
