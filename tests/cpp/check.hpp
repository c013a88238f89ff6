// A minimal test harness for the C++ tests run by ctest: each test file is one executable whose
// checks print the evidence of every failure and whose exit status is the number of failures.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace check {

inline int& failures() {
  static int count = 0;
  return count;
}

inline void report(bool ok, const char* file, int line, const std::string& what) {
  if (ok) return;
  ++failures();
  std::fprintf(stderr, "%s:%d: FAILED %s\n", file, line, what.c_str());
}

inline std::string show(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
inline std::string show(long long v) { return std::to_string(v); }
inline std::string show(const std::string& v) { return "\"" + v + "\""; }

inline int finish(const char* name) {
  std::printf("%s: %d failed\n", name, failures());
  return failures() == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK(cond) ::check::report((cond), __FILE__, __LINE__, #cond)
#define CHECK_EQ(got, want)                                                             \
  ::check::report((got) == (want), __FILE__, __LINE__,                                  \
                  std::string(#got " == " #want ": got ") + ::check::show(got) + ", want " + \
                      ::check::show(want))
#define CHECK_NEAR(got, want, tol)                                                          \
  ::check::report(std::fabs(double(got) - double(want)) <= (tol), __FILE__, __LINE__,       \
                  std::string(#got " ~ " #want ": got ") + ::check::show(double(got)) +     \
                      ", want " + ::check::show(double(want)) + ", tolerance " +          \
                      ::check::show(double(tol)))
