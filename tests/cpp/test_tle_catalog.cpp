// TLE files: a read that fails keeps no engine key registered, whichever group or line fails
// and however; a read that succeeds holds one key per TLE until the catalogue is gone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogs/tle_catalog.hpp"
#include "check.hpp"
#include "saal/src/sgp4.hpp"
#include "saal/src/tle.hpp"

namespace {

using selvarin::ErrorKind;
using selvarin::TLE;
using selvarin::TLECatalog;

const std::string kIss1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993";
const std::string kIss2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109";

std::string g_directory;

std::string write_file(const std::string& name, const std::string& content) {
  const std::string path = g_directory + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A key of a new TLE: keys come from one counter, so the keys handed out by a read lie
// between two such keys.
std::int64_t fresh_key() {
  return TLE::from_lines(kIss1, kIss2, std::nullopt).value_or_throw().key();
}

// Whether either engine store still holds `key` (removing it from the TLE store if so).
bool registered(std::int64_t key) {
  const bool in_sgp4 = static_cast<bool>(saal::sgp4::get_position_velocity(key, 27000.0));
  const bool in_tle_store = saal::tle::remove(key) == 0;
  return in_sgp4 || in_tle_store;
}

// Reads `content` as a file and checks that the read fails as `kind`, with no key left.
void fails_without_leaving_keys(const std::string& name, const std::string& content,
                                ErrorKind kind) {
  const std::string path = write_file(name, content);
  const std::int64_t before = fresh_key();
  ErrorKind got = ErrorKind::Value;
  bool failed = false;
  try {
    auto read = TLECatalog::from_tle_file(path);
    if (!read) {
      failed = true;
      got = read.error().kind;
      CHECK(read.error().message.find(path) != std::string::npos);
    }
  } catch (const selvarin::Exception& e) {
    failed = true;
    got = e.error().kind;
    CHECK(e.error().message.find(path) != std::string::npos);
  }
  const std::int64_t after = fresh_key();
  CHECK(failed);
  CHECK(got == kind);
  int left = 0;
  for (std::int64_t key = before + 1; key < after; ++key) left += registered(key) ? 1 : 0;
  if (left != 0) std::fprintf(stderr, "%s: %d keys left registered\n", name.c_str(), left);
  CHECK(left == 0);
  // The failing read did build TLEs before it failed (else the test shows nothing).
  CHECK(after - before > 2);
}

void failed_reads_release_every_tle_they_built() {
  const std::string good = kIss1 + "\n" + kIss2 + "\n";
  const std::string three_good = good + good + good;
  fails_without_leaving_keys("malformed.tle", three_good + "1 garbage\n2 garbage\n",
                             ErrorKind::Fault);
  fails_without_leaving_keys("short.tle", three_good + kIss1 + "\n", ErrorKind::Fault);
  // Case 33334 of the verification set parses, but SGP4 refuses it at its epoch: a value
  // error after three TLEs were built.
  std::string refused_epoch;
  std::ifstream set(std::string(std::getenv("SELVARIN_SGP4_DATA")) + "/SGP4-VER.TLE");
  for (std::string line; std::getline(set, line);) {
    if (line.rfind("1 33334", 0) == 0 || line.rfind("2 33334", 0) == 0) {
      refused_epoch += line.substr(0, 69) + "\n";
    }
  }
  CHECK(refused_epoch.size() == 140);
  fails_without_leaving_keys("refused.tle", three_good + refused_epoch, ErrorKind::Value);
  // Groups are built as their lines are read, so a line that cannot be read fails the read
  // after TLEs were built.
  fails_without_leaving_keys("long_line.tle", three_good + std::string(5000, '1') + "\n",
                             ErrorKind::Value);
  fails_without_leaving_keys("not_utf8.tle", three_good + "\xff\n" + kIss2 + "\n",
                             ErrorKind::Value);
}

void a_good_read_holds_one_key_per_tle_until_the_catalogue_is_gone() {
  const std::string path = write_file("good.tle", "ISS\n" + kIss1 + "\n" + kIss2 + "\n0 ISS 2\n" +
                                                      kIss1 + "\n" + kIss2 + "\n");
  std::vector<std::int64_t> keys;
  {
    TLECatalog catalog = TLECatalog::from_tle_file(path).value_or_throw();
    CHECK(catalog.count() == 2);
    CHECK(catalog.name == path);
    for (const auto& entry : catalog.tles) {
      keys.push_back(entry.second.key());
      CHECK(static_cast<bool>(saal::sgp4::get_position_velocity(entry.second.key(), 27000.0)));
    }
  }
  for (const std::int64_t key : keys) CHECK(!registered(key));
}

}  // namespace

int main() {
  char pattern[] = "/tmp/selvarin-tle-catalog-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  g_directory = pattern;
  failed_reads_release_every_tle_they_built();
  a_good_read_holds_one_key_per_tle_until_the_catalogue_is_gone();
  std::system(("rm -rf '" + g_directory + "'").c_str());
  return check::finish("test_tle_catalog");
}
