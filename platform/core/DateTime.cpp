// Calendar arithmetic of TDateTime (proleptic Gregorian calendar, day 0 = 1899-12-30).
#include "platform/core/DateTime.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace lumora {

namespace {

constexpr int DaysPerYear400 = 146097;
constexpr int DaysPerYear100 = 36524;
constexpr int DaysPerYear4 = 1461;

// Days before the first of each month, for ordinary and leap years.
constexpr int CumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Day number of a valid date, 0001-01-01 being day 1.
int DayNumber(int year, int month, int day)
{
    const int y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 + CumulativeDays[IsLeapYear(year)][month - 1] + day;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return CumulativeDays[IsLeapYear(year)][month] - CumulativeDays[IsLeapYear(year)][month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
        && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec)
{
    // 24:00:00.000 is accepted, as the platform does, and means the end of the day.
    if (hour == 24 && min == 0 && sec == 0 && msec == 0)
        return true;
    return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (!IsValidDate(year, month, day))
        return false;
    result = DayNumber(year, month, day) - DateDelta;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (!IsValidTime(hour, min, sec, msec))
        return false;
    result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    int days = stamp.Date;
    if (days <= 0) {
        year = month = day = 0;
        return;
    }
    days -= 1; // days since 0001-01-01
    int y = 1;
    y += 400 * (days / DaysPerYear400);
    days %= DaysPerYear400;
    int centuries = days / DaysPerYear100;
    if (centuries == 4) // the last day of a 400-year cycle
        centuries = 3;
    y += 100 * centuries;
    days -= centuries * DaysPerYear100;
    y += 4 * (days / DaysPerYear4);
    days %= DaysPerYear4;
    int years = days / 365;
    if (years == 4) // the last day of a leap cycle
        years = 3;
    y += years;
    days -= years * 365;
    const bool leap = IsLeapYear(y);
    int m = 1;
    while (m < 12 && days >= CumulativeDays[leap][m])
        ++m;
    year = y;
    month = m;
    day = days - CumulativeDays[leap][m - 1] + 1;
}

void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec)
{
    auto ms = static_cast<int>(DateTimeToTimeStamp(value).Time);
    hour = ms / 3600000;
    ms %= 3600000;
    min = ms / 60000;
    ms %= 60000;
    sec = ms / 1000;
    msec = ms % 1000;
}

int DayOfWeek(TDateTime value)
{
    // Day 1 (0001-01-01) was a Monday.
    return DateTimeToTimeStamp(value).Date % 7 + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value)
{
    // Round to whole milliseconds first so that 23:59:59.9996 does not read back as the same day.
    const std::int64_t totalMs = std::llround(value * MSecsPerDay);
    std::int64_t days = totalMs / MSecsPerDay;
    std::int64_t ms = totalMs % MSecsPerDay;
    // A negative value counts its days backwards but its time of day forwards from that day.
    if (ms < 0)
        ms = -ms;
    return TTimeStamp {static_cast<int>(ms), static_cast<int>(days + DateDelta)};
}

TDateTime TimeStampToDateTime(const TTimeStamp &stamp)
{
    const double days = stamp.Date - DateDelta;
    const double fraction = static_cast<double>(stamp.Time) / MSecsPerDay;
    return days < 0 ? days - fraction : days + fraction;
}

TDateTime DateOf(TDateTime value)
{
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return std::fabs(value - std::trunc(value));
}

TDateTime Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    localtime_r(&t, &local);
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const int ms
        = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
        + EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms);
}

TDateTime Today()
{
    return DateOf(Now());
}

} // namespace lumora
