// An environment variable set (or unset) for one test, put back as it was at the end.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/sistema.h"

namespace ondivox::pruebas {

class Variable {
  public:
    Variable(std::string nombre, std::optional<std::string> valor)
        : nombre_(std::move(nombre)), antes_(plataforma::variable(nombre_)) {
        poner(valor);
    }
    ~Variable() { poner(antes_); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    void poner(const std::optional<std::string>& v) {
        if (v) {
            plataforma::fijar_variable(nombre_, *v);
        } else {
            plataforma::borrar_variable(nombre_);
        }
    }
    std::string nombre_;
    std::optional<std::string> antes_;
};

}  // namespace ondivox::pruebas
