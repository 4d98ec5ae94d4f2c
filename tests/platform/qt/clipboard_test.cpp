// The archive's text on the clipboard: read back as Unicode whatever code page it came in.
#include "platform/core/Exceptions.h"
#include "platform/qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <string>

using namespace lumora;

// Each test first puts other text on the clipboard. A passing compare then shows that
// SetClipboardText replaced it, or, in the failing case, that it left it alone.
class ClipboardTest : public QObject
{
    Q_OBJECT

private slots:
    void textArrivesAsUnicode_data();
    void textArrivesAsUnicode();
    void unsupportedCodePageLeavesTheClipboard();
};

// The rows pair bytes in a code page with the Unicode text they must become. The NUL row builds
// both values with an explicit length of 3, because a char-pointer constructor alone would stop at
// the NUL.
void ClipboardTest::textArrivesAsUnicode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1252: letters and the euro sign")
        << QByteArray("R\xE4ksm\xF6rg\xE5s \xC5\xC4\xD6 1234,56 \x80") << 1252
        << QString::fromUtf8("Räksmörgås ÅÄÖ 1234,56 €");
    QTest::newRow("8859-15: the euro sign has another byte")
        << QByteArray("\xE5\xE4\xF6 \xA4") << 28605 << QString::fromUtf8("åäö €");
    QTest::newRow("850: the same letters on other bytes")
        << QByteArray("\x86\x84\x94 \x8F\x8E\x99") << 850 << QString::fromUtf8("åäö ÅÄÖ");
    QTest::newRow("lines keep their CR LF")
        << QByteArray("Rad 1\r\n\r\nRad 3") << 1252 << QString::fromUtf8("Rad 1\r\n\r\nRad 3");
    QTest::newRow("a NUL byte does not end the text")
        << QByteArray("a\0b", 3) << 1252 << QString::fromUtf8("a\0b", 3);
}

void ClipboardTest::textArrivesAsUnicode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QString, expected);
    QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
    // The view carries the array's size, so an embedded NUL is passed on and does not end the
    // text.
    SetClipboardText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), codePage);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void ClipboardTest::unsupportedCodePageLeavesTheClipboard()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
    try {
        // Code page 1 must raise EConvertError with the clipboard still holding the earlier text.
        SetClipboardText("text", 1);
        QFAIL("an unsupported code page must raise");
    } catch (const EConvertError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Code page 1 is not supported"));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
}

QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
