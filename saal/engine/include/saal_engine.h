/*
 * The astrodynamics engine: the C entry points of the DllMain, TimeFunc, AstroFunc, Tle, Sgp4Prop,
 * SatState, Sensor and Obs libraries that the interface in saal/src calls.
 *
 * Conventions shared by every entry point:
 *  - A function returning int32_t returns a status: 0 is success, non-zero a failure whose text
 *    GetLastErrMsg gives on the same thread. Outputs are always written, zero when invalid.
 *  - A function returning a key returns 0 on failure (valid keys are 1 or more).
 *  - Functions with no status never fail; where they cannot compute a result they write zeros
 *    (the geometric conversions). The time-system conversions have a result for every day
 *    count, -1.0 included (a NaN gives NaN); DTGToUTC gives -1.0 for a text it cannot read.
 *  - Text arguments are zero-terminated and read up to 512 bytes. Text outputs go into a caller
 *    buffer of at least 513 bytes (SAAL_TEXT_SIZE) and are always zero-terminated.
 *  - Day counts are days since 1950 January 0.0 UTC: 1950-01-01 00:00 is 1.0.
 *  - Every function may be called from many threads at once.
 */
#ifndef SAAL_ENGINE_H
#define SAAL_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every text buffer exchanged with the engine: 512 bytes of text and a zero byte. */
#define SAAL_TEXT_SIZE 513

/* ---- DllMain ---------------------------------------------------------------------------- */

/* Sets the key mode of all stores. Mode 0 and 1 are accepted (keys are unique and never reused
 * in both); any other mode is an error. */
int32_t SetAllKeyMode(int32_t key_mode);

/* Writes the text of the last error raised on the calling thread (empty when none). */
void GetLastErrMsg(char last_error[SAAL_TEXT_SIZE]);

/* ---- TimeFunc --------------------------------------------------------------------------- */

/* Loads a time-constants file (format: see the README). On failure nothing of the file is kept. */
int32_t TConLoadFile(const char* path);

double UTCToTAI(double ds50_utc);
double TAIToUTC(double ds50_tai);
double UTCToUT1(double ds50_utc);
double TAIToUT1(double ds50_tai);
/* Ephemeris time, taken as TT = TAI + 32.184 s. */
double UTCToET(double ds50_utc);

/* Calendar components and texts of a UTC day count: a day that ends in a leap second lasts
 * 86401 s and its last minute reads 60.x during the leap second. */
void UTCToTimeComps2(double ds50_utc, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                     int32_t* minute, double* second);
double TimeComps2ToUTC(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       double second);
void UTCToYrDays(double ds50_utc, int32_t* year, double* day_of_year);
double YrDaysToUTC(int32_t year, double day_of_year);

/* Reads any of the four DTG layouts back into a day count. */
double DTGToUTC(const char* dtg);
void UTCToDTG15(double ds50_utc, char dtg[SAAL_TEXT_SIZE]); /* YYDDDHHMMSS.SSS */
void UTCToDTG17(double ds50_utc, char dtg[SAAL_TEXT_SIZE]); /* YYYY/DDD.DDDDDDDD */
void UTCToDTG19(double ds50_utc, char dtg[SAAL_TEXT_SIZE]); /* YYYYMonDDHHMMSS.SSS */
void UTCToDTG20(double ds50_utc, char dtg[SAAL_TEXT_SIZE]); /* YYYY/DDD HHMM SS.SSS */

/* The same for a day count in a time system: SAAL_TIME_SYSTEM_UTC reads as the functions above,
 * the other three on days of 86400 s, leap-second days included. Another number gives no
 * result: zero components, an empty text, -1.0 for a day count. (DTG17 and the day of the year
 * carry the day count's own fraction, the same in every system.) */
#define SAAL_TIME_SYSTEM_UTC 0
#define SAAL_TIME_SYSTEM_TAI 1
#define SAAL_TIME_SYSTEM_UT1 2
#define SAAL_TIME_SYSTEM_TT 3
void Ds50ToTimeComps2(int32_t time_system, double ds50, int32_t* year, int32_t* month,
                      int32_t* day, int32_t* hour, int32_t* minute, double* second);
double TimeComps2ToDs50(int32_t time_system, int32_t year, int32_t month, int32_t day,
                        int32_t hour, int32_t minute, double second);
double DTGToDs50(int32_t time_system, const char* dtg);
void Ds50ToDTG15(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]);
void Ds50ToDTG19(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]);
void Ds50ToDTG20(int32_t time_system, double ds50, char dtg[SAAL_TEXT_SIZE]);

/* Greenwich angles in radians, [0, 2 pi), of a UT1 day count. */
double ThetaGrnwchFK4(double ds50_ut1);
double ThetaGrnwchFK5(double ds50_ut1);

/* ---- AstroFunc -------------------------------------------------------------------------- */

/* Frame rotations of a position (km) and velocity (km/s) at a UTC day count. */
void ECIToEFGTime(double ds50_utc, const double pos_eci[3], const double vel_eci[3],
                  double pos_efg[3], double vel_efg[3]);
