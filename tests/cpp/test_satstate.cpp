// Tests of the SatState library: the relative state of a secondary to a primary.
#include <array>
#include <cmath>
#include <string>

#include "engine_check.hpp"
#include "saal_engine.h"

namespace {

using State = std::array<double, 6>;
using Out = std::array<double, SAAL_RELATIVE_STATE_SIZE>;
using Matrix = std::array<std::array<double, 3>, 3>;

constexpr double kRadToDeg = 57.29577951308232;

struct Result {
  int status;
  Out out;
};

Result relative(const State& primary, const State& secondary, int option = 1) {
  Result r{};
  r.out.fill(-7.0);  // every value must be written
  r.status = SatStateEphCom_OS(primary.data(), secondary.data(), 27000.5, option, r.out.data());
  return r;
}

// A rotation about an arbitrary axis, so that the frame is not lined up with TEME.
Matrix rotation() {
  const double ax[3] = {0.48, -0.36, 0.8};  // unit axis
  const double a = 1.234;
  const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
  const double x = ax[0], y = ax[1], z = ax[2];
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

State rotate(const Matrix& m, const State& s) {
  State out{};
  for (int block = 0; block < 2; ++block) {
    for (int i = 0; i < 3; ++i) {
      double sum = 0.0;
      for (int j = 0; j < 3; ++j) sum += m[i][j] * s[3 * block + j];
      out[3 * block + i] = sum;
    }
  }
  return out;
}

// A circular primary on the x axis moving along +y: radial = +x, in-track = +y, cross-track = +z.
constexpr double kR = 7000.0;
constexpr double kV = 7.546;
const State kPrimary = {kR, 0, 0, 0, kV, 0};

struct Case {
  const char* what;
  State secondary;
  std::array<double, 12> want;  // worked by hand from the definitions
};

}  // namespace

int main() {
  // ---- Hand-worked offsets along each axis, in TEME as given and in a rotated frame ---------
  {
    const double h_p = kR * kV;
    const Case cases[] = {
        {"radial 1 km", {kR + 1, 0, 0, 0, kV, 0},
         {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, (kR + 1) * kV - h_p}},
        {"in-track 2 km (ahead)", {kR, 2, 0, 0, kV, 0},
         {2, 2 / kV, 0, 2, 0, 0, 0, 0, 0, 0, std::sqrt(kR * kR + 4) - kR,
          std::sqrt(kR * kR + 4) * kV * (kR / std::sqrt(kR * kR + 4)) - h_p}},
        {"in-track 2 km (behind)", {kR, -2, 0, 0, kV, 0},
         {2, -2 / kV, 0, -2, 0, 0, 0, 0, 0, 0, std::sqrt(kR * kR + 4) - kR, 0}},
        {"cross-track 3 km", {kR, 0, 3, 0, kV, 0},
         {3, 0, 0, 0, 3, 0, 0, 0, 0, std::asin(3 / std::sqrt(kR * kR + 9)) * kRadToDeg,
          std::sqrt(kR * kR + 9) - kR, std::sqrt(9 * kV * kV + kR * kR * kV * kV) - h_p}},
        {"velocity difference", {kR, 0, 0, 0.001, kV + 0.002, -0.003},
         {0, 0, 0, 0, 0, std::sqrt(1e-6 + 4e-6 + 9e-6), 0.001, 0.002, -0.003, 0, 0,
          kR * std::sqrt(0.003 * 0.003 + (kV + 0.002) * (kV + 0.002)) - h_p}},
        {"same state", kPrimary, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // In both in-track cases the offset lies along v_s, so |r_s x v_s| = R V and value 11 is 0.
    const Matrix m = rotation();
    for (const Case& c : cases) {
      for (int rotated = 0; rotated < 2; ++rotated) {
        const State p = rotated ? rotate(m, kPrimary) : kPrimary;
        const State s = rotated ? rotate(m, c.secondary) : c.secondary;
        const Result r = relative(p, s);
        CHECK_EQ(r.status, 0);
        for (int i = 0; i < 12; ++i) {
          // Positions to 1e-9 km, velocities to 1e-12 km/s, angular momentum to 1e-8 km^2/s.
          const double tol = (i >= 5 && i <= 8) ? 1e-12 : (i == 11 ? 1e-8 : 1e-9);
          check::report(std::fabs(r.out[i] - c.want[i]) <= tol, __FILE__, __LINE__,
                        std::string(c.what) + (rotated ? " (rotated)" : "") + " value " +
                            std::to_string(i) + ": got " + check::show(r.out[i]) + ", want " +
                            check::show(c.want[i]));
        }
        for (int i = 12; i < SAAL_RELATIVE_STATE_SIZE; ++i) CHECK_EQ(r.out[i], 0.0);
      }
    }
  }

  // ---- A general offset: the components rebuild the range and the velocity ----------------
  {
    const State s = {kR + 3.0, -4.0, 12.0, 0.01, kV - 0.02, 0.005};
    const Result r = relative(kPrimary, s);
    CHECK_NEAR(std::hypot(r.out[2], r.out[3], r.out[4]), r.out[0], 1e-12);
    CHECK_NEAR(r.out[0], 13.0, 1e-12);
    CHECK_NEAR(std::hypot(r.out[6], r.out[7], r.out[8]), r.out[5], 1e-15);
    CHECK_NEAR(r.out[1], -4.0 / kV, 1e-12);
    // Beta is the secondary's elevation above the primary's orbit plane.
    CHECK_NEAR(r.out[9], std::asin(12.0 / std::sqrt((kR + 3) * (kR + 3) + 16 + 144)) * kRadToDeg,
               1e-12);
    // A retrograde primary (velocity along -y) flips the in-track and cross-track axes.
    const Result retro = relative({kR, 0, 0, 0, -kV, 0}, s);
    CHECK_NEAR(retro.out[3], 4.0, 1e-12);
    CHECK_NEAR(retro.out[4], -12.0, 1e-12);
    CHECK_NEAR(retro.out[9], -r.out[9], 1e-12);
  }

  // ---- Refusals and degenerate input never crash -----------------------------------------
  {
    const State s = {kR + 1, 0, 0, 0, kV, 0};
    Result r = relative(kPrimary, s, 0);
    CHECK(r.status != 0);
    for (double x : r.out) CHECK_EQ(x, 0.0);
    r = relative(kPrimary, s, 2);
    CHECK(r.status != 0);

    // A non-finite component: the twelve values are NaN (never a zero separation), the rest 0.
    for (int i = 0; i < 12; ++i) {
      State p = kPrimary, q = s;
      (i < 6 ? p[i] : q[i - 6]) = i % 2 ? std::nan("") : INFINITY;
      r = relative(p, q);
      CHECK(r.status != 0);
      for (int k = 0; k < 12; ++k) CHECK(std::isnan(r.out[k]));
      for (int k = 12; k < SAAL_RELATIVE_STATE_SIZE; ++k) CHECK_EQ(r.out[k], 0.0);
    }

    // Undefined axes: range, velocity, height and angular momentum are still given.
    r = relative({0, 0, 0, 0, 0, 0}, s);
    CHECK(r.status != 0);
    CHECK_NEAR(r.out[0], kR + 1, 1e-9);
    CHECK_NEAR(r.out[5], kV, 1e-12);
    CHECK_NEAR(r.out[10], kR + 1, 1e-9);
    for (int k : {1, 2, 3, 4, 6, 7, 8, 9}) CHECK_EQ(r.out[k], 0.0);
    r = relative({kR, 0, 0, 1.0, 0, 0}, s);  // velocity along the position
    CHECK(r.status != 0);
    CHECK_NEAR(r.out[0], 1.0, 1e-12);
    // A secondary at the centre has no beta.
    r = relative(kPrimary, {0, 0, 0, 0, 0, 0});
    CHECK_EQ(r.status, 0);
    CHECK_EQ(r.out[9], 0.0);
    CHECK_NEAR(r.out[2], -kR, 1e-9);
    // Null pointers.
    CHECK(SatStateEphCom_OS(nullptr, s.data(), 0.0, 1, nullptr) != 0);
  }

  return check::finish("test_satstate");
}
