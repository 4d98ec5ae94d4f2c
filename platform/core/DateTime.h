// TDateTime: days since 30 December 1899, the time of day as the fraction; encoding, decoding and the
// time-stamp form (day number from 1 January of year 1, milliseconds of the day).
#pragma once

#include <cstdint>

namespace lumora {

using TDateTime = double;

// 1899-12-30, the archive's "zero date".
inline constexpr TDateTime ZeroDate = 0.0;
// Days from 0001-01-01 (day 1) to 1899-12-30.
inline constexpr int DateDelta = 693594;
inline constexpr int MSecsPerDay = 24 * 60 * 60 * 1000;

struct TTimeStamp
{
    int Time = 0; // milliseconds since midnight
    int Date = 0; // day number, 1 January of year 1 is day 1
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int min, int sec, int msec);

// Encoding: Try* returns false on an invalid date/time; the others raise EConvertError
// "Invalid argument to date encode" / "Invalid argument to time encode".
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime &result);
TDateTime EncodeDate(int year, int month, int day);
[[nodiscard]] bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp &stamp);

// Whole days and the time fraction; for negative values the time counts away from the date as well.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The local clock.
TDateTime Now();
TDateTime Today();

} // namespace lumora
