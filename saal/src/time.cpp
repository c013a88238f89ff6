/*
 * Forwards day counts and texts to the engine's time routines and copies out the results. Text
 * goes through GetSetString buffers: dtg_to_ds50 copies its input into one, and the formatters
 * have the engine write into a fresh one. Only load_constants checks a status.
 */
#include "saal/src/time.hpp"

#include "saal/src/failure.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal_engine.h"

namespace saal::time {

selvarin::Result<void> load_constants(const std::string& path) {
  // A zero byte would end the C string early, so the engine would see a shorter path; such a path
  // is refused with a value error.
  if (path.find('\0') != std::string::npos) {
    return selvarin::Error::value("Path holds a zero byte: " + decode_utf8_lossy(path));
  }
  return check_status(TConLoadFile(path.c_str()));
}

double utc_to_tai(double ds50_utc) { return UTCToTAI(ds50_utc); }
double utc_to_ut1(double ds50_utc) { return UTCToUT1(ds50_utc); }
// The engine's ET conversion is what this function calls TT.
double utc_to_tt(double ds50_utc) { return UTCToET(ds50_utc); }
double tai_to_utc(double ds50_tai) { return TAIToUTC(ds50_tai); }
double tai_to_ut1(double ds50_tai) { return TAIToUT1(ds50_tai); }

namespace {

// Write fixes the engine writer at compile time, so ds50_to_dtg15, 19 and 20 differ only in the
// function they pass.
template <void (*Write)(std::int32_t, double, char*)>
std::string dtg(std::int32_t time_system, double ds50) {
  GetSetString buffer;
  Write(time_system, ds50, buffer.data());
  return buffer.value();
}

}  // namespace

double dtg_to_ds50(std::int32_t time_system, std::string_view dtg) {
  const GetSetString buffer = GetSetString::from(dtg);
  return DTGToDs50(time_system, buffer.data());
}

std::string ds50_to_dtg15(std::int32_t time_system, double ds50) {
  return dtg<&Ds50ToDTG15>(time_system, ds50);
}
std::string ds50_to_dtg19(std::int32_t time_system, double ds50) {
  return dtg<&Ds50ToDTG19>(time_system, ds50);
}
std::string ds50_to_dtg20(std::int32_t time_system, double ds50) {
  return dtg<&Ds50ToDTG20>(time_system, ds50);
}

std::string ds50_to_dtg17(double ds50) {
  GetSetString buffer;
  UTCToDTG17(ds50, buffer.data());
  return buffer.value();
}

YearDay ds50_to_year_doy(double ds50) {
  // Both fields start at zero, so a field the engine leaves unwritten reads as 0.
  YearDay result{0, 0.0};
  UTCToYrDays(ds50, &result.year, &result.day_of_year);
  return result;
}

Components ds50_to_ymd_components(std::int32_t time_system, double ds50) {
  Components c{0, 0, 0, 0, 0, 0.0};
  Ds50ToTimeComps2(time_system, ds50, &c.year, &c.month, &c.day, &c.hour, &c.minute,
                   &c.second);
  return c;
}

double ymd_components_to_ds50(std::int32_t time_system, std::int32_t year, std::int32_t month,
                              std::int32_t day, std::int32_t hour, std::int32_t minute,
                              double second) {
  return TimeComps2ToDs50(time_system, year, month, day, hour, minute, second);
}

double get_fk4_greenwich_angle(double ds50_ut1) { return ThetaGrnwchFK4(ds50_ut1); }
double get_fk5_greenwich_angle(double ds50_ut1) { return ThetaGrnwchFK5(ds50_ut1); }

}  // namespace saal::time
