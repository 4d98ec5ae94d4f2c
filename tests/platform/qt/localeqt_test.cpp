/*
 * Tests how Qt locale data becomes the program's format settings. DateTimePatternFromQt rewrites a
 * Qt date-time pattern into the program's own pattern letters, given the locale's date and time
 * separators; LocaleInfoFromQLocale and then SettingsFromLocale turn a named QLocale into a
 * settings record checked field by field against fixed values. systemLocale checks
 * LoadLocaleSettingsFromSystem through the global FormatSettings, runs only when the environment
 * says which locale to expect, and puts the global back before checking.
 */
#include "platform/qt/LocaleQt.h"

#include <QLocale>
#include <QTest>

using namespace lumora;

namespace {

// Short wrapper so std::string results compare against the QString columns.
QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

class LocaleQtTest : public QObject
{
    Q_OBJECT

private slots:
    void patternTranslation_data();
    void patternTranslation();
    void localeShapes_data();
    void localeShapes();
    void systemLocale();
};

// Each row gives a Qt pattern, the date and time separators to assume, and the converted pattern
// expected.
void LocaleQtTest::patternTranslation_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("timeSeparator");
    QTest::addColumn<QString>("expected");

    // Qt's single-quoted literal text comes out in double quotes; month letters turn lower-case,
    // so MMMM becomes mmmm while dddd stays.
    QTest::newRow("quoted text keeps its letters literal") << "dddd, d 'de' MMMM"
                                                           << "/"
                                                           << ":"
                                                           << "dddd, d \"de\" mmmm";
    // Inside quotes, two single quotes stand for one, so o''clock becomes the literal text
    // o'clock.
    QTest::newRow("doubled quote inside quotes") << "h 'o''clock'"
                                                 << "/"
                                                 << ":"
                                                 << "h \"o'clock\"";
    // Outside quotes, two single quotes are one literal quote, emitted as a double-quoted '
    // between year and month.
    QTest::newRow("doubled quote outside quotes") << "yyyy''MM"
                                                  << "/"
                                                  << ":"
                                                  << "yyyy\"'\"mm";
    // A double quote cannot sit inside a double-quoted run: the text is split, and each double
    // quote is emitted wrapped in single quotes, giving "say ", then '"', then "hi", then '"'.
    QTest::newRow("double quote in quoted text") << "'say \"hi\"'"
                                                 << "/"
                                                 << ":"
                                                 << "\"say \"'\"'\"hi\"'\"'";
    // A quote with no closing partner takes the rest of the pattern as literal text, and the
    // output closes it.
    QTest::newRow("unterminated quote runs to the end") << "d 'abc"
                                                        << "/"
                                                        << ":"
                                                        << "d \"abc\"";
    // Both H and h become h; minutes turn into n because m in the output already means month.
    QTest::newRow("minutes become n, H becomes h") << "HH:mm:ss.zzz"
                                                   << "/"
                                                   << ":"
                                                   << "hh:nn:ss.zzz";
    QTest::newRow("single-letter fields") << "d M yy h m s z"
                                          << "/"
                                          << ":"
                                          << "d m yy h n s z";
    // Each of AP, ap, Ap, A and a maps to the single marker ampm.
    QTest::newRow("every AM/PM spelling") << "AP ap Ap A a"
                                          << "/"
                                          << ":"
                                          << "ampm ampm ampm ampm ampm";
    // Three y's are no field of their own: yy is taken and the third y kept as quoted text.
    QTest::newRow("yyy is yy and a literal y") << "yyy"
                                               << "/"
                                               << ":"
                                               << "yy\"y\"";
    // The empty pair "" keeps dddd and d apart, so the output is not read back as one five-letter
    // field.
    QTest::newRow("ddddd stays dddd and d, not the short date") << "ddddd"
                                                                << "/"
                                                                << ":"
                                                                << "dddd\"\"d";
    // An ASCII letter with no mapping is quoted so it stays literal.
    QTest::newRow("unknown ASCII letter quoted") << "yyyy x d"
                                                 << "/"
                                                 << ":"
                                                 << "yyyy \"x\" d";
    // The time zone field t is removed entirely, leaving the blank before it in place.
    QTest::newRow("time zone dropped") << "HH:mm t"
                                       << "/"
                                       << ":"
                                       << "hh:nn ";
    // A slash that matches the given date separator stays bare.
    QTest::newRow("slash kept as the date separator") << "M/d/yy"
                                                      << "/"
                                                      << ":"
                                                      << "m/d/yy";
    // With - as the date separator, the slash is ordinary text and gets quoted while the - stays
    // bare.
    QTest::newRow("slash that is not the date separator") << "dd/MM-yyyy"
                                                          << "-"
                                                          << ":"
                                                          << "dd\"/\"mm-yyyy";
    // Likewise a colon is quoted when the time separator is a dot.
    QTest::newRow("colon that is not the time separator") << "H:mm"
                                                          << "/"
                                                          << "."
                                                          << "h\":\"nn";
    // Non-ASCII letters are neither mapped nor quoted.
    QTest::newRow("non-ASCII letters stay bare") << QString::fromUtf8("yyyy年M月d日") << "/"
                                                 << ":" << QString::fromUtf8("yyyy年m月d日");
    // The emoji is a surrogate pair in a QString; both halves must pass through together.
    QTest::newRow("character outside the BMP kept whole") << QString::fromUtf8("d\U0001F600M") << "/"
                                                          << ":" << QString::fromUtf8("d\U0001F600m");
}

