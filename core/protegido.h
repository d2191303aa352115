// A shared record that owns its mutex: the lock is the only way to the value. Copy out what
// you need, release, and only then make network requests or play audio.
#pragma once

#include <mutex>
#include <utility>

namespace ondivox {

template <typename T>
class Protegido {
public:
    Protegido() = default;
    explicit Protegido(T inicial) : valor_(std::move(inicial)) {}

    template <typename F>
    decltype(auto) con(F&& f) {
        std::lock_guard l(m_);
        return std::forward<F>(f)(valor_);
    }
    template <typename F>
    decltype(auto) con(F&& f) const {
        std::lock_guard l(m_);
        return std::forward<F>(f)(valor_);
    }
    T copia() const {
        std::lock_guard l(m_);
        return valor_;
    }
    void poner(T nuevo) {
        std::lock_guard l(m_);
        valor_ = std::move(nuevo);
    }

private:
    mutable std::mutex m_;  // guards valor_
    T valor_{};
};

}  // namespace ondivox
