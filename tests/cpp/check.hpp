// A minimal test harness for the C++ tests run by ctest: each test file is one executable whose
// checks print the evidence of every failure and whose exit status is the number of failures.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <type_traits>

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

inline std::string show(const std::string& v) { return "\"" + v + "\""; }
inline std::string show(const char* v) { return show(std::string(v)); }
template <class T>
std::string show(const T& v) {
  if constexpr (std::is_floating_point_v<T>) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(v));
    return buf;
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(static_cast<long long>(v));
  } else {
    return "(value)";
  }
}

// Difference of two angles in degrees, wrapped into (-180, 180].
inline double angle_diff(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

// True when the n values are all exactly zero.
inline bool all_zero(const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (v[i] != 0.0) return false;
  }
  return true;
}

// Runs `body` (which returns an exit status) in a forked child and gives the child's exit
// status; a child that has not ended within `seconds` is killed and gives -1, one ended by a
// signal -2.
template <class Body>
int status_of_child(Body body, int seconds) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

inline int finish(const char* name) {
  std::printf("%s: %d failed\n", name, failures());
  return failures() == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK(cond) ::check::report((cond), __FILE__, __LINE__, #cond)
// Each argument is evaluated once.
#define CHECK_EQ(got, want)                                                                 \
  [&](const auto& got_value, const auto& want_value) {                                      \
    ::check::report(got_value == want_value, __FILE__, __LINE__,                            \
                    std::string(#got " == " #want ": got ") + ::check::show(got_value) +    \
                        ", want " + ::check::show(want_value));                             \
  }((got), (want))
#define CHECK_NEAR(got, want, tol)                                                          \
  [&](double got_value, double want_value, double tol_value) {                              \
    ::check::report(std::fabs(got_value - want_value) <= tol_value, __FILE__, __LINE__,     \
                    std::string(#got " ~ " #want ": got ") + ::check::show(got_value) +     \
                        ", want " + ::check::show(want_value) + ", tolerance " +           \
                        ::check::show(tol_value));                                          \
  }((got), (want), (tol))