void EFGToECITime(double ds50_utc, const double pos_efg[3], const double vel_efg[3],
                  double pos_eci[3], double vel_eci[3]);
void ECRToEFGTime(double ds50_utc, const double pos_ecr[3], const double vel_ecr[3],
                  double pos_efg[3], double vel_efg[3]);
void EFGToECRTime(double ds50_utc, const double pos_efg[3], const double vel_efg[3],
                  double pos_ecr[3], double vel_ecr[3]);
/* TEME of date <-> J2000 at a TAI day count. `spectr` must be 0; `nut_terms` is the number of
 * nutation terms of the IAU 1980 series to use (1..106). */
void RotDateToJ2K(int32_t spectr, int32_t nut_terms, double ds50_tai, const double pos_date[3],
                  const double vel_date[3], double pos_j2k[3], double vel_j2k[3]);
void RotJ2KToDate(int32_t spectr, int32_t nut_terms, double ds50_tai, const double pos_j2k[3],
                  const double vel_j2k[3], double pos_date[3], double vel_date[3]);

/* Geodetic positions are [latitude deg, longitude deg, altitude km] on the WGS-72 ellipsoid. */
void XYZToLLH(double theta_g, const double pos_eci[3], double llh[3]);
void XYZToLLHTime(double ds50_utc, const double pos_eci[3], double llh[3]);
void LLHToXYZTime(double ds50_utc, const double llh[3], double pos_eci[3]);
void LLHToEFGPos(const double llh[3], double pos_efg[3]);
void EFGPosToLLH(const double pos_efg[3], double llh[3]);

/* Topocentric components of a satellite seen from a sensor, both in TEME:
 * [ra, dec, az, el (deg), range (km), ra rate, dec rate, az rate, el rate (deg/s),
 *  range rate (km/s)]. `theta` is the sensor's local sidereal angle (rad), `lat` its geodetic
 * latitude (deg). */
void ECIToTopoComps(double theta, double lat, const double sen_pos[3], const double sat_pos[3],
                    const double sat_vel[3], double topo[10]);
/* The inverse, from [range, az, el, range rate, az rate, el rate]. */
void RAEToECI(double theta, double lat, const double rae[6], const double sen_pos[3],
              double sat_pos[3], double sat_vel[3]);
void RaDecToAzElTime(double ds50_utc, double lat, double lon, double ra, double dec, double* az,
                     double* el);
/* Right ascension and declination between a mean equinox (year-of-equinox code: 0 of date,
 * 1 of year, 2 J2000, 3 B1950) and the true equator and equinox of date. */
void RotRADec_EqnxToDate(int32_t nut_terms, int32_t eqnx_code, double ds50_utc, double ra_in,
                         double dec_in, double* ra_out, double* dec_out);
void RotRADec_DateToEqnx(int32_t nut_terms, int32_t eqnx_code, double ds50_utc, double ra_in,
                         double dec_in, double* ra_out, double* dec_out);
/* Right ascension and declination between the frames of two UTC day counts: rotation code 1
 * TEME at ds50_utc_in to the mean equator and equinox of ds50_utc_out, 2 the mean equator and
 * equinox of ds50_utc_in to TEME at ds50_utc_out. */
void RotRADecl(int32_t nut_terms, int32_t dir, double ds50_utc_in, double ra_in, double dec_in,
               double ds50_utc_out, double* ra_out, double* dec_out);

/* Keplerian arrays: [a km, e, i, mean anomaly, raan, argument of perigee (deg)].
 * Equinoctial arrays: [af, ag, chi, psi, mean longitude (deg), mean motion (rev/day)]. */
void PosVelToKep(const double pos[3], const double vel[3], double kep[6]);
void KepToPosVel(const double kep[6], double pos[3], double vel[3]);
void KepToEqnx(const double kep[6], double eqnx[6]);
void EqnxToKep(const double eqnx[6], double kep[6]);
void KepOscToMean(const double osc[6], double mean[6]);
double AToN(double semi_major_axis);
double NToA(double mean_motion);
double BrouwerToKozai(double eccentricity, double inclination, double brouwer_mean_motion);
double KozaiToBrouwer(double eccentricity, double inclination, double kozai_mean_motion);

/* Records the planetary-ephemeris path and span; the Sun and Moon come from analytic theories. */
int32_t JplSetParameters(const char* path, double ds50_start, double ds50_stop);
void JplCompSunMoonPos(double ds50_utc, double sun_pos[3], double moon_pos[3]);

/* ---- Tle -------------------------------------------------------------------------------- */

#define SAAL_TLE_ARRAY_SIZE 64

int32_t TleLinesToArray(const char* line1, const char* line2, double tle[SAAL_TLE_ARRAY_SIZE],
                        char tle_text[SAAL_TEXT_SIZE]);
int32_t TleGPArrayToLines(const double tle[SAAL_TLE_ARRAY_SIZE], const char* tle_text,
                          char line1[SAAL_TEXT_SIZE], char line2[SAAL_TEXT_SIZE]);
int64_t TleAddSatFrArray(const double tle[SAAL_TLE_ARRAY_SIZE], const char* tle_text);
int32_t TleRemoveSat(int64_t sat_key);
int32_t GetCheckSums(const char* line1, const char* line2, int32_t* check_sum1,
                     int32_t* check_sum2, int32_t* error_code);

