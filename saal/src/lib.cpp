/*
 * Runs the engine's load-time set-up in a fixed order: key mode 1 first, then the time constants,
 * then the planetary-ephemeris file. The first step that fails stops the rest, and its step name
 * and message stay in a file-level optional that initialization_error hands out. Both data files
 * are looked up in the asset directory. A missing directory or file is not a failure, so that step
 * loads nothing and succeeds. A path that is not valid UTF-8 or holds a zero byte is refused
 * before the engine sees it.
 */
#include "saal/src/lib.hpp"

#include <cstdlib>
#include <system_error>

#include "saal/src/astro.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal/src/time.hpp"
#include "saal_engine.h"

namespace saal {
namespace {

// Empty until initialize stops; then "step: message". Only initialize writes it.
std::optional<std::string> g_initialization_error;

constexpr const char* kTimeConstantsFile = "time_constants.dat";
constexpr const char* kJplFile = "JPLcon_1950_2050.405";

// Lossy decoding changes text only where a sequence is invalid, so equality means valid UTF-8.
// Zero bytes pass, which is why data_file_text tests for them separately.
bool is_valid_utf8(std::string_view text) { return decode_utf8_lossy(text) == text; }

// A data-file path fit to hand to the engine: valid text without zero bytes.
selvarin::Result<std::string> data_file_text(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (text.find('\0') != std::string::npos || !is_valid_utf8(text)) {
    return selvarin::Error::runtime("Data file path is not valid text: " +
                                    decode_utf8_lossy(text));
  }
  return text;
}

// The data file `name` in the asset directory, when both exist.
std::optional<std::filesystem::path> find_data_file(const char* name) {
  const auto directory = get_asset_directory();
  if (!directory) return std::nullopt;
  std::filesystem::path path = *directory / name;
  std::error_code ec;
  // An error from exists leaves it false, so a file that cannot be checked counts as absent.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

}  // namespace

void initialize() noexcept {
  try {
    // Returning this lambda's void result from initialize ends the set-up at the first failing
    // step.
    auto failed = [](const char* step, const selvarin::Error& error) {
      g_initialization_error = std::string(step) + ": " + error.message;
    };
    if (auto r = set_key_mode(1); !r) return failed("Setting the key mode failed", r.error());
    if (auto r = initialize_time_constants(); !r) {
      return failed("Loading the time constants failed", r.error());
    }
    if (auto r = initialize_jpl_ephemeris(); !r) {
      return failed("Registering the planetary ephemeris failed", r.error());
    }
  } catch (const std::exception& e) {
    g_initialization_error = std::string("Engine set-up failed: ") + e.what();
  } catch (...) {
    g_initialization_error = "Engine set-up failed";
  }
}

const std::optional<std::string>& initialization_error() noexcept {
  return g_initialization_error;
}

selvarin::Result<void> set_key_mode(int mode) { return check_status(SetAllKeyMode(mode)); }

std::optional<std::filesystem::path> get_asset_directory() {
  std::error_code ec;
  // A variable that is not valid UTF-8 is ignored, and the search falls back to the executable's
  // directory.
  if (const char* variable = std::getenv("SAAL_ASSET_DIRECTORY");
      variable != nullptr && is_valid_utf8(variable)) {
    std::filesystem::path path(variable);
    // Only existence is checked, not that the path is a directory; a failed status call also falls
    // back.
    if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
      return path;
    }
  }
  // On Linux this procfs link names the running executable; any error gives no directory.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

selvarin::Result<void> initialize_time_constants() {
  const auto path = find_data_file(kTimeConstantsFile);
  // An absent file is success: nothing is loaded.
  if (!path) return {};
  auto text = data_file_text(*path);
  if (!text) return std::move(text).error();
  return time::load_constants(text.value());
}

selvarin::Result<void> initialize_jpl_ephemeris() {
  const auto path = find_data_file(kJplFile);
  if (!path) return {};
  auto text = data_file_text(*path);
  if (!text) return std::move(text).error();
  return astro::set_jpl_ephemeris_file_path(text.value());
}

}  // namespace saal
