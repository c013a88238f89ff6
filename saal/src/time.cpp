#include "saal/src/time.hpp"

#include "saal/src/failure.hpp"
#include "saal/src/get_set_string.hpp"
#include "saal_engine.h"

namespace saal::time {

selvarin::Result<void> load_constants(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return selvarin::Error::value("Path holds a zero byte: " + decode_utf8_lossy(path));
  }
  return check_status(TConLoadFile(path.c_str()));
}

double utc_to_tai(double ds50_utc) { return UTCToTAI(ds50_utc); }
double utc_to_ut1(double ds50_utc) { return UTCToUT1(ds50_utc); }
double utc_to_tt(double ds50_utc) { return UTCToET(ds50_utc); }
double tai_to_utc(double ds50_tai) { return TAIToUTC(ds50_tai); }
double tai_to_ut1(double ds50_tai) { return TAIToUT1(ds50_tai); }

double dtg_to_ds50(std::string_view dtg) {
  const GetSetString buffer = GetSetString::from(dtg);
  return DTGToUTC(buffer.data());
}

namespace {
template <void (*Write)(double, char*)>
std::string dtg(double ds50_utc) {
  GetSetString buffer;
  Write(ds50_utc, buffer.data());
  return buffer.value();
}
}  // namespace

std::string ds50_to_dtg15(double ds50_utc) { return dtg<&UTCToDTG15>(ds50_utc); }
std::string ds50_to_dtg17(double ds50_utc) { return dtg<&UTCToDTG17>(ds50_utc); }
std::string ds50_to_dtg19(double ds50_utc) { return dtg<&UTCToDTG19>(ds50_utc); }
std::string ds50_to_dtg20(double ds50_utc) { return dtg<&UTCToDTG20>(ds50_utc); }

YearDay ds50_to_year_doy(double ds50_utc) {
  YearDay result{0, 0.0};
  UTCToYrDays(ds50_utc, &result.year, &result.day_of_year);
  return result;
}

Components ds50_to_ymd_components(double ds50_utc) {
  Components c{0, 0, 0, 0, 0, 0.0};
  UTCToTimeComps2(ds50_utc, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second);
  return c;
}

double ymd_components_to_ds50(std::int32_t year, std::int32_t month, std::int32_t day,
                              std::int32_t hour, std::int32_t minute, double second) {
  return TimeComps2ToUTC(year, month, day, hour, minute, second);
}

double get_fk4_greenwich_angle(double ds50_ut1) { return ThetaGrnwchFK4(ds50_ut1); }
double get_fk5_greenwich_angle(double ds50_ut1) { return ThetaGrnwchFK5(ds50_ut1); }

}  // namespace saal::time
