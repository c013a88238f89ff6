// The engine interface's text buffers, last error text and asset directory.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "check.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal/src/lib.hpp"
#include "saal/src/time.hpp"
#include "saal_engine.h"
#include "status.hpp"

namespace {

// 600 bytes go in, 512 are kept and byte 512 is the terminating zero, so the buffer spans at least
// 513 bytes.
void text_going_in_keeps_its_first_512_bytes_and_ends_in_zero() {
  const std::string long_text(600, 'x');
  const saal::GetSetString buffer = saal::GetSetString::from(long_text);
  CHECK_EQ(std::strlen(buffer.data()), std::size_t{512});
  CHECK_EQ(buffer.data()[512], '\0');
  CHECK_EQ(buffer.value(), std::string(512, 'x'));
}

void text_coming_out_ends_at_the_first_zero_byte_untrimmed() {
  // A default buffer reads back as empty, and trailing spaces are not trimmed.
  CHECK_EQ(saal::GetSetString().value(), std::string());
  CHECK_EQ(saal::GetSetString::from("abc  ").value(), std::string("abc  "));
  saal::GetSetString buffer = saal::GetSetString::from("ab");
  // Bytes after an inner zero are ignored on reading.
  buffer.data()[1] = '\0';
  CHECK_EQ(buffer.value(), std::string("a"));
}

void invalid_utf8_reads_back_with_replacement_characters() {
  // UTF-8 encoding of U+FFFD, the replacement character.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xC3\xA9", "\xC3\xA9"},                          // valid two-byte sequence
      {"\xE2\x82", replacement},                         // truncated three-byte sequence
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate: each byte
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},       // valid four-byte sequence
  };
  for (const Case& c : cases) CHECK_EQ(saal::GetSetString::from(c.in).value(), c.out);
}

// 511 'a' plus a two-byte character: its lead byte is byte 512 and kept, the second is dropped,
// and the lone lead byte reads back as one replacement.
void a_text_cut_inside_a_character_reads_back_with_a_replacement() {
  std::string text(511, 'a');
  text += "\xC3\xA9";  // the second byte falls beyond the 512 kept
  CHECK_EQ(saal::GetSetString::from(text).value(), std::string(511, 'a') + "\xEF\xBF\xBD");
}

// The worker sees an empty text though the main thread failed just before, and its own failure
// leaves the main thread's text unchanged.
void the_last_error_text_belongs_to_the_thread_that_failed() {
  saal_engine::fail("main thread failure");
  std::string seen_by_worker = "unset";
  std::thread worker([&] {
    seen_by_worker = saal::get_last_error_message();
    saal_engine::fail("worker failure");
  });
  worker.join();
  CHECK_EQ(seen_by_worker, std::string());
  CHECK_EQ(saal::get_last_error_message(), std::string("main thread failure"));
}

// Mode 1 is taken; mode 7 is refused and the message is the engine's own text.
void key_mode_errors_carry_the_engine_text() {
  CHECK(saal::set_key_mode(1).has_value());
  const auto refused = saal::set_key_mode(7);
  CHECK(!refused.has_value());
  if (!refused) CHECK_EQ(refused.error().message, std::string("SetAllKeyMode: unsupported key mode 7"));
}

// A directory that does not exist falls back to the executable's directory, found by the test
// binary being in it; an existing one is used as given, and the variable is removed so nothing
// after sees it.
void a_missing_asset_directory_falls_back_to_the_executable_directory() {
  setenv("SAAL_ASSET_DIRECTORY", "/nonexistent/selvarin/assets", 1);
  const auto directory = saal::get_asset_directory();
  CHECK(directory.has_value());
  if (directory) {
    CHECK(std::filesystem::exists(*directory / "test_saal_foundation"));
  }
  setenv("SAAL_ASSET_DIRECTORY", "/tmp", 1);
  CHECK(saal::get_asset_directory() == std::filesystem::path("/tmp"));
  unsetenv("SAAL_ASSET_DIRECTORY");
}

// 513 bytes exceed the 512 kept; a path with an inner zero byte is refused rather than read up to
// the zero.
void a_path_that_does_not_fit_the_buffer_is_refused() {
  const auto refused = saal::astro::set_jpl_ephemeris_file_path(std::string(513, 'p'));
  CHECK(!refused.has_value());
  const auto zero = saal::time::load_constants(std::string("a\0b", 3));
  CHECK(!zero.has_value());
}

}  // namespace

int main() {
  text_going_in_keeps_its_first_512_bytes_and_ends_in_zero();
  text_coming_out_ends_at_the_first_zero_byte_untrimmed();
  invalid_utf8_reads_back_with_replacement_characters();
  a_text_cut_inside_a_character_reads_back_with_a_replacement();
  the_last_error_text_belongs_to_the_thread_that_failed();
  key_mode_errors_carry_the_engine_text();
  a_missing_asset_directory_falls_back_to_the_executable_directory();
  a_path_that_does_not_fit_the_buffer_is_refused();
  return check::finish("test_saal_foundation");
}
