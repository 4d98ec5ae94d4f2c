// The preview window's page tab against documents read from the archive through odbcserver, printed on
// the PDF queues of a private CUPS daemon; the print and save dialogs are answered by the test.
#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "client/preview/PageImage.h"
#include "client/preview/PreviewDialogs.h"
#include "client/preview/PrintFilePreview.h"
#include "client/settings/JobProfile.h"
#include "client/settings/LumoraStore.h"
#include "client/settings/UserParameters.h"
#include "common/controls/ProgressForm.h"
#include "common/imaging/BitmapQt.h"
#include "common/imaging/csImagingFramework.h"
#include "common/imaging/csImagingObjects.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/CodePage.h"
#include "platform/print/PainterCanvas.h"
#include "tests/client/model/PrintTestSupport.h"
#include "tools/archive/ProfileName.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

namespace lumora {

namespace {

using test::NumberedRows;
using test::TDocument;
using test::TLine;
using test::TPrintBench;

// This is the extra print queue the bench creates next to "Lumora_Pdf". Tests switch the printer
// between the two queues so that a change of printer can be seen.
constexpr const char *OtherQueue = "Lumora_Other";

// Answers the window's dialogs as each test says, and notes what the print dialog was preset to.
class TScriptedDialogs final : public IPreviewDialogs
{
public:
    // Counts the call and records the choice and printer the window preset, before the script can
    // change them. With no OnPrint set, the dialog reports a cancel.
    bool ExecPrintDialog(QWidget *, TPrinter &printer, TPrintChoice &choice) override
    {
        ++PrintDialogs;
        Preset = choice;
        PrinterAtDialog = printer.PrinterName();
        if (!OnPrint)
            return false;
        return OnPrint(printer, choice);
    }
    // Records what the window proposed. An empty SaveAs acts as a cancel; otherwise the scripted
    // name and format replace the proposal.
    bool ExecSaveDialog(QWidget *, TSaveChoice &choice) override
    {
        ProposedName = choice.FileName;
        ProposedFormat = choice.Format;
        if (SaveAs.isEmpty())
            return false;
        choice.FileName = SaveAs;
        choice.Format = SaveFormat;
        return true;
    }

    // Set by a test to accept or cancel the print dialog. It may change the printer and the
    // choice, as a user would.
    std::function<bool(TPrinter &, TPrintChoice &)> OnPrint;
    int PrintDialogs = 0;
    TPrintChoice Preset;
    std::string PrinterAtDialog;
    QString SaveAs;
    // SaveFormat is the format handed back on acceptance.
    TStorageFormat SaveFormat = sfText;
    QString ProposedName;
    // This starts at sfSpool, so reading sfPdf after a save proves that the window set the
    // proposed format itself.
    TStorageFormat ProposedFormat = sfSpool;
};

// Lines is the page length in lines and Width is the page width in columns. JobText is the text
// that appears in the window title after " Förhandsgranska: ".
TDocument Document(const std::string &fid, int lines, int width, const std::string &jobText = "Faktura")
{
    TDocument document;
    document.Fid = fid;
    document.Lines = lines;
    document.Width = width;
    document.JobText = jobText;
    return document;
}

// Records what a page layout asks of its canvas.
class TRecordingCanvas final : public TOutputCanvas
{
public:
    // charWidthPercent sets every character's width as a percentage of the current font height.
    // This makes text widths predictable without a real font.
    TRecordingCanvas(int width, int height, int charWidthPercent)
        : FWidth(width)
        , FHeight(height)
        , FCharWidthPercent(charWidthPercent)
    { }
    void SetFontName(const std::string &name) override { FontName = name; }
    void SetFontHeight(int height) override
    {
        // Every height set is kept in order, so a test can see the first height tried before any
        // shrinking.
        Heights.push_back(height);
        FHeight0 = height;
    }
    int FontHeight() const override { return FHeight0; }
    int TextWidth(std::string_view text) override
    {
        // The width is computed in integer arithmetic. For example, 80 characters at height 50 and
        // 60 % give 80 × 50 × 60 / 100 = 2400 pixels.
        return static_cast<int>(text.size()) * FHeight0 * FCharWidthPercent / 100;
    }
    void DrawText(int x, int y, std::string_view text) override
    {
        Drawn.push_back({x, y, std::string(text)});
    }
    void NewPage() override { }
    int PageWidth() const override { return FWidth; }
    int PageHeight() const override { return FHeight; }
    int Dpi() const override { return PreviewResolution; }

