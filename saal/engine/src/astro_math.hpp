// Small fixed-size vector and matrix helpers of the AstroFunc library: 3-vectors, 3x3 rotation
// matrices laid out as ERFA's r-matrices, angle wrapping and the output helpers of the C entry
// points. Everything is on the stack; nothing allocates.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "constants.hpp"

namespace saal_engine::astro {

using Vec3 = std::array<double, 3>;

// A 3x3 matrix, row-major, passed to ERFA as its double[3][3] r-matrix.
struct Mat3 {
  double r[3][3];
};

inline constexpr Mat3 kIdentity{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }

// m * v.
inline Vec3 mul(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = m.r[i][0] * v[0] + m.r[i][1] * v[1] + m.r[i][2] * v[2];
  return out;
}
// transpose(m) * v: the inverse rotation.
inline Vec3 tmul(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (int i = 0; i < 3; ++i) out[i] = m.r[0][i] * v[0] + m.r[1][i] * v[1] + m.r[2][i] * v[2];
  return out;
}
// a * b.
inline Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.r[i][j] = a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j];
  return out;
}

// Rotation of the reference frame about z by `angle` (rad), ERFA's R3 sign convention:
// Rz(angle) * v gives the components of v in axes turned anticlockwise by `angle` seen from +z.
inline Mat3 rot_z(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
}

// Velocity of a point fixed to the Earth at `r` (km), seen in a non-rotating frame sharing the
// Earth's z axis: w x r with w = (0, 0, Earth rotation rate).
inline Vec3 earth_rotation_velocity(const Vec3& r) {
  constexpr double w = wgs72::kEarthRotationRate;
  return {-w * r[1], w * r[0], 0.0};
}

// Angle in degrees wrapped into [0, 360): 360 and angles that round up to it give 0. The one
// wrapping rule of the engine's angle outputs. fmod returns an argument below one turn
// unchanged, so such an angle skips the call (most outputs are atan2 results in [-180, 180]).
inline double wrap_degrees(double deg) {
  double out = std::fabs(deg) < 360.0 ? deg : std::fmod(deg, 360.0);
  if (out < 0.0) out += 360.0;
  return out >= 360.0 ? 0.0 : out;
}

inline bool finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
inline bool finite(const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Reads three values of a C array (zeros for a null pointer, which the caller reports).
inline Vec3 load3(const double* p) { return p ? Vec3{p[0], p[1], p[2]} : Vec3{}; }

inline void store(double* out, const Vec3& v) {
  if (out) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
  }
}
inline void store_zeros(double* out, std::size_t n) {
  if (out)
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
}

}  // namespace saal_engine::astro
