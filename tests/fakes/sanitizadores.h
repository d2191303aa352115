// Whether this test program runs under ASan or TSan. GCC names them with macros, clang with
// __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CON_TSAN 1
#endif
#endif

namespace ondivox::pruebas {

#if defined(CON_ASAN) || defined(CON_TSAN)
inline constexpr bool BAJO_SANITIZADORES = true;
#else
inline constexpr bool BAJO_SANITIZADORES = false;
#endif

}  // namespace ondivox::pruebas
