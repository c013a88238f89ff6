// Random identifiers.
#pragma once

#include <string>

namespace selvarin::uuid {

// A random version-4 UUID from the operating system's randomness, in hyphenated lower-case
// text ("1b4e28ba-2fa1-41d2-883f-0016d3cca427").
std::string v4();

}  // namespace selvarin::uuid
