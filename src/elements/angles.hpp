// Degree-radian scale factors of the element types: the nearest floats to pi/180 and 180/pi,
// always applied by multiplication.
#pragma once

namespace selvarin {

inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace selvarin