/* ---- Sgp4Prop --------------------------------------------------------------------------- */

#define SAAL_SGP4_OUTPUT_SIZE 64

int32_t Sgp4InitSat(int64_t sat_key);
int32_t Sgp4RemoveSat(int64_t sat_key);
int32_t Sgp4PropDs50UtcPosVel(int64_t sat_key, double ds50_utc, double pos[3], double vel[3]);
/* `time_type` 0: `time` is minutes since the element set's epoch; 1: a UTC day count. */
int32_t Sgp4PropAll(int64_t sat_key, int32_t time_type, double time,
                    double out[SAAL_SGP4_OUTPUT_SIZE]);
int32_t Sgp4ReepochTLE(int64_t sat_key, double ds50_utc, char line1[SAAL_TEXT_SIZE],
                       char line2[SAAL_TEXT_SIZE]);
int32_t XpGetNativeElts(int64_t sat_key, double ds50_utc, double elements[6],
                        double element_rates[6]);

/* ---- SatState --------------------------------------------------------------------------- */

#define SAAL_RELATIVE_STATE_SIZE 100

/* Relative state of a secondary to a primary, both TEME [x, y, z, vx, vy, vz]. */
int32_t SatStateEphCom_OS(const double primary[6], const double secondary[6], double ds50_utc,
                          int32_t option, double out[SAAL_RELATIVE_STATE_SIZE]);

/* ---- Sensor ----------------------------------------------------------------------------- */

/* The sensor store: sensors read from sensor files (format: see the README), each under a key
 * (1 or more, unique, never reused), in load order. A sensor of a number already loaded replaces
 * the earlier one, which loses its key; the new one takes a new key at the end of the order. */

#define SAAL_SENSOR_ARRAY_SIZE 128
/* The one key order of SensorGetLoaded: load order. */
#define SAAL_SENSOR_ORDER_LOADED 2

/* Loads every sensor of a file, or none: on failure the store is as it was and the error text
 * names the file and, for a line that does not decode, the line. */
int32_t SensorLoadFile(const char* path);
int32_t SensorGetCount(void);
/* Writes the keys in `order` into `sen_keys`, which has `capacity` places; the places left are 0.
 * Fails, writing zeros, for another order or when more keys are loaded than places given. */
int32_t SensorGetLoaded(int32_t order, int64_t* sen_keys, int32_t capacity);
/* The key of the sensor numbered `sensor_number`, or 0 (an error) when none is loaded. */
int64_t SensorGetSenKey(int32_t sensor_number);
/* The sensor array (0 number, 10 location type, 11..13 position, 110..115 the noises; every
 * other value 0) and the 27-byte sensor text (the number in bytes 0..2, the description
 * blank-padded in bytes 3..26). */
int32_t SensorDataToArray(int64_t sen_key, double values[SAAL_SENSOR_ARRAY_SIZE],
                          char text[SAAL_TEXT_SIZE]);
int32_t SensorRemoveAll(void);

/* ---- Obs -------------------------------------------------------------------------------- */

/* The observation store: records read from B3 files (layout: see the README), each under a key
 * (1 or more, unique, never reused), in load order. */

#define SAAL_OBS_EXTENSION_SIZE 128
/* The one key order of ObsGetLoaded: load order. */
#define SAAL_OBS_ORDER_LOADED 9

/* Loads every record of a B3 file, or none: on failure the store is as it was and the error text
 * ("Error loading B3 file: " and the path) names the file and, for a line that does not decode,
 * the line. */
int32_t ObsLoadFile(const char* path);
int32_t ObsGetCount(void);
/* As SensorGetLoaded. */
int32_t ObsGetLoaded(int32_t order, int64_t* obs_keys, int32_t capacity);
/* The fields of a record: classification and observation type as one-byte texts, time as a UTC
 * day count, angles in degrees, range km, range rate km/s (for types 5 and 9 the equinox
 * indicator 0..3), rates deg/s, range acceleration km/s^2, `pos` the sensor's EFG position (km,
 * types 8 and 9). Places a type does not carry, the track indicator, ASTAT, site and SPADOC tags,
 * the velocity and the extension array are 0. */
int32_t ObsGetAllFields(int64_t obs_key, char sec_class[SAAL_TEXT_SIZE], int32_t* sat_num,
                        int32_t* sen_num, double* obs_time, double* elev_or_dec,
                        double* az_or_ra, double* range, double* range_rate, double* elev_rate,
                        double* az_rate, double* range_accel, char obs_type[SAAL_TEXT_SIZE],
                        int32_t* trk_ind, int32_t* astat, int32_t* site_tag,
                        int32_t* spadoc_tag, double pos[3], double vel[3],
                        double extension[SAAL_OBS_EXTENSION_SIZE]);
/* 0..9 for the characters '0'..'9', -1 for any other. */
int32_t ObsTypeCToI(char obs_type);
int32_t ObsRemoveAll(void);

#ifdef __cplusplus
}
#endif

#endif /* SAAL_ENGINE_H */
