/*
 * Runs the calculation on the thread of one waiting caller, outside the lock, and hands its result
 * or exception to the others.
 */
#include "core/compartido.h"

namespace ondivox {

std::shared_ptr<const std::string> CalculoCompartido::pedir() {
    std::unique_lock l(m_);
    // The one in progress, if any, began before this call: the next is ours.
    const std::uint64_t mio = empezados_ + 1;
    // With three finished and the fourth running, a new caller needs the fifth: when the fourth
    // ends, one waiter computes it and the rest wait again.
    while (terminados_ < mio) {
        if (calculando_) {
            cv_.wait(l);
            continue;
        }
        calculando_ = true;
        ++empezados_;
        l.unlock();
        std::shared_ptr<const std::string> r;
        std::exception_ptr e;
        try {
            r = std::make_shared<const std::string>(calcular_());
        } catch (...) {
            e = std::current_exception();
        }
        l.lock();
        calculando_ = false;
        ++terminados_;
        ultimo_ = std::move(r);
        error_ = e;
        cv_.notify_all();
    }
    if (error_) std::rethrow_exception(error_);
    return ultimo_;
}

}  // namespace ondivox