void LocaleQtTest::patternTranslation()
{
    QFETCH(QString, pattern);
    QFETCH(QString, dateSeparator);
    QFETCH(QString, timeSeparator);
    QFETCH(QString, expected);
    QCOMPARE(Q(DateTimePatternFromQt(pattern, dateSeparator.toStdString(), timeSeparator.toStdString())),
        expected);
}

// What Qt 6.4's locale data gives for locales that exercise the derivations the Swedish and C runs do not.
void LocaleQtTest::localeShapes_data()
{
    // Each row names a locale and the settings it must produce.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longDate");
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("timeSeparator");
    QTest::addColumn<QString>("shortTime");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<int>("currencyFormat");
    QTest::addColumn<int>("negCurrFormat");
    QTest::addColumn<int>("currencyDecimals");
    QTest::addColumn<QString>("listSeparator");

    QTest::newRow("en_US: 12-hour with mark behind, ($1.00)") << "en_US"
                                                              << "m/d/yy"
                                                              << "dddd, mmmm d, yyyy"
                                                              << "/"
                                                              << ":"
                                                              << "h:mm AMPM"
                                                              << "h:mm:ss AMPM" << 0 << 0 << 2 << ",";
    // The AM/PM marker leads the time, and zero currency decimals are expected.
    QTest::newRow("ko_KR: mark in front, no currency decimals")
        << "ko_KR"
        << "yy. m. d." << QString::fromUtf8("yyyy년 m월 d일 dddd") << "."
        << ":"
        << "AMPM h:mm"
        << "AMPM h:mm:ss" << 0 << 0 << 0 << ",";
    // The dot serves as both date and time separator here, and the list separator is a semicolon.
    QTest::newRow("fi_FI: dot as time separator, U+2212 minus") << "fi_FI"
                                                                << "d.m.yyyy"
                                                                << "dddd d. mmmm yyyy"
                                                                << "."
                                                                << "."
                                                                << "h:mm"
                                                                << "h:mm:ss" << 3 << 8 << 2 << ";";
    QTest::newRow("nl_NL: symbol and blank in front, (S 1)") << "nl_NL"
                                                             << "dd-mm-yyyy"
                                                             << "dddd d mmmm yyyy"
                                                             << "-"
                                                             << ":"
                                                             << "hh:mm"
                                                             << "hh:mm:ss" << 2 << 14 << 2 << ";";
    QTest::newRow("fr_FR: (1 S)") << "fr_FR"
                                  << "dd/mm/yyyy"
                                  << "dddd d mmmm yyyy"
                                  << "/"
                                  << ":"
                                  << "hh:mm"
                                  << "hh:mm:ss" << 3 << 15 << 2 << ";";
    QTest::newRow("es_ES: quoted words in the long date") << "es_ES"
                                                          << "d/m/yy"
                                                          << "dddd, d \"de\" mmmm \"de\" yyyy"
                                                          << "/"
                                                          << ":"
                                                          << "h:mm"
                                                          << "h:mm:ss" << 3 << 8 << 2 << ";";
    // The expected short date keeps the U+200F marks, while the date separator found is the bare
    // slash.
    QTest::newRow("ar_EG: bidi marks skipped, Arabic digits counted")
        << "ar_EG" << QString::fromUtf8("d\u200f/m\u200f/yyyy") << QString::fromUtf8("dddd\u060c d mmmm yyyy")
        << "/"
        << ":"
        << "h:mm AMPM"
        << "h:mm:ss AMPM" << 3 << 8 << 2 << ",";
}

