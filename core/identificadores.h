#pragma once

#include <cstddef>
#include <string>

namespace ondivox {

// A random version-4 identifier as 32 lower-case hexadecimal digits.
std::string uuid4_hex();
// Its first `n` digits: 10 for list records, 8 for pending items, 6 in voice file names,
// 12 for uploaded files.
std::string id_corto(size_t n);

}  // namespace ondivox
