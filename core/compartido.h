// A result that callers arriving together share: each gets one computed entirely after it
// asked (never an older one), and while one computation runs, everyone who comes meanwhile
// waits for the single next one. Many pollers then cost a few computations, not one each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ondivox {

class CalculoCompartido {
  public:
    explicit CalculoCompartido(std::function<std::string()> calcular)
        : calcular_(std::move(calcular)) {}

    // The result, or the failure, of a computation begun after this call.
    std::shared_ptr<const std::string> pedir();

  private:
    std::function<std::string()> calcular_;
    std::mutex m_;
    std::condition_variable cv_;
    bool calculando_ = false;
    std::uint64_t empezados_ = 0;
    std::uint64_t terminados_ = 0;
    std::shared_ptr<const std::string> ultimo_;
    std::exception_ptr error_;
};

}  // namespace ondivox
