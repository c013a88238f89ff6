// Hash maps keyed by text whose hashing is seeded once per process from the operating system's
// randomness, so that their iteration order is not defined and differs between processes: no
// caller can come to rely on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

namespace selvarin {

// The text hash mixed with the process seed (the splitmix64 finaliser, so that every bit of the
// seed reaches every bit of the bucket index). Transparent: a map may be searched with a
// std::string_view without building a std::string.
struct SeededHash {
  using is_transparent = void;

  static std::uint64_t seed() {
    static const std::uint64_t value = [] {
      std::random_device device;
      return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return value;
  }

  std::size_t operator()(std::string_view text) const noexcept {
    std::uint64_t z = std::hash<std::string_view>{}(text) ^ seed();
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;

}  // namespace selvarin
