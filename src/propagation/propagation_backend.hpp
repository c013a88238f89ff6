// The propagation backend a caller may choose; every backend gives the same results.
#pragma once

#include <cstdint>

namespace selvarin {

enum class PropagationBackend : std::uint8_t { Auto = 0, Cpu = 1 };

}  // namespace selvarin