    struct TDrawn
    {
        int X;
        int Y;
        std::string Text;
    };
    std::string FontName;
    std::vector<int> Heights;
    std::vector<TDrawn> Drawn;

private:
    int FWidth;
    int FHeight;
    int FCharWidthPercent;
    // This is the last height set, and it stays 0 until the layout sets one.
    int FHeight0 = 0;
};

// Notes at the moment an error is shown whether the window had restored everything by then.
class TWatchingServices final : public test::TRecordingServices
{
public:
    // The hook runs before the message is recorded, so it sees the window's state at the exact
    // moment the error is shown.
    void ShowError(const std::string &message) override
    {
        if (OnError)
            OnError();
        TRecordingServices::ShowError(message);
    }
    std::function<void()> OnError;
    // The test's OnError hook fills this in. ShowError itself never writes it.
    bool RestoredAtError = false;
};

} // namespace

// A Qt Test fixture. All slots share one bench that is created once. Each test gets fresh scripted
// dialogs, and cleanup checks that no cursor or progress dialog was left behind.
class PrintFilePreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Each inner vector passed to Store is one page. "NONE" has no pages at all. "THREE" has
        // three pages of two rows each. "WIDE" has a full 132-character line of W's and a line of
        // non-ASCII text.
        Bench = std::make_unique<TPrintBench>(std::vector<std::string> {OtherQueue});
        Bench->Store(Document("ONE", 66, 80), {NumberedRows("Ett", 3)});
        Bench->Store(Document("NONE", 66, 80, "Tom lista"), {});
        Bench->Store(Document("THREE", 66, 80, "Tre sidor"),
            {NumberedRows("Sida ett", 2), NumberedRows("Sida två", 2), NumberedRows("Sida tre", 2)});
        Bench->Store(Document("PORTRAIT", 60, 80), {NumberedRows("Stående", 60)});
        Bench->Store(Document("LANDSCAPE", 55, 132), {NumberedRows("Liggande", 55)});
        Bench->Store(Document("WIDE", 66, 132), {{{" ", std::string(132, 'W')}, {" ", "Åkesson växjö"}}});
        Bench->Store(Document("TALL", 72, 80), {NumberedRows("Lång", 72)});
        Bench->Store(Document("PROFILED", 66, 80, "Lönebesked"), {NumberedRows("Lön", 4)});
        Bench->Store(Document("FIND", 66, 80, "Sökbar"),
            {{{" ", "Kund Åkesson"}, {" ", "Summa 100"}}, {{" ", "Fakturanummer 17"}},
                {{" ", "ÅKESSONS AB"}, {" ", "faktura 3 faktura"}}});
        // Twelve pages give the search enough to do that it shows its progress dialog.
        std::vector<std::vector<TLine>> longPages;
        for (int page = 1; page <= 12; ++page)
            longPages.push_back(NumberedRows("Sida " + std::to_string(page), 3));
        Bench->Store(Document("LONG", 66, 80, "Lång lista"), longPages);
        // This is where Shot saves the window grabs.
        QDir().mkpath(QStringLiteral(LUMORA_SHOTS_DIR));
    }

    void cleanupTestCase() { Bench.reset(); }

    void init()
    {
        // Errors are cleared here because the bench outlives each test. The dialogs are replaced
        // so PrintDialogs and the recorded presets start empty.
        Bench->Services.Errors.clear();
        Dialogs = std::make_shared<TScriptedDialogs>();
    }

    void cleanup()
    {
        QCOMPARE(Bench->Services.CursorDepth, 0);
        QVERIFY(!CurrentProgressForm());
        // Destroying the window is what stores its geometry and the user's printer. The tests that
        // read those values rely on this.
        Window.reset();
    }

    void layoutHasEveryActionWithItsCaptionHintAndShortcut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QKeySequence>("shortcut");
        // A row with an empty hint means the tooltip is expected to be the caption without its
        // '&'. For example, "För&minska" gives "Förminska". Captions and hints are compared
        // exactly, spaces included.
        const auto row
            = [](const char *name, const char *caption, const char *hint, QKeySequence shortcut = {}) {
                  QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                      << QString::fromUtf8(hint) << shortcut;
              };
        row("acClose", "  &Stäng  ", " Stäng ");
        row("acFirst", "&Första sida", " Försat sida ");
        row("acPrevious", "&Förra sida", " Förra sida ");
        row("acNext", "&Nästa sida", " Nästa sida ");
        row("acLast", "&Sista sida", " Sista sida ");
        row("acZoomIn", "&Förstora", " Föstora");
        row("acZoomOut", "För&minska", "");
        row("acPrint", "&Skriv ut", " Skriv ut ");
        row("acPrintDelete", "&Utskrift med borttag", " Utskrift med borttag");
        row("acDelete", "&Ta bort", " Ta bort utskrift ");
        row("acCopy", "&Kopiera", " Kopiera till urklipp ");
        row("acSave", "&Spara", " Spara till fil ");
        row("acSearch", "S&ök ...", " Sök ");
        row("acSearchNext", "Sök &nästa", " Sök nästa ");
        row("acSearchPrevious", "Sök &föregående ", " Sök föregående ");
        // acHelp is the only action with a shortcut; every other row expects an empty key
        // sequence.
        row("acHelp", "&Hjälp ...", " Hjälp ", QKeySequence(Qt::ALT | Qt::Key_F1));
    }

    void layoutHasEveryActionWithItsCaptionHintAndShortcut()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(QKeySequence, shortcut);
        Create();
        auto *action = Window->findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->toolTip(), hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
        QCOMPARE(action->shortcut(), shortcut);
    }

    // Before a document is set the caption is bare; the page tab and its bar come first, the table
    // tab is there and empty.
    void createdWindowHasItsTabsComboBoxesAndPlace()
    {
        Create();
        // Before a document is set, the title has no leading space and no job text.
        QCOMPARE(Window->windowTitle(), QStringLiteral("Förhandsgranska:"));
        auto *tabs = Window->findChild<QTabWidget *>(QStringLiteral("TabControl"));
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Förhandsgranska"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Tabellformat"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!Window->findChild<QToolBar *>(QStringLiteral("Toolbar"))->isHidden());
        // Only one toolbar is shown at a time. It follows the current tab, as the switches below
        // check.
        QVERIFY(Window->findChild<QToolBar *>(QStringLiteral("ToolbarEx"))->isHidden());
        auto *pages = Window->findChild<QComboBox *>(QStringLiteral("cbPages"));
        QCOMPARE(pages->toolTip(), QStringLiteral("Välj sida"));
        auto *fonts = Window->findChild<QComboBox *>(QStringLiteral("cbFontName"));
        QCOMPARE(fonts->toolTip(), QStringLiteral("Välj teckensnitt"));
        QCOMPARE(fonts->maxVisibleItems(), 12);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(Window->size(), QSize(PreviewFormWidth, PreviewFormHeight));
        // The default place is the bottom-right corner of the primary screen: the screen size
        // minus the form size.
        QCOMPARE(
            Window->pos(), QPoint(screen.width() - PreviewFormWidth, screen.height() - PreviewFormHeight));
        QCOMPARE(Window->Viewer().FitMode(), fmInWindow);
        tabs->setCurrentIndex(1);
        QVERIFY(Window->findChild<QToolBar *>(QStringLiteral("Toolbar"))->isHidden());
        QVERIFY(!Window->findChild<QToolBar *>(QStringLiteral("ToolbarEx"))->isHidden());
        tabs->setCurrentIndex(0);
        QVERIFY(!Window->findChild<QToolBar *>(QStringLiteral("Toolbar"))->isHidden());
        QVERIFY(Window->findChild<QToolBar *>(QStringLiteral("ToolbarEx"))->isHidden());
    }

    void onePageDisablesNavigation()
    {
        Open("ONE");
        // With a document set, the title gains a leading space and the document's job text.
        QCOMPARE(Window->windowTitle(), QStringLiteral(" Förhandsgranska: Faktura"));
        for (const char *name : {"acFirst", "acPrevious", "acNext", "acLast"})
            QVERIFY2(!Action(name)->isEnabled(), name);
        for (const char *name : {"acPrint", "acPrintDelete", "acDelete", "acCopy", "acSave"})
            QVERIFY2(Action(name)->isEnabled(), name);
        QCOMPARE(Pages()->count(), 1);
        QCOMPARE(Pages()->itemText(0), QStringLiteral(" Sida 1 av 1"));
        // A single page still gets a combo entry, but the combo is disabled because there is
        // nothing to choose.
        QVERIFY(!Pages()->isEnabled());
        QCOMPARE(Window->CurrentPage()->PageNumber(), 1);
        Shot("preview-one-page");
    }

    void zeroPagesLeavesOnlyCloseSaveZoomAndFont()
    {
        Open("NONE");
        QCOMPARE(Window->windowTitle(), QStringLiteral(" Förhandsgranska: Tom lista"));
        QCOMPARE(Pages()->count(), 1);
        // Even with no pages the combo holds one item, reading "Sida 0 av 0", and there is no
        // current page.
        QCOMPARE(Pages()->itemText(0), QStringLiteral(" Sida 0 av 0"));
        QVERIFY(!Pages()->isEnabled());
        QVERIFY(!Window->CurrentPage());
        for (const char *name : {"acPrint", "acPrintDelete", "acDelete", "acSearch", "acCopy", "acFirst",
                 "acPrevious", "acNext", "acLast"})
            QVERIFY2(!Action(name)->isEnabled(), name);
        for (const char *name : {"acClose", "acSave", "acZoomIn", "acZoomOut"})
            QVERIFY2(Action(name)->isEnabled(), name);
        // A blank sheet: nothing drawn on it.
        QCOMPARE(Window->LastLayout().FontHeight, 0);
        // The blank sheet still has the portrait width of 2520 pixels, the same as the portrait
        // row of the orientation test.
        QCOMPARE(Window->Container().Bitmap().Width(), 2520);
        // Clearing the document must keep the "0 av 0" entry rather than empty the combo.
        Window->SetDocument(nullptr);
        QCOMPARE(Pages()->itemText(0), QStringLiteral(" Sida 0 av 0"));
    }

    // Each way of moving through a document, and the navigation actions' state on the page reached.
    void navigationMovesThroughPagesAndKeepsActionsInStep()
    {
        Open("THREE");
        QCOMPARE(Pages()->count(), 3);
        QCOMPARE(Pages()->itemText(2), QStringLiteral(" Sida 3 av 3"));
        QVERIFY(Pages()->isEnabled());
        ExpectPage(1);

        // acNext on the last page and acPrevious on the first page must leave the page unchanged.
        // PageUp and PageDown work both in the combo and on the window.
        Action("acLast")->trigger();
        ExpectPage(3);
        Action("acNext")->trigger();
        ExpectPage(3);
        QTest::keyClick(Pages(), Qt::Key_PageUp);
        ExpectPage(2);
        QTest::keyClick(Window.get(), Qt::Key_PageDown);
        ExpectPage(3);
        Action("acFirst")->trigger();
        ExpectPage(1);
        Action("acPrevious")->trigger();
        ExpectPage(1);
        Action("acNext")->trigger();
        ExpectPage(2);

        // setCurrentIndex does not emit activated, the signal a user's choice sends. The test
        // therefore emits activated itself to make the window follow.
        Pages()->setCurrentIndex(2);
        Pages()->activated(2);
        ExpectPage(3);

        // Turns over the fitted page: the viewer has nothing to scroll.
        WheelOverPage(120);
        ExpectPage(2);
        WheelOverPage(-120);
        ExpectPage(3);

        // Zoomed to the width the page scrolls first, and turns at its end.
        Action("acFirst")->trigger();
        // Zooming in a portrait page fits it to the width, which gives the vertical scroll bar a
        // range. The next wheel step then scrolls within page 1, and only a step at the bottom
        // turns to page 2.
        Action("acZoomIn")->trigger();
        QScrollBar *bar = Window->Viewer().Scroller()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        WheelOverPage(-120);
        ExpectPage(1);
        QVERIFY(bar->value() > 0);
        bar->setValue(bar->maximum());
        WheelOverPage(-120);
        ExpectPage(2);

        // F3 closes the window. Closing clears the document but does not request deletion.
        QTest::keyClick(Pages(), Qt::Key_F3);
        QVERIFY(!Window->isVisible());
        QVERIFY(!Window->Document());
        QVERIFY(!Window->DeleteRequested());
    }

    void pageBitmapFollowsTheDocumentsOrientation_data()
    {
        QTest::addColumn<QString>("fid");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("zoomed");
        // The 60-line, 80-column document gets a portrait bitmap. The 55-line, 132-column document
        // gets the same two sides swapped. Zooming in leads to a different fit mode for each.
        QTest::newRow("60 lines portrait")
            << QStringLiteral("PORTRAIT") << QSize(2520, 3564) << int(fmToWidth);
        QTest::newRow("55 lines landscape")
            << QStringLiteral("LANDSCAPE") << QSize(3564, 2520) << int(fmNormalized);
    }

    void pageBitmapFollowsTheDocumentsOrientation()
    {
        QFETCH(QString, fid);
        QFETCH(QSize, size);
        QFETCH(int, zoomed);
        Open(fid.toStdString());
        const TcsBitmap &bitmap = Window->Container().Bitmap();
        QCOMPARE(QSize(bitmap.Width(), bitmap.Height()), size);
        QCOMPARE(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        QCOMPARE(bitmap.InfoHeader()->biXPelsPerMeter, 12000);
        Action("acZoomIn")->trigger();
        QCOMPARE(int(Window->Viewer().FitMode()), zoomed);
        if (fid == QStringLiteral("PORTRAIT"))
            Shot("preview-zoomed");
        Action("acZoomOut")->trigger();
        QCOMPARE(Window->Viewer().FitMode(), fmInWindow);
    }

    // A 132-column page at 6 lines per inch: font and pitch start at 300 / 6 = 50 pixels; the font
    // shrinks until 132 "W" fit inside the margins, the pitch stays as 66 lines fit.
    void wideReportShrinksTheFontUntil132CharactersFit()
    {
        Open("WIDE");
        const TPageLayout layout = Window->LastLayout();
        // The usable width is 2520 − 2 × 59 = 2402 pixels, and both the font and the pitch start
        // at 50.
        QCOMPARE(layout.Margin, 59);
        QCOMPARE(layout.LinePitch, 50);
        const int usable = 2520 - 2 * 59;
        QVERIFY2(layout.FontHeight < 50, "the font did not shrink");
        QCOMPARE(WidthOf132W(layout.FontHeight), WidthOf132W(layout.FontHeight)); // measured twice alike
        QVERIFY2(WidthOf132W(layout.FontHeight) <= usable, "the line runs past the margin");
        // Together with the line above, this shows the font is the largest height at which 132 W's
        // still fit.
        QVERIFY2(WidthOf132W(layout.FontHeight + 1) > usable, "the font shrank more than it had to");
        // The first row is drawn: black pixels near the top left margin of the sheet.
        const QImage picture = ToQImage(Window->Container().Bitmap());
        bool inked = false;
        // The scan covers a region from the top-left margin, 141 pixels wide and one line pitch
        // tall, looking for any dark pixel (gray < 100).
        for (int x = 59; x < 200 && !inked; ++x)
            for (int y = 59; y < 59 + 50 && !inked; ++y)
                inked = qGray(picture.pixel(x, y)) < 100;
        QVERIFY2(inked, "nothing drawn where the first row belongs");
        // The corner at (10, 10) lies inside the margin, so it must be plain white paper.
        QCOMPARE(qGray(picture.pixel(10, 10)), 255);
        Shot("preview-132-columns");
    }

    // The layout's steps on a canvas that reports its calls: both start at 50, rows go to their lines.
    void drawPageStartsAtOneLineAndShrinksFontAndPitch()
    {
        TPrintFile &document = Bench->Document("TALL");
        TPrintPage &page = document.GetPage(0);
        // The canvas has a portrait sheet with characters 60 % as wide as they are high. Only the
        // page's line count and the canvas affect the layout.
        TRecordingCanvas canvas(2520, 3564, 60);
        const TPageLayout layout = DrawPage(canvas, page, PreviewResolution, "Courier New");
        QCOMPARE(canvas.FontName, std::string("Courier New"));
        QVERIFY(!canvas.Heights.empty());
        QCOMPARE(canvas.Heights.front(), 50);
        // 72 lines fit the 3446 usable pixels at 47 (3384), not at 48 (3456); the font follows the pitch.
        QCOMPARE(layout.LinePitch, 47);
        QCOMPARE(layout.FontHeight, 47);
        QCOMPARE(canvas.Drawn.size(), std::size_t(72));
        QCOMPARE(canvas.Drawn[0].X, 59);
        QCOMPARE(canvas.Drawn[0].Y, 59);
        // The last of the 72 rows sits at 59 + 47 × 71 = 3396, so rows step by the shrunken pitch.
        QCOMPARE(canvas.Drawn[71].Y, 59 + 47 * 71);

        // Narrow sheets: 80 letters at 60 % of the height need height ≤ 2402 / 48 = 50 → unchanged;
        // on a sheet 2000 wide, (2000 - 118) / 48 = 39.2 → 39.
        TRecordingCanvas narrow(2000, 3564, 60);
        QCOMPARE(DrawPage(narrow, page, PreviewResolution, {}).FontHeight, 39);
        // Passing an empty face leaves the canvas with no font name.
        QVERIFY(narrow.FontName.empty());
    }

    // With an empty job profile the printer chosen in the dialog becomes the user's printer (stored
    // when the window goes); with a profile it stays. The profile's or the user's printer is the one
    // the dialog opens on, found without regard to case; the former current printer is back after.
    void printingRemembersThePrinterOnlyWithoutAProfile_data()
    {
        QTest::addColumn<QString>("fid");
        QTest::addColumn<QString>("openedOn");
        QTest::addColumn<QString>("stored");
        // "ONE" has job text "Faktura", for which no profile is stored. "PROFILED" has
        // "Lönebesked", matching StoreProfile. The user's printer is stored in lower case, so
        // opening on "Lumora_Pdf" shows the case-insensitive lookup.
        QTest::newRow("empty profile")
            << QStringLiteral("ONE") << QStringLiteral("Lumora_Pdf") << QString::fromLatin1(OtherQueue);
        QTest::newRow("profile") << QStringLiteral("PROFILED") << QString::fromLatin1(OtherQueue)
                                 << QStringLiteral("lumora_pdf");
    }

    void printingRemembersThePrinterOnlyWithoutAProfile()
    {
        QFETCH(QString, fid);
        QFETCH(QString, openedOn);
        QFETCH(QString, stored);
        StoreUserPrinter(QStringLiteral("lumora_pdf"));
        StoreProfile(QStringLiteral("Lönebesked"), QString::fromLatin1(OtherQueue));
        // The dialog must open on another printer than the current one.
        const std::string current = openedOn == QStringLiteral("Lumora_Pdf") ? OtherQueue : "Lumora_Pdf";
        Printer.SetPrinterIndex(Printer.IndexOf(current));
        Dialogs->OnPrint = [](TPrinter &printer, TPrintChoice &) {
            printer.SetPrinterIndex(printer.IndexOf(OtherQueue));
            return true;
        };
        Open(fid.toStdString());
        Action("acPrint")->trigger();
        QCOMPARE(Dialogs->PrintDialogs, 1);
        QCOMPARE(QString::fromStdString(Dialogs->PrinterAtDialog), openedOn);
        // The preset range covers the whole one-page document, from 1 to 1 out of 1.
        QCOMPARE(Dialogs->Preset.FromPage, 1);
        QCOMPARE(Dialogs->Preset.ToPage, 1);
        QCOMPARE(Dialogs->Preset.MaxPage, 1);
        QVERIFY(Dialogs->Preset.Portrait);
        // On failure, the first recorded error is shown as the message.
        QVERIFY2(Bench->Services.Errors.empty(),
            Bench->Services.Errors.empty() ? "" : Bench->Services.Errors[0].c_str());
        // The print left the shared printer object on the printer it had before the dialog.
        QCOMPARE(Printer.PrinterName(), current);
        bool printed = false;
        // NumberedRows("Ett", 3) gives rows whose text includes "rad 1". Finding that text in the
        // other queue's last PDF shows the page reached the printer the dialog chose.
        for (const test::TPdfText &text : test::PdfTexts(Bench->LastOutput(OtherQueue)))
            printed = printed || text.Text.find("rad 1") != std::string::npos;
        QVERIFY2(printed, "the page did not reach the chosen printer");
        QVERIFY(Window->isVisible());
        QVERIFY(!Window->DeleteRequested());
        // The user's printer is stored only when the window is destroyed, so the check comes after
        // the reset.
        Window.reset();
        QCOMPARE(StoredUserPrinter(), stored);
    }

    void cancellingPrintAndDeleteKeepsTheWindowOpen()
    {
        Open("ONE");
        // No OnPrint is set, so the dialog cancels. The document must then be neither closed nor
        // marked for deletion.
        Action("acPrintDelete")->trigger();
        QCOMPARE(Dialogs->PrintDialogs, 1);
        QVERIFY(Window->isVisible());
        QVERIFY(!Window->DeleteRequested());
        QVERIFY(Bench->Services.Errors.empty());
    }

    void printAndDeleteRequestsDeletionOnceHandedToThePrinter()
    {
        Dialogs->OnPrint = [](TPrinter &, TPrintChoice &) {
            return true;
        };
        Open("ONE");
        // Accepting the dialog is enough for the window to close and request deletion.
        Action("acPrintDelete")->trigger();
        QVERIFY(!Window->isVisible());
        QVERIFY(Window->DeleteRequested());
    }

    // A failing print: the error reaches the display once the printer and progress are restored;
    // "print and delete" closes silently and keeps the document.
    void failedPrintIsShownAfterEverythingIsRestored()
    {
        // The test records the printer index current before the print, so the hook can check that
        // it was restored by the time the error is shown.
        const int before = Printer.IndexOf("Lumora_Pdf");
        Printer.SetPrinterIndex(before);
        Dialogs->OnPrint = [](TPrinter &printer, TPrintChoice &choice) {
            printer.SetPrinterIndex(printer.IndexOf(OtherQueue));
            // A range ending past the last page makes the print fail. The expected error text
            // contains "index".
            choice.ToPage = choice.MaxPage + 1;
            return true;
        };
        Open("ONE");
        TPrintFile *document = Window->Document();
        TWatchingServices services;
        services.OnError = [&] {
            // The window counts as restored only if the progress form is closed, the printer index
            // is back, and the document's progress hook is cleared, all before the error is shown.
            services.RestoredAtError
                = !CurrentProgressForm() && Printer.PrinterIndex() == before && !document->OnProgress;
        };
        // The watching services are installed only for this one print. The bench's services are
        // put back straight after, so later checks and tests use them again.
        SetAppServices(&services);
        Action("acPrint")->trigger();
        SetAppServices(&Bench->Services);
        QCOMPARE(services.Errors.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(services.Errors[0]).contains(QStringLiteral("index")),
            services.Errors[0].c_str());
        QVERIFY2(
            services.RestoredAtError, "the error was shown before the printer and progress were restored");
        QVERIFY(Window->isVisible());

        Bench->Services.Errors.clear();
        // Print-and-delete with the same failing script shows no error. It closes the window but
        // does not request deletion, so the document is kept.
        Action("acPrintDelete")->trigger();
        QVERIFY(Bench->Services.Errors.empty());
        QVERIFY(!Window->isVisible());
        QVERIFY(!Window->DeleteRequested());
    }

    // Shown modally, as the queue window shows it: the call returns when the window closes.
    void deleteRequestsDeletionAndCloses()
    {
        Create();
        Window->SetDocument(&Bench->Document("THREE"));
        // The zero-delay timer fires inside ShowModal's event loop, once the window is up. The
        // delete action there closes it, and ShowModal then returns.
        QTimer::singleShot(0, Window.get(), [this] {
            QVERIFY(Window->isVisible());
            QVERIFY(Window->isModal());
            Action("acDelete")->trigger();
        });
        Window->ShowModal();
        QVERIFY(!Window->isVisible());
        QVERIFY(Window->DeleteRequested());
        QVERIFY(!Window->Document());
    }

    void saveProposesTheDocumentsNameAndWritesTheChosenFormat()
    {
        test::TModelTempDir dir;
        Dialogs->SaveAs = QString::fromStdString(dir.File("tre.txt"));
        Dialogs->SaveFormat = sfText;
        Open("THREE");
        // The expected proposal is computed by the same function the window is meant to use.
        const QString proposed = QString::fromStdString(ProposedFileName(*Window->Document()));
        Action("acSave")->trigger();
        QCOMPARE(Dialogs->ProposedName, proposed);
        QCOMPARE(Dialogs->ProposedFormat, sfPdf);
        std::ifstream in(dir.File("tre.txt"), std::ios::binary);
        const std::string text {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The text file is written in the default code page, so the expected line is converted to
        // those bytes before the search.
        QVERIFY(text.find(Utf8ToCodePage("Sida tre rad 2", DefaultCodePage)) != std::string::npos);
        QVERIFY(Bench->Services.Errors.empty());

        // A folder that does not exist: the error is shown, the progress dialog is gone.
        Dialogs->SaveAs = QString::fromStdString(dir.File("saknas/tre.txt"));
        Action("acSave")->trigger();
        QCOMPARE(Bench->Services.Errors.size(), std::size_t(1));
    }

    void copyPutsTheCurrentPageOnTheClipboard()
    {
        Open("THREE");
        Action("acNext")->trigger();
        // The clipboard is cleared first, so text left from earlier cannot satisfy the check.
        QApplication::clipboard()->clear();
        Action("acCopy")->trigger();
        const QString text = QApplication::clipboard()->text();
        QVERIFY2(text.contains(QStringLiteral("Sida två rad 2")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Sida ett")));
    }

    // Choosing a face draws the page again with it and makes it the user's font.
    void fontChoiceRedrawsAndBecomesTheUsersFont()
    {
        Open("WIDE");
        QComboBox *fonts = Window->findChild<QComboBox *>(QStringLiteral("cbFontName"));
        QVERIFY(fonts->count() >= 2);
        // The test picks whichever of the first two faces is not current, so the combo really
        // changes.
        const int other = fonts->currentIndex() == 0 ? 1 : 0;
        const QString name = fonts->itemText(other);
        // `bitmap` refers to the container's bitmap. Copying its bytes before and after the change
        // shows whether that same bitmap was redrawn.
        const TcsBitmap &bitmap = Window->Container().Bitmap();
        const std::vector<std::uint8_t> before(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize());
        fonts->setCurrentIndex(other);
        QCOMPARE(Window->UserParameters().FontName(), name);
        const std::vector<std::uint8_t> after(bitmap.Bits(), bitmap.Bits() + bitmap.BitsSize());
        QVERIFY2(before != after, "the page was not drawn again");
    }

    // While the user moves or sizes the window the page keeps its layout; it is refitted at the end.
    void sizingRefitsThePageOnceAtTheEnd()
    {
        Open("ONE");
        // The viewer is enabled only some time after the window is shown, so the test waits for
        // it.
        QTRY_VERIFY(Window->Viewer().Enabled());
        const TImageRect before = Window->Viewer().Scroller()->Scaler().OutputRect();
        Window->BeginMoveSize();
        QVERIFY(!Window->Viewer().Enabled());
        Window->resize(500, 400);
        QTRY_COMPARE(Window->Viewer().width() < 500, true);
        // While moving or sizing, the page keeps the output height it had before, even though the
        // viewer has become narrower.
        QCOMPARE(Window->Viewer().Scroller()->Scaler().OutputRect().Height(), before.Height());
        Window->EndMoveSize();
        QVERIFY(Window->Viewer().Enabled());
        QVERIFY(Window->Viewer().Scroller()->Scaler().OutputRect().Height() < before.Height());
    }

    // A page the archive cannot deliver: the error is shown once the cursor and busy state are back,
    // and the window stays on the page it had.
    void failedPageLoadIsShownAndLeavesTheWindowUsable()
    {
        // The server is told the document has 2 pages, but only page 1 is added. A separate queue
        // for user OTTO loads the document so the window can show its first page.
        TDocument broken = Document("BROKEN", 66, 80, "Trasig");
        broken.User = "OTTO";
        broken.Pages = 2;
        Bench->Server().Add(broken);
        Bench->Server().AddPage("OTTO", "BROKEN", 1, NumberedRows("Otto", 2));
        TPrintFiles queue;
        queue.SetUser("OTTO");
        queue.Reload();
        TPrintFile &document = *queue.Items(queue.IndexOfFID("BROKEN"));
        Create();
        Window->SetDocument(&document);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        // Dropping the user's row table once page 1 is shown makes every later page load fail.
        Bench->Server().Execute("DROP TABLE " + QuoteIdentifier(RowTableName("OTTO")));

        Action("acNext")->trigger();
        QCOMPARE(Bench->Services.Errors.size(), std::size_t(1));
        QCOMPARE(Bench->Services.CursorDepth, 0);
        ExpectPage(1);
        // Not left busy: the first page can still be shown.
        Action("acLast")->trigger();
        QCOMPARE(Bench->Services.Errors.size(), std::size_t(2));
        // Showing page 1 through the combo after two failed loads proves the window was not left
        // busy.
        Pages()->activated(0);
        ExpectPage(1);
        // The window goes before the local queue that owns the document it shows.
        Window.reset();
    }

    // The window's place and size are stored when it goes and restored at the next creation.
    void geometryIsStoredAndRestored()
    {
        Create();
        Window->resize(640, 480);
        Window->move(20, 30);
        // Destroying the window stores its geometry, and the next Create reads it back.
        Window.reset();
        Create();
        QCOMPARE(Window->size(), QSize(640, 480));
        QCOMPARE(Window->pos(), QPoint(20, 30));
        // Only the size is put back to the default. The stored position stays 20, 30 for any test
        // that runs after.
        Window->resize(PreviewFormWidth, PreviewFormHeight);
    }

    // The program's own save dialog: its title and filters, PDF preset, the chosen filter's format back.
    void qtSaveDialogOffersTheThreeFormats()
    {
        test::TModelTempDir dir;
        const QString target = QString::fromStdString(dir.File("lista.txt"));
        QStringList filters;
        QString title;
        QString preset;
        // This runs inside the file dialog's modal loop. selectNameFilter does not emit
        // filterSelected, so the test emits it as a user's choice would.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            preset = dialog->selectedNameFilter();
            dialog->selectNameFilter(filters.value(1));
            dialog->filterSelected(filters.value(1));
            dialog->selectFile(target);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        TSaveChoice choice;
        choice.FileName = QStringLiteral("QPRINT-20240115-093015-ONE");
        TQtPreviewDialogs dialogs;
        // The proposed name has no extension. The dialog comes back with the chosen file, and the
        // second filter (text) gives sfText.
        QVERIFY(dialogs.ExecSaveDialog(nullptr, choice));
        QCOMPARE(title, QStringLiteral("Spara dokument till fil"));
        QCOMPARE(filters,
            QStringList({QStringLiteral("Spoolfil (*.spl)"), QStringLiteral("Textfil (*.txt)"),
                QStringLiteral("Acrobat PDF-fil (*.pdf)")}));
        QCOMPARE(preset, QStringLiteral("Acrobat PDF-fil (*.pdf)"));
        QCOMPARE(choice.Format, sfText);
        QCOMPARE(choice.FileName, target);
    }

    // The program's own print dialog on the daemon's printers: it opens on the current printer with
    // the whole document as the range, and what it ends with goes to the printer object.
    void qtPrintDialogOpensOnTheCurrentPrinterWithTheWholeRange()
    {
        // Printer is shared by all tests, so this sets it to the other queue explicitly rather
        // than relying on what an earlier test left.
        Printer.SetPrinterIndex(Printer.IndexOf(OtherQueue));
        QString printerName;
        int from = 0, to = 0, minPage = 0, maxPage = 0, copies = 0;
        bool toFile = true;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            printerName = dialog->printer()->printerName();
            from = dialog->fromPage();
            to = dialog->toPage();
            minPage = dialog->minPage();
            maxPage = dialog->maxPage();
            copies = dialog->printer()->copyCount();
            toFile = dialog->testOption(QAbstractPrintDialog::PrintToFile);
            // The copies spin box is found by its object name "copies" inside the dialog. It is
            // set to 2 to check that the count reaches the printer object.
            auto *copiesBox = dialog->findChild<QSpinBox *>(QStringLiteral("copies"));
            QVERIFY(copiesBox);
            copiesBox->setValue(2);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        TPrintChoice choice;
        choice.MaxPage = 3;
        choice.ToPage = 3;
        choice.Portrait = false;
        TQtPreviewDialogs dialogs;
        QVERIFY(dialogs.ExecPrintDialog(nullptr, Printer, choice));
        QCOMPARE(printerName, QString::fromLatin1(OtherQueue));
        QCOMPARE(minPage, 1);
        QCOMPARE(maxPage, 3);
        QCOMPARE(from, 1);
        QCOMPARE(to, 3);
        // The copy count read inside the dialog is the printer's count before the spin box was
        // changed.
        QCOMPARE(copies, 1);
        QVERIFY(!toFile);
        QCOMPARE(Printer.PrinterName(), std::string(OtherQueue));
        QCOMPARE(Printer.Copies(), 2);
        QCOMPARE(choice.FromPage, 1);
        QCOMPARE(choice.ToPage, 3);
        QVERIFY(!choice.Portrait);
        // The copy count is put back to 1 so later prints on the shared printer make one copy.
        Printer.SetCopies(1);
    }

    // The find bar searches the document's pages from the page shown, loading them as it goes, and
    // shows the page of the hit; a text that is nowhere leaves the page and says so.
    void searchGoesToThePageOfTheNextHit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<bool>("forward");
        // Hit lines and columns are 1-based. For example, "Kund Åkesson" matches "åkesson" at
        // column 6, after the five characters of "Kund ". In "faktura 3 faktura" the second
        // "faktura" starts at column 11.
        QTest::addColumn<int>("page"); // 0: not found
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        const auto row = [](const char *name, const char *text, bool wholeWord, bool matchCase, int startPage,
                             bool forward, int page, int line, int column) {
            QTest::newRow(name) << QString::fromUtf8(text) << wholeWord << matchCase << startPage << forward
                                << page << line << column;
        };
        row("part of a word, on a later page", "faktura", false, false, 1, true, 2, 1, 1);
        row("whole word skips part of a word", "faktura", true, false, 1, true, 3, 2, 1);
        row("match case off finds Å as å", "åkesson", false, false, 1, true, 1, 1, 6);
        row("match case on skips å for Å", "ÅKESSON", false, true, 1, true, 3, 1, 1);
        row("wraps from the last page to the first", "Summa", false, false, 3, true, 1, 2, 1);
        row("previous wraps back to the last hit of the last page", "faktura", false, false, 1, false, 3, 2,
            11);
        row("not found leaves the page", "saknas", false, false, 2, true, 0, 0, 0);
    }

    void searchGoesToThePageOfTheNextHit()
    {
        QFETCH(QString, text);
        QFETCH(bool, wholeWord);
        QFETCH(bool, matchCase);
        QFETCH(int, startPage);
        QFETCH(bool, forward);
        QFETCH(int, page);
        QFETCH(int, line);
        QFETCH(int, column);
        Open("FIND");
        // The test turns pages one at a time with acNext until the start page is shown.
        for (int turned = 1; turned < startPage; ++turned)
            Action("acNext")->trigger();
        ExpectPage(startPage);
        SearchFor(text, wholeWord, matchCase, forward);
        QVERIFY(Bench->Services.Errors.empty());
        if (page == 0) {
            ExpectPage(startPage);
            // A miss keeps the start page, sets no current hit, leaves no marks, and reports the
            // text in the status panel.
            QCOMPARE(StatusText(), QStringLiteral("Texten \"%1\" hittades inte").arg(text));
            QVERIFY(!Window->CurrentHit());
            QVERIFY(Window->MarkedHits().empty());
            return;
        }
        ExpectPage(page);
        QVERIFY(Window->CurrentHit());
        const TSearchHit hit = *Window->CurrentHit();
        QCOMPARE(hit.PageNumber, page);
        QCOMPARE(hit.Line, line);
        QCOMPARE(hit.Column, column);
        // A hit's length is the query's length in QString units.
        QCOMPARE(hit.Length, static_cast<int>(text.size()));
        QVERIFY(std::find(Window->MarkedHits().begin(), Window->MarkedHits().end(), hit)
            != Window->MarkedHits().end());
    }

    // Next and previous step through every hit of the document and come round; Esc closes the bar and
    // takes the marks off the page.
    void searchNextAndPreviousStepThroughEveryHit()
    {
        Open("FIND");
        // Ignoring case and whole words, "FAKTURA" occurs three times: (2, 1), (3, 1) and (3, 11),
        // given as page and column.
        SearchFor(QStringLiteral("FAKTURA"), false, false, true);
        const auto at = [this] {
            return Window->CurrentHit()
                ? QPoint(Window->CurrentHit()->PageNumber, Window->CurrentHit()->Column)
                : QPoint();
        };
        QCOMPARE(at(), QPoint(2, 1));
        // Ctrl+G steps to the next hit, the same as acSearchNext. Ctrl+Shift+G steps to the
        // previous one.
        QTest::keyClick(Window.get(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(at(), QPoint(3, 1));
        Action("acSearchNext")->trigger();
        QCOMPARE(at(), QPoint(3, 11));
        // Only the hits on the page shown are marked: page 3 holds two.
        QCOMPARE(Window->MarkedHits().size(), std::size_t(2));
        Action("acSearchNext")->trigger();
        // After the last hit, the search comes round to the first hit of the document.
        QCOMPARE(at(), QPoint(2, 1));
        Action("acSearchPrevious")->trigger();
        QCOMPARE(at(), QPoint(3, 11));
        QTest::keyClick(Window.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(at(), QPoint(3, 1));
        // Esc in the find field hides the bar and removes the marks. The page and the window stay
        // as they were.
        QTest::keyClick(FindText(), Qt::Key_Escape);
        QVERIFY(Window->findChild<QToolBar *>(QStringLiteral("FindBar"))->isHidden());
        QVERIFY(Window->MarkedHits().empty());
        ExpectPage(3);
        QVERIFY(Window->isVisible());
    }

    // On a page zoomed larger than the window the hit is scrolled into view.
    void searchScrollsAZoomedPageToTheHit()
    {
        Open("TALL");
        Action("acZoomIn")->trigger();
        QScrollBar *bar = Window->Viewer().Scroller()->verticalScrollBar();
        // The scroll range appears only once the zoomed layout settles, so the test waits for it.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        SearchFor(QStringLiteral("Lång rad 70"), false, false, true);
        QCOMPARE(Window->CurrentHit()->Line, 70);
        QVERIFY2(bar->value() > bar->maximum() * 3 / 4, qPrintable(QString::number(bar->value())));
        Shot("preview-search-zoomed");
    }

    // The marks are boxes over exactly the hits' character cells, drawn into the page's bitmap, the
    // hit the search stands on in a stronger colour; a font change draws them anew for the new cells.
    void searchMarksTheHitsCellsOnThePage()
    {
        Open("FIND");
        Action("acLast")->trigger();
        SearchFor(QStringLiteral("faktura"), true, false, true);
        QComboBox *fonts = Window->findChild<QComboBox *>(QStringLiteral("cbFontName"));
        QVERIFY(fonts->count() >= 2);
        const int firstFont = fonts->currentIndex();
        // The loop runs once with the current face and once with another, checking that the marks
        // are drawn anew for the other face's cells.
        for (const int font : {firstFont, firstFont == 0 ? 1 : 0}) {
            fonts->setCurrentIndex(font);
            QCOMPARE(Window->CurrentHit()->PageNumber, 3);
            const QImage marked = ToQImage(Window->Container().Bitmap());
            const TPageLayout layout = Window->LastLayout();
            QCOMPARE(Window->MarkedHits().size(), std::size_t(2));
            const QRect first = HitCells(layout, Window->MarkedHits()[0]);
            const QRect second = HitCells(layout, Window->MarkedHits()[1]);
            if (font == firstFont)
                Shot("preview-search-hit");
            // Closing the find bar redraws the page without marks. This gives a plain image to
            // compare with the marked one at the same layout.
            Action("acCloseFindBar")->trigger();
            QVERIFY(Window->MarkedHits().empty());
            const QImage plain = ToQImage(Window->Container().Bitmap());
            QCOMPARE(Window->LastLayout().FontHeight, layout.FontHeight);

            // The marks changed the paper of the two boxes and nothing outside them; black print
            // stays black under them.
            QCOMPARE(plain.size(), marked.size());
            QCOMPARE(plain.format(), marked.format());
            // Rows that cross no box must be byte-identical. In the other rows, a pixel must
            // change exactly when it lies in a box and is not black.
            for (int y = 0; y < plain.height(); ++y) {
                // Rows that cross no box are compared whole.
                if (!(first | second).intersects(QRect(0, y, plain.width(), 1))) {
                    if (std::memcmp(plain.constScanLine(y), marked.constScanLine(y),
                            static_cast<std::size_t>(plain.bytesPerLine()))
                        != 0)
                        QFAIL(qPrintable(QStringLiteral("row %1 marked outside the boxes").arg(y)));
                    continue;
                }
                for (int x = 0; x < plain.width(); ++x) {
                    const bool inBox = first.contains(x, y) || second.contains(x, y);
                    const bool changed = plain.pixel(x, y) != marked.pixel(x, y);
                    if (changed != (inBox && plain.pixel(x, y) != qRgb(0, 0, 0)))
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 %3")
                                             .arg(x)
                                             .arg(y)
                                             .arg(changed ? QStringLiteral("marked outside the boxes")
                                                          : QStringLiteral("unmarked in a box"))));
                }
            }

            // Each box spans its word as the face sets the line: from the advance of the text before
            // it to the advance of the text through it (give or take the rounding of a pixel), one
            // font height down from the top of its line.
            const int top = layout.Margin + layout.LinePitch;
            const auto expectCells
                = [&](const QRect &box, const std::string &before, const std::string &through) {
                      const int left = layout.Margin + TextWidthIn(layout.FontHeight, before);
                      const int right = layout.Margin + TextWidthIn(layout.FontHeight, through);
                      QVERIFY2(std::abs(box.left() - left) <= 1 && std::abs(box.right() + 1 - right) <= 1,
                          qPrintable(QStringLiteral("box %1..%2, cells %3..%4")
                                         .arg(box.left())
                                         .arg(box.right() + 1)
                                         .arg(left)
                                         .arg(right)));
                      QCOMPARE(box.top(), top);
                      QCOMPARE(box.height(), layout.FontHeight);
                  };
            expectCells(first, "", "faktura");
            expectCells(second, "faktura 3 ", "faktura 3 faktura");

            // The boxes sit on the printed line: its ink starts in the first box's first cell, ends in
            // the second box's last cell and stays inside their height.
            QRect ink;
            for (int y = layout.Margin + layout.LinePitch; y < layout.Margin + 2 * layout.LinePitch; ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (qGray(plain.pixel(x, y)) < 128)
                        ink |= QRect(x, y, 1, 1);
            QVERIFY(!ink.isEmpty());
            QVERIFY(first.left() <= ink.left() && ink.left() - first.left() < layout.CellWidth);
            QVERIFY(second.right() >= ink.right() && second.right() - ink.right() < layout.CellWidth);
            QVERIFY(first.top() <= ink.top() && first.bottom() >= ink.bottom());

            // The hit the search stands on (the first) is marked more strongly than the other.
            const auto paperColour = [&](const QRect &box) {
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        if (plain.pixel(x, y) == qRgb(255, 255, 255))
                            return qGray(marked.pixel(x, y));
                return 255;
            };
            QVERIFY(paperColour(first) < paperColour(second));
            QVERIFY(paperColour(second) < 255);

            // The search is repeated so the marks are back for the next face's pass. The find bar
            // was closed above, so this reopens it.
            SearchFor(QStringLiteral("faktura"), true, false, true);
        }
    }

    // A long document's search says so in the progress dialog, where Esc stops it on the spot.
    void longSearchShowsProgressAndStopsOnEsc()
    {
        Open("LONG");
        Action("acSearch")->trigger();
        FindText()->setText(QStringLiteral("saknas"));
        // Runs at the first events the search lets through: once its progress dialog shows.
        QString caption;
        // The zero-delay timer fires when the search first lets events through, which is when its
        // progress dialog is up. Esc is sent to that dialog.
        QTimer::singleShot(0, Window.get(), [&] {
            if (TLumoraProgressForm *progress = CurrentProgressForm()) {
                caption = progress->windowTitle();
                QTest::keyClick(progress, Qt::Key_Escape);
            }
        });
        QTest::keyClick(FindText(), Qt::Key_Return);
        QCOMPARE(caption.trimmed(), QStringLiteral("Sökning pågår ..."));
        QCOMPARE(StatusText(), QStringLiteral("Sökningen avbröts"));
        // The stopped search leaves page 1 shown and closes its progress dialog.
        ExpectPage(1);
        QVERIFY(!CurrentProgressForm());
        QVERIFY(Bench->Services.Errors.empty());
        Shot("preview-find-bar");
    }

private:
    // Each call builds a new window on the shared printer and the current test's scripted dialogs.
    void Create() { Window = CreateForm<TPrintFilePreviewForm>(Printer, Dialogs); }

    QLineEdit *FindText() const { return Window->findChild<QLineEdit *>(QStringLiteral("edtFindText")); }
    QString StatusText() const { return Window->findChild<QLabel *>(QStringLiteral("StatusPanel"))->text(); }

    // Opens the find bar with Ctrl+F, types the text, sets the options and presses Enter (with Shift
    // for the previous hit).
    void SearchFor(const QString &text, bool wholeWord, bool matchCase, bool forward)
    {
        // Ctrl+F opens the find bar. The options are set before Enter, so they apply to this
        // search.
        QTest::keyClick(Window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(Window->findChild<QToolBar *>(QStringLiteral("FindBar"))->isVisible());
        FindText()->setText(text);
        Window->findChild<QCheckBox *>(QStringLiteral("chkWholeWord"))->setChecked(wholeWord);
        Window->findChild<QCheckBox *>(QStringLiteral("chkMatchCase"))->setChecked(matchCase);
        QTest::keyClick(FindText(), Qt::Key_Return, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }

    void Open(const std::string &fid)
    {
        Create();
        Window->SetDocument(&Bench->Document(fid));
        Window->show();
        // The test waits until the window is exposed, so layout and drawing have run before the
        // checks.
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }

    QAction *Action(const char *name) const
    {
        return Window->findChild<QAction *>(QString::fromLatin1(name));
    }
    QComboBox *Pages() const { return Window->findChild<QComboBox *>(QStringLiteral("cbPages")); }

    void ExpectPage(int page)
    {
        QVERIFY(Window->CurrentPage());
        QCOMPARE(Window->CurrentPage()->PageNumber(), page);
        // The combo's index is zero-based while page numbers start at 1.
        QCOMPARE(Pages()->currentIndex(), page - 1);
        const int count = Window->Document()->PageCount();
        // The back actions are enabled everywhere except the first page, and the forward actions
        // everywhere except the last.
        QCOMPARE(Action("acFirst")->isEnabled(), page != 1);
        QCOMPARE(Action("acPrevious")->isEnabled(), page != 1);
        QCOMPARE(Action("acNext")->isEnabled(), page != count);
        QCOMPARE(Action("acLast")->isEnabled(), page != count);
    }

    void WheelOverPage(int delta)
    {
        // The wheel event goes to the scroll area's viewport centre. sendEvent delivers it
        // synchronously, so the page has already turned when this returns.
        QWidget *page = Window->Viewer().Scroller()->viewport();
        const QPointF at = page->rect().center();
        QWheelEvent turn(at, page->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(page, &turn);
    }

    int WidthOf132W(int height) const
    {
        // The text is measured on a scratch image with the same canvas class and face as the
        // window, so the widths match its layout.
        QImage scratch(10, 10, QImage::Format_RGB32);
        QPainter painter(&scratch);
        TPainterCanvas canvas(painter, 10, 10, PreviewResolution, DefaultCodePage);
        const QComboBox *fonts = Window->findChild<QComboBox *>(QStringLiteral("cbFontName"));
        canvas.SetFontName(fonts->currentText().toStdString());
        canvas.SetFontHeight(height);
        return canvas.TextWidth(std::string(132, 'W'));
    }

    // The width of `text` in the face chosen in the font combo at `height` pixels.
    int TextWidthIn(int height, const std::string &text) const
    {
        QImage scratch(10, 10, QImage::Format_RGB32);
        QPainter painter(&scratch);
        TPainterCanvas canvas(painter, 10, 10, PreviewResolution, DefaultCodePage);
        canvas.SetFontName(
            Window->findChild<QComboBox *>(QStringLiteral("cbFontName"))->currentText().toStdString());
        canvas.SetFontHeight(height);
        return canvas.TextWidth(text);
    }

    void Shot(const char *name) const
    {
        QVERIFY(
            Window->grab().save(QStringLiteral(LUMORA_SHOTS_DIR "/%1.png").arg(QString::fromLatin1(name))));
    }

    static void StoreUserPrinter(const QString &name)
    {
        // The saver is parented to `owner` and deleted with it. Loading first keeps the user's
        // other stored parameters when the printer is written back.
        QObject owner;
        auto *saver = new TcsPropertySaver(&owner);
        UseLumoraStore(*saver);
        TUserParameters parameters;
        saver->LoadObject(parameters, "UserProperties");
        parameters.SetPrinterName(name);
        saver->StoreObject(parameters, "UserProperties");
    }

    static QString StoredUserPrinter()
    {
        QObject owner;
        // This reads back what the window stored when it was destroyed.
        auto *saver = new TcsPropertySaver(&owner);
        UseLumoraStore(*saver);
        TUserParameters parameters;
        saver->LoadObject(parameters, "UserProperties");
        return parameters.PrinterName();
    }

    static void StoreProfile(const QString &job, const QString &printer)
    {
        QObject owner;
        auto *saver = new TcsPropertySaver(&owner);
        UseLumoraStore(*saver);
        TJobProfile profile;
        profile.SetSaver(saver);
        profile.OpenProfile(job, QStringLiteral("QPRINT"), QStringLiteral("*STD"));
        profile.SetDefaultPrinterName(printer);
        profile.SelectPrinter(printer);
        profile.PrinterProfile().SetDeviceName(printer);
        profile.PrinterProfile().SetLeftOffset(5);
        profile.SaveProfile();
    }

    // The bench is created in initTestCase and shared by every test.
    std::unique_ptr<TPrintBench> Bench;
    // The printer is one object on the CUPS queues, shared across tests. Its index and copies
    // carry over unless a test sets them.
    TPrinter Printer {std::make_unique<TCupsPrintSystem>()};
    std::shared_ptr<TScriptedDialogs> Dialogs;
    TFormPtr<TPrintFilePreviewForm> Window;
};

} // namespace lumora

QTEST_MAIN(lumora::PrintFilePreviewTest)
#include "printfilepreview_test.moc"
