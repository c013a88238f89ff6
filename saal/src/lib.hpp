// Foundation of the engine interface: load-time set-up, key mode, asset directory. The last
// error text and the rules by which an output means failure are in failure.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "saal/src/failure.hpp"
#include "support/result.hpp"

namespace saal {

// The load-time set-up: key mode 1, then the time constants and the planetary-ephemeris file
// from the asset directory. Runs once, before the module initialiser; it raises nothing, and
// what failed is kept for `initialization_error`.
void initialize() noexcept;

// What made the load-time set-up stop, when it did.
const std::optional<std::string>& initialization_error() noexcept;

selvarin::Result<void> set_key_mode(int mode);

// SAAL_ASSET_DIRECTORY when it is set, valid UTF-8 and names something that exists; otherwise
// the directory of the running executable; none when that cannot be found.
std::optional<std::filesystem::path> get_asset_directory();

// Loads "time_constants.dat" from the asset directory when it is there.
selvarin::Result<void> initialize_time_constants();

// Registers "JPLcon_1950_2050.405" from the asset directory when it is there.
selvarin::Result<void> initialize_jpl_ephemeris();

}  // namespace saal
