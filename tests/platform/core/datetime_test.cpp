/*
 * Tests the serial date arithmetic. A TDateTime is a double whose whole part counts days from the
 * zero date 1899-12-30 and whose fraction is the time of day. Known day numbers pin the calendar.
 * A day-by-day walk over two centuries checks that DecodeDate and EncodeDate are inverses and
 * never skip or repeat a day. The remaining tests cover refused inputs, millisecond times,
 * negative serials, time stamps counted from 1 January of year one, and weekdays.
 */
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace lumora;

// Each row is checked in both directions, so a wrong encode cannot hide behind a matching wrong
// decode. Worked example: 1900-03-01 is 61, that is 2 days to 1 January 1900, then 31 + 28 more,
// because 1900 has no leap day.
TEST(DateTime, KnownDatesHaveTheirDayNumbers)
{
    const struct
    {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0}, // the zero date
        {1899, 12, 29, -1}, // before the zero date
        {1900, 1, 1, 2}, // no 29 February 1900
        {1900, 3, 1, 61},
        {2000, 2, 29, 36585}, // a century leap year
        {2024, 1, 31, 45322}, // as the archive stores it
        {1, 1, 1, -693593}, // the first day
        {9999, 12, 31, 2958465},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << '-' << c.m << '-' << c.d;
        int y = 0, m = 0, d = 0;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(std::tie(y, m, d), std::tie(c.y, c.m, c.d)) << c.serial;
    }
}

TEST(DateTime, EveryDayRoundTrips)
{
    // Walks 1899..2101 day by day: catches any off-by-one at month, year and century edges.
    TDateTime first = EncodeDate(1899, 1, 1);
    TDateTime last = EncodeDate(2101, 12, 31);
    // The day before the first one walked, so the first iteration takes the new-year branch of
    // nextDay.
    int py = 1898, pm = 12, pd = 31;
    for (TDateTime t = first; t <= last; t += 1) {
        int y = 0, m = 0, d = 0;
        DecodeDate(t, y, m, d);
        ASSERT_TRUE(IsValidDate(y, m, d)) << t;
        ASSERT_EQ(EncodeDate(y, m, d), t);
        // The three branches are: the next day in the same month, the first of the next month, and
        // the first of the next year. Anything else means a day was skipped or repeated.
        const bool nextDay = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1)
            || (y == py + 1 && m == 1 && d == 1);
        ASSERT_TRUE(nextDay) << y << '-' << m << '-' << d;
        py = y;
        pm = m;
        pd = d;
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused)
{
    const struct
    {
        int y, m, d;
    } badDates[] = {
        {2023, 2, 29}, {2024, 2, 30}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 10}, {0, 1, 1}, {2024, 4, 31}};
    // Includes 29 February 1900, since 1900 is a century year not divisible by 400, and year 0,
    // which lies before the first valid year.
    for (const auto &c : badDates) {
        TDateTime t = 0;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, t)) << c.y << '-' << c.m << '-' << c.d;
    }
    try {
        EncodeDate(2024, 2, 30);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
    try {
        EncodeTime(25, 0, 0, 0);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Invalid argument to time encode");
    }
    TDateTime t = 0;
    EXPECT_FALSE(TryEncodeTime(12, 60, 0, 0, t));
    EXPECT_FALSE(TryEncodeTime(12, 0, 0, 1000, t));
    // Hour 24 is accepted here with zero minutes and encodes to 1.0, one whole day. Minute 60 and
    // millisecond 1000 are refused.
    EXPECT_TRUE(TryEncodeTime(24, 0, 0, 0, t));
    EXPECT_EQ(t, 1.0);
}

TEST(DateTime, TimesDecodeToTheMillisecond)
{
    const struct
    {
        int h, n, s, ms;
    } cases[] = {{0, 0, 0, 0}, {9, 30, 15, 0}, {12, 0, 0, 0}, {23, 59, 59, 999}, {6, 7, 8, 9}};
    for (const auto &c : cases) {
        // Adding a date of about 45000 days leaves fewer bits of the double for the fraction. The
        // decode must still land on the exact millisecond and must not round 23:59:59.999 up into
        // 18 May.
        const TDateTime t = EncodeDate(2024, 5, 17) + EncodeTime(c.h, c.n, c.s, c.ms);
        int h = 0, n = 0, s = 0, ms = 0;
        DecodeTime(t, h, n, s, ms);
        EXPECT_EQ(std::tie(h, n, s, ms), std::tie(c.h, c.n, c.s, c.ms));
        int y = 0, m = 0, d = 0;
        DecodeDate(t, y, m, d);
        EXPECT_EQ(d, 17) << "the time must not spill into the next day";
    }
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, NegativeValuesKeepTheirTimeOfDay)
{
    // -1.25 is 1899-12-29 06:00: the date counts back, the fraction forward.
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(std::tie(y, m, d, h), std::make_tuple(1899, 12, 29, 6));
    // The time-stamp conversion must also reproduce -1.25 exactly, keeping the backward-counting
    // date and the forward-counting time of day.
    EXPECT_EQ(TimeStampToDateTime(DateTimeToTimeStamp(-1.25)), -1.25);
}

// TTimeStamp splits a value into a day count, where 1 January of year one is day 1, and
// milliseconds since midnight, so ZeroDate lands on DateDelta. Worked example: 12:34:56.789 is
// (12*60+34)*60+56 = 45296 seconds, times 1000 plus 789, giving 45296789 ms.
TEST(DateTime, TimeStampsCountFromTheFirstOfYearOne)
{
    const TTimeStamp zero = DateTimeToTimeStamp(ZeroDate);
    EXPECT_EQ(zero.Date, DateDelta);
    EXPECT_EQ(zero.Time, 0);
    const TTimeStamp first = DateTimeToTimeStamp(EncodeDate(1, 1, 1));
    EXPECT_EQ(first.Date, 1);
    const TDateTime noon = EncodeDate(2024, 1, 31) + EncodeTime(12, 34, 56, 789);
    const TTimeStamp stamp = DateTimeToTimeStamp(noon);
    EXPECT_EQ(stamp.Time, ((12 * 60 + 34) * 60 + 56) * 1000 + 789);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), noon);
}

// DayOfWeek counts from 1 for Sunday to 7 for Saturday, so Wednesday is 4. February 2100 has 28
// days because 2100 is a century year not divisible by 400.
TEST(DateTime, WeekdaysAndClock)
{
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 31)), 4); // a Wednesday
    EXPECT_EQ(DayOfWeek(ZeroDate), 7); // 1899-12-30 was a Saturday
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
    // Today carries no time of day, so taking its date part changes nothing.
    EXPECT_EQ(Today(), DateOf(Today()));
}
