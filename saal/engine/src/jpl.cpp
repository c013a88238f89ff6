// The planetary-ephemeris registration. The engine computes the Sun and the Moon from analytic
// theories, so the file is recorded but never read.
#include <mutex>
#include <string>

#include "status.hpp"

namespace {
std::mutex g_jpl_mutex;
std::string g_jpl_path;
double g_jpl_start = 0.0;
double g_jpl_stop = 0.0;
}  // namespace

extern "C" int32_t JplSetParameters(const char* path, double ds50_start, double ds50_stop) {
  return saal_engine::guarded([&] {
    std::lock_guard lock(g_jpl_mutex);
    g_jpl_path.assign(saal_engine::read_text(path));
    g_jpl_start = ds50_start;
    g_jpl_stop = ds50_stop;
    return saal_engine::kOk;
  });
}
