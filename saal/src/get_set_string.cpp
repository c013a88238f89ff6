#include "saal/src/get_set_string.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace saal {

GetSetString GetSetString::from(std::string_view text) {
  GetSetString buffer;
  std::memcpy(buffer.bytes_.data(), text.data(), std::min(text.size(), kCapacity));
  return buffer;
}

std::string GetSetString::value() const {
  const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
  return decode_utf8_lossy(std::string_view(bytes_.data(), end - bytes_.begin()));
}

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at `s[0]`, or, when it is invalid, the length of
// its maximal valid prefix as a negative number (at least 1 byte is always consumed).
int sequence_length(const unsigned char* s, std::size_t available) {
  const unsigned char lead = s[0];
  int length;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= available) return -i;
    const unsigned char c = s[i];
    const bool ok = (i == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return -i;
  }
  return length;
}
}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_length(s + i, bytes.size() - i);
    if (n > 0) {
      text.append(bytes.data() + i, n);
      i += n;
    } else {
      text.append(kReplacement);
      i += -n;
    }
  }
  return text;
}

std::string printable_path(std::string_view path) {
  std::string shown;
  for (const char c : decode_utf8_lossy(path)) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace saal
