#!/usr/bin/env python3
"""Writes the base sentence of every minute of the day, one "HH:MM<tab>sentence" a line.

The words are built here from the rules of Spanish counting (dieci-, veinti- and "y"
compounds, the apocope "un" before a masculine noun, the feminine "una" for hours), not
copied from the engine, so the table checks the engine rather than restating it.

    python3 tools/generar-horas.py > tests/hora/horas_base.txt
"""

SIMPLES = ["cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve",
           "diez", "once", "doce", "trece", "catorce", "quince"]
# A unit after "dieci"/"veinti" that ends up as the stressed last syllable takes an accent.
TILDE = {"dos": "dós", "tres": "trés", "seis": "séis"}
DIEZ = {3: "treinta", 4: "cuarenta", 5: "cincuenta"}


def numero(n, genero):
    """n in words; genero: 'm' apocopated before a masculine noun, 'f' feminine."""
    def unidad(u):
        # "uno" is "un" before a masculine noun and "una" before a feminine one
        if u == 1:
            return "una" if genero == "f" else "un"
        return SIMPLES[u]

    if n < 16:
        return unidad(n)
    if n < 20:
        return "dieci" + TILDE.get(SIMPLES[n - 10], SIMPLES[n - 10])
    if n == 20:
        return "veinte"
    if n < 30:
        u = n - 20
        if u == 1:
            return "veintiuna" if genero == "f" else "veintiún"
        return "veinti" + TILDE.get(SIMPLES[u], SIMPLES[u])
    d, u = divmod(n, 10)
    if u == 0:
        return DIEZ[d]
    return DIEZ[d] + " y " + unidad(u)


def base(h, m):
    if h == 1:
        s = "Es la una hora"
    else:
        s = "Son las " + numero(h, "f") + " horas"
    if m == 0:
        return s + " en punto"
    return s + " " + numero(m, "m") + (" minuto" if m == 1 else " minutos")


if __name__ == "__main__":
    for h in range(24):
        for m in range(60):
            print(f"{h:02d}:{m:02d}\t{base(h, m)}")