void LocaleQtTest::localeShapes()
{
    QFETCH(QString, name);
    // info keeps the optional raw locale values, fs the settings derived from them.
    const TLocaleInfo info = LocaleInfoFromQLocale(QLocale(name));
    const TFormatSettings fs = SettingsFromLocale(info);
    // QTEST compares with the column of that name in the current row.
    QTEST(Q(fs.ShortDateFormat), "shortDate");
    QTEST(Q(fs.LongDateFormat), "longDate");
    QTEST(Q(fs.DateSeparator), "dateSeparator");
    QTEST(Q(fs.TimeSeparator), "timeSeparator");
    QTEST(Q(fs.ShortTimeFormat), "shortTime");
    QTEST(Q(fs.LongTimeFormat), "longTime");
    // Present, not merely equal to the fallback 0.
    QVERIFY(info.CurrencyFormat.has_value());
    QVERIFY(info.NegCurrFormat.has_value());
    QTEST(fs.CurrencyFormat, "currencyFormat");
    QTEST(fs.NegCurrFormat, "negCurrFormat");
    QTEST(fs.CurrencyDecimals, "currencyDecimals");
    QTEST(Q(fs.ListSeparator), "listSeparator");
}

// QLocale::system() is read once per process, so ctest runs this twice with different environments
// and LUMORA_EXPECT_LOCALE saying which.
void LocaleQtTest::systemLocale()
{
    // Read on each run, so one binary serves both environments.
    const QByteArray expect = qgetenv("LUMORA_EXPECT_LOCALE");
    if (expect != "sv" && expect != "c") {
        QSKIP("set LUMORA_EXPECT_LOCALE=sv (LANG=sv_SE.UTF-8) or c (LC_ALL=C)");
    }
    const bool sv = expect == "sv";
    // FormatSettings is global; it is saved, loaded, copied and restored before any check, so a
    // failing check cannot leave it changed for other tests.
    const TFormatSettings saved = FormatSettings;
    LoadLocaleSettingsFromSystem();
    const TFormatSettings fs = FormatSettings;
    FormatSettings = saved;

    // Member pointers let one loop check each string field against its Swedish or C value and name
    // the field when it fails.
    const struct
    {
        const char *name;
        std::string TFormatSettings::*field;
        const char *sv, *c;
    } texts[] = {
        {"CurrencyString", &TFormatSettings::CurrencyString, "kr", ""},
        {"ThousandSeparator", &TFormatSettings::ThousandSeparator, "\u00a0", ","},
        {"DecimalSeparator", &TFormatSettings::DecimalSeparator, ",", "."},
        {"DateSeparator", &TFormatSettings::DateSeparator, "-", " "},
        {"ShortDateFormat", &TFormatSettings::ShortDateFormat, "yyyy-mm-dd", "d mmm yyyy"},
        {"LongDateFormat", &TFormatSettings::LongDateFormat, "dddd d mmmm yyyy", "dddd, d mmmm yyyy"},
        {"TimeSeparator", &TFormatSettings::TimeSeparator, ":", ":"},
        {"TimeAMString", &TFormatSettings::TimeAMString, "fm", "AM"},
        {"TimePMString", &TFormatSettings::TimePMString, "em", "PM"},
        {"ShortTimeFormat", &TFormatSettings::ShortTimeFormat, "hh:mm", "hh:mm"},
        {"LongTimeFormat", &TFormatSettings::LongTimeFormat, "hh:mm:ss", "hh:mm:ss"},
        {"ListSeparator", &TFormatSettings::ListSeparator, ";", ","},
    };
    for (const auto &t : texts) {
        const std::string &actual = fs.*t.field;
        // The failure message carries the field name and its actual value.
        QVERIFY2(actual == (sv ? t.sv : t.c), (std::string(t.name) + " is \"" + actual + '"').c_str());
    }
    QCOMPARE(fs.CurrencyFormat, sv ? 3 : 0);
    QCOMPARE(fs.NegCurrFormat, sv ? 8 : 0);
    QCOMPARE(fs.CurrencyDecimals, 2);
    // Month arrays start with January at index 0, so index 4 is May; day arrays start with Sunday,
    // so index 6 is Saturday.
    QCOMPARE(Q(fs.LongMonthNames[0]), sv ? QStringLiteral("januari") : QStringLiteral("January"));
    QCOMPARE(Q(fs.ShortMonthNames[4]), sv ? QStringLiteral("maj") : QStringLiteral("May"));
    QCOMPARE(Q(fs.LongDayNames[0]), sv ? QString::fromUtf8("söndag") : QStringLiteral("Sunday"));
    QCOMPARE(Q(fs.ShortDayNames[6]), sv ? QString::fromUtf8("lör") : QStringLiteral("Sat"));
}

QTEST_GUILESS_MAIN(LocaleQtTest)
#include "localeqt_test.moc"
