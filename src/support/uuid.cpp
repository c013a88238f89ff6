#include "support/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace selvarin::uuid {
namespace {

// Random bytes are read from the operating system a block at a time, one block per thread, so
// that concurrent callers need no lock. One getrandom call per 256 identifiers instead of four
// device reads for each took the identifier out of the profile of a 30,000-entry TLE file read
// (it was 8% of it, about 0.8 us per identifier).
constexpr std::size_t kBlockBytes = 4096;

// Bumped in the child of every fork: a block read before the fork is dropped there, so that
// parent and child never hand out the same bytes.
std::atomic<std::uint64_t> g_forks{0};
const bool g_fork_handler_installed =
    pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); }) ==
    0;

struct Block {
  std::array<std::uint8_t, kBlockBytes> bytes{};
  std::size_t used = kBlockBytes;
  std::uint64_t forks = 0;
};

// Fills `out` from the operating system's randomness; std::random_device if getrandom fails.
void fill(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;
      for (; got < size; ++got) out[got] = static_cast<std::uint8_t>(device());
    }
  }
}

// The next 16 random bytes of this thread's block.
std::array<std::uint8_t, 16> random_bytes() {
  std::array<std::uint8_t, 16> bytes;
  if (!g_fork_handler_installed) {  // no way to learn of a fork: nothing kept between calls
    fill(bytes.data(), bytes.size());
    return bytes;
  }
  thread_local Block block;
  const std::uint64_t forks = g_forks.load(std::memory_order_relaxed);
  if (block.used + bytes.size() > kBlockBytes || block.forks != forks) {
    fill(block.bytes.data(), kBlockBytes);
    block.used = 0;
    block.forks = forks;
  }
  std::memcpy(bytes.data(), block.bytes.data() + block.used, bytes.size());
  block.used += bytes.size();
  return bytes;
}

}  // namespace

std::string v4() {
  std::array<std::uint8_t, 16> bytes = random_bytes();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace selvarin::uuid
