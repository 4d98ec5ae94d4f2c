// The preview window's "Tabellformat" tab against column reports read from a SQLite archive through
// odbcserver: typed columns, sums, filter lines and their file, row edits, and the spreadsheet export
// read back with openpyxl. The desktop's dialog, file opener and message are answered by the test.
#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "client/model/XlsxExport.h"
#include "client/preview/FiltersForm.h"
#include "client/preview/PrintFilePreview.h"
#include "client/preview/TableTab.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "common/controls/RowTint.h"
#include "platform/core/FormatSettings.h"
#include "platform/print/PrintSystem.h"
#include "platform/print/Printer.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/support/XlsxDump.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace lumora {

namespace {

using test::TArchiveServer;
using test::TDocument;
using test::TLine;

// A machine without printers: the table tab prints nothing.
class TNoPrinters final : public TPrintSystem
{
public:
    TQueueList Queues() override { return {}; }
    TQueueCaps Caps(const std::string &) override { return {}; }
};

// A line of the ledger: Kundnr at 1-7, Namn at 9-21, Datum at 23-31, Belopp at 33-42 (right-aligned).
std::string Ledger(
    const std::string &id, const std::string &name, const std::string &date, const std::string &amount)
{
    // Pads by QString length rather than bytes, so "Åkesson AB" (10 characters, 12 bytes) gets 3
    // spaces and fills the 13-wide Namn field. Text already as wide as or wider than the field
    // gets no padding and is not cut.
    const auto left = [](std::string text, std::size_t width) {
        // Widths count characters; "Å" and "ö" take two bytes in UTF-8.
        const auto chars = static_cast<std::size_t>(QString::fromStdString(text).size());
        // The comparison keeps the padding count from wrapping round as an unsigned size when the
        // text is longer than the field.
        return text + std::string(width > chars ? width - chars : 0, ' ');
    };
    // One space separates the fields: 7 + 1 + 13 + 1 + 9 + 1 + 10 gives a 42-character line. The
    // amount is padded by its byte count, which equals its character count because the amounts are
    // ASCII. "1.234,50" has 8 bytes, so it gets two leading spaces and ends at column 42.
    return left(id, 7) + " " + left(name, 13) + " " + left(date, 9) + " "
        + std::string(10 - amount.size(), ' ') + amount;
}

// Each "I" sits on one of Ledger's separating spaces, at positions 8, 22 and 32. This makes the
// dash runs 7, 13, 9 and 10 long, the same widths as the four fields.
const std::string LedgerRuler = "-------I-------------I---------I----------";

// Every page, the second one too, begins with a RESKONTRA line marked "1", then the caption line
// and the ruler with a blank mark. The given rows follow in their order. The test expects six rows
// for LEDGER, so the repeated caption and ruler on page 2 never become rows.
std::vector<TLine> LedgerPage(std::vector<TLine> rows)
{
    std::vector<TLine> page
        = {{"1", "RESKONTRA"}, {" ", Ledger("Kundnr", "Namn", "Datum", "Belopp")}, {" ", LedgerRuler}};
    page.insert(page.end(), rows.begin(), rows.end());
    return page;
}

// Notes whether the progress dialog was gone when an error was shown.
class TWatchingServices final : public test::TRecordingServices
{
public:
    // The flag only goes from false to true. One error shown while a progress form exists fails
    // the check, even if later errors come after the form has closed. Only init clears it.
    void ShowError(const std::string &message) override
    {
        ProgressAtError = ProgressAtError || CurrentProgressForm() != nullptr;
        TRecordingServices::ShowError(message);
    }
    bool ProgressAtError = false;
};

// What the desktop was asked.
struct TDesktopLog
{
    // Every file the tab asked the desktop to open, in the order asked, including the ones the
    // fake opener then refused.
    QStringList Opened;
    // Messages handed to the desktop's Inform, which the export uses when the file could not be
    // opened.
    QStringList Told;
    // What the fake opener answers. It is true by default, so an export counts as opened unless a
    // test says otherwise.
    bool Opens = true;
    // Runs the real dialog's widgets in place of its modal loop.
    std::function<int(TFiltersForm &)> Filters;
};

} // namespace

// The archive server, temporary folder, services and format settings live for the whole run. Each
// test opens a fresh window and model on one of the served documents, and cleanup drops both
// again.
class TableTabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The settings are saved so cleanupTestCase can restore them for later code in the
        // process.
        FSaved = FormatSettings;
        // With a decimal comma and a dot for thousands, "1.234,50" parses as 1234.5 and the footer
        // formats 2297.25 as "2.297,25".
        FormatSettings.DecimalSeparator = ",";
        FormatSettings.ThousandSeparator = ".";
        // The ledger's six-digit dates such as "080514" are shown and exported in this format, as
        // "2008-05-14".
        FormatSettings.ShortDateFormat = "yyyy-mm-dd";
        FormatSettings.DateSeparator = "-";
        ::setenv("XDG_CONFIG_HOME", Dir.File("config").c_str(), 1);
        ::setenv("LUMORA_CONFIG", Server.ClientConfig().c_str(), 1);
        // The services are installed, and the database manager is shut down and reset, only after
        // both environment variables above have been set.
        SetAppServices(&Services);
        ShutDownDatabaseManager();
        ResetDatabaseManager();

        // Page 1 gives five rows, because the "+" line is skipped, and page 2 gives one, six in
        // all. The amounts sum to 1234,50 − 99,00 + 10,00 + 1145,50 + 1,00 + 5,25 = 2297,25.
        // Leaving out MELLANSUMMA gives 1151,75. "99,00-" carries its minus sign at the end.
        Server.Add(TDocument {.User = "JOHN", .Fid = "LEDGER", .Pages = 2, .JobText = "Reskontra"});
        Server.AddPage("JOHN", "LEDGER", 1,
            LedgerPage({
                {" ", Ledger("00042", "Åkesson AB", "080514", "1.234,50")},
                {" ", Ledger("00043", "Berg", "991231", "99,00-")},
                {"+", Ledger("00043", "Berg", "", "")}, // printed over the line before: no row
                {" ", Ledger("10044", "Carlsson", "", "10,00")},
                {" ", Ledger("", "MELLANSUMMA", "", "1.145,50")},
                {" ", Ledger("00045", "Ek", "120101", "1,00")}, // after an excluded line: still a row
            }));
        // A second page proves that rows from later pages follow page 1's rows in the grid.
        Server.AddPage("JOHN", "LEDGER", 2, LedgerPage({{" ", Ledger("00050", "Dahl", "", "5,25")}}));

        // Two text columns of ten characters each, split by the "I", and no number column. This is
        // used to check that the footer starts hidden.
        Server.Add(TDocument {.User = "JOHN", .Fid = "NAMES", .JobText = "Namnlista"});
        Server.AddPage("JOHN", "NAMES", 1,
            {{"1", "Förnamn    Efternamn"}, {" ", "----------I----------"}, {" ", "Anna       Ek"},
                {" ", "Bo         Ström"}});

        // A single row of 12,00, so deleting the current row empties the grid.
        Server.Add(TDocument {.User = "JOHN", .Fid = "SINGLE", .JobText = "En rad"});
        Server.AddPage("JOHN", "SINGLE", 1, LedgerPage({{" ", Ledger("00007", "Ensam", "", "12,00")}}));
    }

    void cleanupTestCase()
    {
        // The model is dropped before the database manager shuts down, and the services are unset
        // before the format settings come back.
        Model.reset();
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        SetAppServices(nullptr);
        FormatSettings = FSaved;
    }

    void init()
    {
        // Errors and the progress flag are kept across calls by the shared services object, so
        // each test starts them empty.
        Services.Errors.clear();
        Services.ProgressAtError = false;
        // Resetting the log sets Opens back to true and drops any Filters handler left by an
        // earlier test.
        Log = TDesktopLog();
        // Removing the config folder deletes any user filter file, so a test only has one if it
        // writes it.
        std::filesystem::remove_all(Dir.File("config"));
        std::filesystem::remove_all(Dir.File("exports"));
        std::filesystem::create_directories(Dir.File("exports"));
    }

    void cleanup()
    {
        // Every test must leave the cursor depth back at zero and no progress form open. The
        // window is then dropped before the model it shows.
        QCOMPARE(Services.CursorDepth, 0);
        QVERIFY(!CurrentProgressForm());
        Window.reset();
        Model.reset();
    }

    // The table bar and the tab's actions as the window shows them.
    void tableBarHoldsTheTableActions()
    {
        Open("LEDGER");
        const QToolBar *bar = Window->findChild<QToolBar *>(QStringLiteral("ToolbarEx"));
        QStringList names;
        // Separators are written as "|", so the comparison checks the grouping of the actions as
        // well as their order.
        for (const QAction *action : bar->actions())
            names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
        QCOMPARE(names.join(QLatin1Char(' ')),
            QStringLiteral("acClose | acRefresh | acSearch acSearchPrevious acSearchNext | acVisibleSum | "
                           "acFilter acEditFilter | acDeleteRow acInsertRow | acExcelExport"));
        const std::pair<const char *, const char *> captions[] = {
            {"acVisibleSum", "&Summarad"},
            {"acFilter", "&Filtrerad"},
            {"acEditFilter", "&Ändra filters"},
            {"acExcelExport", "&Överför till Excel"},
        };
        for (const auto &[name, caption] : captions)
            QCOMPARE(Action(name)->text(), QString::fromUtf8(caption));
        QCOMPARE(Action("acDeleteRow")->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(Action("acInsertRow")->shortcut(), QKeySequence(Qt::Key_Insert));
    }

    // Columns typed by the table format, overprinted lines left out, negatives red, even rows tinted,
    // the number column summed in the footer.
    void everyCellReadsOnADarkPalette()
    {
        Open("LEDGER");
        ShowTable();
        TGridView &grid = Grid();
        // Only these four roles are set; the others keep the default palette's colours.
        QPalette dark;
        dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x24));
        dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
        dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x34));
        dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
        grid.Table()->setPalette(dark);
        grid.Table()->clearSelection();
        const TGridModel &model = *grid.Model();
        // For each cell, the model's brush is used if it gives one, else the palette's own colour,
        // which is the pair the view would paint.
        for (int r = 0; r < grid.RowCount(); ++r) {
            for (int c = 0; c < grid.ColumnCount(); ++c) {
                const QVariant background = model.data(model.index(r, c), Qt::BackgroundRole);
                const QVariant text = model.data(model.index(r, c), Qt::ForegroundRole);
                const QColor back
                    = background.isValid() ? background.value<QBrush>().color() : dark.color(QPalette::Base);
                const QColor fore
                    = text.isValid() ? text.value<QBrush>().color() : dark.color(QPalette::Text);
                QVERIFY2(ContrastRatio(fore, back) >= MinimumTextContrast,
                    qPrintable(QStringLiteral("row %1 column %2: %3 on %4")
                                   .arg(r)
                                   .arg(c)
                                   .arg(fore.name(), back.name())));
            }
        }
        // Row 0 gets this tint under the default palette, as the next test shows, so a different
        // colour here means the tint follows the dark palette.
        QVERIFY2(model.data(model.index(0, 1), Qt::BackgroundRole).value<QBrush>().color()
                != QColor(236, 244, 255),
            "no pale tint glaring on a dark palette");
        // Row 1, column 3 is Berg's −99,00.
        const QColor negative = model.data(model.index(1, 3), Qt::ForegroundRole).value<QBrush>().color();
        QVERIFY2(negative.red() > negative.green() + 60, "a negative number still reads red");
    }

    void showingTheTabBuildsTheTable()
    {
        Open("LEDGER");
        ShowTable();
        TGridView &grid = Grid();
        QCOMPARE(grid.ColumnCount(), 4);
        const QStringList headers = {"Kundnr", "Namn", "Datum", "Belopp"};
        const TGridColumnKind kinds[] = {TGridColumnKind::ckText, TGridColumnKind::ckText,
            TGridColumnKind::ckDateTime, TGridColumnKind::ckNumber};
        const TGridAlignment alignments[] = {TGridAlignment::taLeft, TGridAlignment::taLeft,
            TGridAlignment::taCenter, TGridAlignment::taRight};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grid.Column(c).Header, headers[c]);
            QCOMPARE(grid.Column(c).Kind, kinds[c]);
            QCOMPARE(grid.Column(c).Alignment, alignments[c]);
        }
        // Widths from the columns' characters (3 to spare; a date as wide as its format); the last
        // column takes the rest.
        QCOMPARE(grid.ColumnWidth(0), Tab().CharsToPixels(7 + 3));
        QCOMPARE(grid.ColumnWidth(1), Tab().CharsToPixels(13 + 3));
        QCOMPARE(grid.ColumnWidth(2), Tab().CharsToPixels(10 + 3));
        // No fixed width is checked for column 3 because the stretching last section takes the
        // remaining width.
        QVERIFY(grid.Table()->horizontalHeader()->stretchLastSection());

        // "991231" becomes 1999-12-31 while "080514" and "120101" become 2008 and 2012. Blank
        // dates and Kundnr stay empty, and the trailing minus moves to the front.
        const QStringList rows[] = {
            {"00042", "Åkesson AB", "2008-05-14", "1.234,50"},
            {"00043", "Berg", "1999-12-31", "-99,00"},
            {"10044", "Carlsson", "", "10,00"},
            {"", "MELLANSUMMA", "", "1.145,50"},
            {"00045", "Ek", "2012-01-01", "1,00"},
            {"00050", "Dahl", "", "5,25"},
        };
        QCOMPARE(grid.RowCount(), 6);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(grid.CellText(r, c), rows[r][c]);
        // The cells hold typed values besides their text: a double for numbers and a QDate for
        // dates.
        QCOMPARE(grid.CellValue(1, 3).toDouble(), -99.0);
        QCOMPARE(grid.CellValue(0, 2).toDate(), QDate(2008, 5, 14));

        grid.Table()->clearSelection();
        const TGridModel &model = *grid.Model();
        // Red is given only to the negative amount. The positive amount and text columns return no
        // foreground at all.
        QCOMPARE(model.data(model.index(1, 3), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        QVERIFY(!model.data(model.index(0, 3), Qt::ForegroundRole).isValid());
        QVERIFY2(!model.data(model.index(1, 1), Qt::ForegroundRole).isValid(), "only numbers and dates");
        // Row 0 is tinted and row 1 is not, so the rows counted as even start at 0.
        QCOMPARE(
            model.data(model.index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(236, 244, 255));
        QVERIFY(!model.data(model.index(1, 1), Qt::BackgroundRole).isValid());

        QVERIFY(grid.FooterVisible());
        QVERIFY(Action("acVisibleSum")->isChecked());
        // The footer's sum is the 2297,25 worked out in initTestCase. Text columns get an empty
        // footer.
        QCOMPARE(grid.FooterText(3), QStringLiteral("2.297,25"));
        QCOMPARE(grid.FooterText(1), QString());
        QVERIFY2(!Action("acFilter")->isChecked(), "no filter file");

        // Back and forth only changes the layout.
        Tabs()->setCurrentIndex(0);
        // The row is removed while the preview tab is shown. It is still missing after switching
        // back, so showing the tab again does not refill rows already filled.
        grid.RemoveRow(0);
        ShowTable();
        QCOMPARE(grid.RowCount(), 5);
        // Saves a picture of the window into the shots folder.
        Shot("tabletab");
    }

    void withoutNumberColumnsTheFooterStartsHidden()
    {
        Open("NAMES");
        ShowTable();
        QCOMPARE(Grid().ColumnCount(), 2);
        QCOMPARE(Grid().RowCount(), 2);
        QVERIFY(!Grid().FooterVisible());
        QVERIFY(!Action("acVisibleSum")->isChecked());
        // Triggering the action toggles both the footer and the check mark, even though there is
        // nothing to sum.
        Action("acVisibleSum")->trigger();
        QVERIFY(Grid().FooterVisible());
        QVERIFY(Action("acVisibleSum")->isChecked());
        QCOMPARE(Grid().FooterText(0), QString());
        QCOMPARE(Grid().FooterText(1), QString());
        Action("acVisibleSum")->trigger();
        QVERIFY(!Grid().FooterVisible());
        QVERIFY(!Action("acVisibleSum")->isChecked());
    }

    // The user's file, else the program's; a missing file is no filter; an oversized one is reported.
    void filterLinesComeFromTheUsersFileElseTheProgramsFile_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("error");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("neither") << none << none << QStringList() << false;
        // The CRLF line ends are dropped, giving the two bare lines.
        QTest::newRow("the program's")
            << none << QStringLiteral("Summa\r\nMoms\r\n") << QStringList {"Summa", "Moms"} << false;
        QTest::newRow("the user's first")
            << QStringLiteral("Egen\n") << QStringLiteral("Summa\n") << QStringList {"Egen"} << false;
        // An empty user file yields no lines, but it still wins over the program's file.
        QTest::newRow("the user's, even empty")
            << QString() << QStringLiteral("Summa\n") << QStringList() << false;
        // 64 × 1024 + 1 = 65537 bytes is one byte over the limit named in the error. No lines are
        // kept from either file.
        QTest::newRow("too big") << QString(64 * 1024 + 1, QLatin1Char('x')) << QStringLiteral("Summa\n")
                                 << QStringList() << true;
    }

    void filterLinesComeFromTheUsersFileElseTheProgramsFile()
    {
        QFETCH(QString, user);
        QFETCH(QString, program);
        QFETCH(QStringList, lines);
        QFETCH(bool, error);
        const QString none = QStringLiteral("<none>");
        if (user != none)
            WriteUserFilters(user.toStdString());
        TTableTabDesktop desktop = DesktopForTable();
        desktop.ProgramFilterFile = Dir.File("Lumora.gft");
        // init does not clear the temporary folder's root, so the program file from an earlier
        // data row is removed here before being written again or left absent.
        std::filesystem::remove(desktop.ProgramFilterFile);
        if (program != none)
            std::ofstream(desktop.ProgramFilterFile, std::ios::binary) << program.toStdString();
        // The tab is built on its own with no parent, without a preview window, to read its filter
        // lines.
        TTableTab tab(nullptr, desktop);
        tab.LoadFilterLines();
        QStringList read;
        for (const std::string &line : tab.FilterLines())
            read << QString::fromStdString(line);
        QCOMPARE(read, lines);
        // Only the oversized file reports, with a single error; a missing file is silent.
        QCOMPARE(Services.Errors.size(), std::size_t(error ? 1 : 0));
        if (error)
            QCOMPARE(QString::fromStdString(Services.Errors.front()),
                QStringLiteral("Cannot read file \"%1\". A filter file holds at most 65536 bytes")
                    .arg(QString::fromStdString(TTableTab::UserFilterFile())));
    }

    // Filtering starts on with a filter file; turning it off and on rebuilds the rows from the
    // re-analysed document, and rows deleted by hand come back.
    void filterFileStartsFilteringAndTheFilterActionTogglesIt()
    {
        WriteUserFilters("MELLANSUMMA\n");
        Open("LEDGER");
        ShowTable();
        // A non-empty filter file turns filtering on as soon as the table is first shown.
        QVERIFY(Action("acFilter")->isChecked());
        QCOMPARE(Names(), QStringList({"Åkesson AB", "Berg", "Carlsson", "Ek", "Dahl"}));
        // 2297,25 − 1145,50 = 1151,75 with the MELLANSUMMA row filtered out.
        QCOMPARE(Grid().FooterText(3), QStringLiteral("1.151,75"));

        DeleteRowWithKey(0);
        QCOMPARE(Names(), QStringList({"Berg", "Carlsson", "Ek", "Dahl"}));

        Action("acFilter")->trigger();
        QVERIFY(!Action("acFilter")->isChecked());
        // Turning filtering off brings back both the filtered row and Åkesson AB, which was
        // deleted by hand. The sum returns to 2297,25.
        QCOMPARE(Names(), QStringList({"Åkesson AB", "Berg", "Carlsson", "MELLANSUMMA", "Ek", "Dahl"}));
        QCOMPARE(Grid().ColumnCount(), 4);
        QCOMPARE(Grid().FooterText(3), QStringLiteral("2.297,25"));

        Action("acFilter")->trigger();
        QVERIFY(Action("acFilter")->isChecked());
        QCOMPARE(Names(), QStringList({"Åkesson AB", "Berg", "Carlsson", "Ek", "Dahl"}));
    }

    void anEmptyFilterFileLeavesFilteringOff()
    {
        // An empty file gives no lines, so the filter action refuses to become checked and all six
        // rows stay.
        WriteUserFilters("");
        Open("LEDGER");
        ShowTable();
        QVERIFY(!Action("acFilter")->isChecked());
        Action("acFilter")->trigger();
        QVERIFY(!Action("acFilter")->isChecked());
        QCOMPARE(Grid().RowCount(), 6);
    }

    // Delete and Insert act on the current row; the last row deleted leaves sums of 0; a refresh
    // rebuilds everything and drops the hand edits.
    void rowsAreDeletedAndInsertedByHand()
    {
        Open("SINGLE");
        ShowTable();
        QCOMPARE(Grid().RowCount(), 1);
        QCOMPARE(Grid().FooterText(3), QStringLiteral("12,00"));

        Grid().SetCurrentRow(0);
        // The new empty row goes in above the current row, so Ensam moves to row 1. An empty cell
        // adds nothing to the 12,00.
        PressOnGrid(Qt::Key_Insert);
        QCOMPARE(Grid().RowCount(), 2);
        QCOMPARE(Grid().CellText(0, 1), QString());
        QCOMPARE(Grid().CellText(1, 1), QStringLiteral("Ensam"));
        QCOMPARE(Grid().FooterText(3), QStringLiteral("12,00"));

        // Refresh drops the inserted row and builds the columns again.
        Action("acRefresh")->trigger();
        QCOMPARE(Grid().RowCount(), 1);
        QCOMPARE(Grid().ColumnCount(), 4);

        DeleteRowWithKey(0);
        QCOMPARE(Grid().RowCount(), 0);
        // With no rows the footer shows a formatted zero, not an empty cell.
        QCOMPARE(Grid().FooterText(3), QStringLiteral("0,00"));
        // Without a current row both keys do nothing.
        PressOnGrid(Qt::Key_Insert);
        PressOnGrid(Qt::Key_Delete);
        QCOMPARE(Grid().RowCount(), 0);
    }

    // The dialog shows the window's lines; "&Ok" takes the edited lines, writes the user's file and,
    // with filtering on, refills the rows; "&Avbryt" changes nothing.
    void editedFiltersApplyOnlyWithOk_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("filtering");
        QTest::newRow("ok, filtering on") << true << true;
        QTest::newRow("ok, filtering off") << true << false;
        // There is no data row for cancelling with filtering off.
        QTest::newRow("cancel, filtering on") << false << true;
    }

    void editedFiltersApplyOnlyWithOk()
    {
        QFETCH(bool, ok);
        QFETCH(bool, filtering);
        WriteUserFilters("MELLANSUMMA\n");
        Open("LEDGER");
        ShowTable();
        if (!filtering)
            Action("acFilter")->trigger();
        const QStringList before = Names();

        QString shown;
        // This stands in for the modal dialog. Its return value plays the part of the dialog's
        // exec result.
        Log.Filters = [&](TFiltersForm &form) {
            shown = form.Memo()->toPlainText();
            // QCOMPARE returns from the enclosing function on failure. That is only allowed in a
            // function returning void, so the checks sit in an inner void lambda inside this
            // int-returning one.
            [&] {
                QCOMPARE(form.objectName(), QStringLiteral("FiltersForm"));
                QCOMPARE(form.windowTitle(), QStringLiteral(" Filters"));
                QCOMPARE(form.size(), QSize(FiltersFormWidth, FiltersFormHeight));
                QCOMPARE(form.OkButton()->text(), QStringLiteral("&Ok"));
                QCOMPARE(form.CancelButton()->text(), QStringLiteral("&Avbryt"));
            }();
            form.show();
            form.Memo()->setPlainText(QStringLiteral("Berg\nCarlsson\n"));
            QTest::mouseClick(ok ? form.OkButton() : form.CancelButton(), Qt::LeftButton);
            return form.result();
        };
        Action("acEditFilter")->trigger();
        // The lines are joined without a trailing newline for the memo.
        QCOMPARE(shown, QStringLiteral("MELLANSUMMA"));
        QVERIFY(Services.Errors.empty());

        QStringList lines;
        for (const std::string &line : Tab().FilterLines())
            lines << QString::fromStdString(line);
        QCOMPARE(lines, ok ? QStringList({"Berg", "Carlsson"}) : QStringList({"MELLANSUMMA"}));
        // On Ok the file is written with a newline after every line. On cancel the file keeps its
        // original bytes.
        QCOMPARE(ReadUserFilters(), ok ? std::string("Berg\nCarlsson\n") : std::string("MELLANSUMMA\n"));
        if (ok && filtering)
            QCOMPARE(Names(), QStringList({"Åkesson AB", "MELLANSUMMA", "Ek", "Dahl"}));
        else
            QCOMPARE(Names(), before);
        // Editing filters never changes whether filtering is on.
        QCOMPARE(Action("acFilter")->isChecked(), filtering);
    }

    void escapeCancelsTheFiltersDialog()
    {
        TFiltersForm form(nullptr);
        // An empty line in the middle is kept as it is.
        form.SetLines({"a", "", "b"});
        QCOMPARE(form.Lines(), QStringList({"a", "", "b"}));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.grab().save(QStringLiteral(LUMORA_SHOTS_DIR "/filtersform.png")));
        // Escape pressed in the memo closes the dialog as a rejection.
        QTest::keyClick(form.Memo(), Qt::Key_Escape);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // Into the export folder under the document's name, typed cells, the grid's widths, the rows the
    // grid has now; then opened, or the user is told where it lies.
    void exportWritesTheGridAsASpreadsheet_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("opened by the desktop") << true;
        QTest::newRow("no application for it") << false;
    }

    void exportWritesTheGridAsASpreadsheet()
    {
        QFETCH(bool, opens);
        Log.Opens = opens;
        Open("LEDGER");
        ShowTable();
        // The export writes the grid's current rows, so the deleted MELLANSUMMA row is not in the
        // sheet.
        DeleteRowWithKey(3); // MELLANSUMMA
        Action("acExcelExport")->trigger();
        QVERIFY(Services.Errors.empty());

        // The expected path is the export folder plus the document's proposed file name plus
        // ".xlsx".
        const QString file
            = QDir(QString::fromStdString(Dir.File("exports")))
                  .filePath(QString::fromStdString(ProposedFileName(*Window->Document())) + ".xlsx");
        QVERIFY(QFile::exists(file));
        // The opener is asked even when it fails. On failure the user is told, with the file's
        // path in the message.
        QCOMPARE(Log.Opened, QStringList({file}));
        QCOMPARE(Log.Told.size(), qsizetype(opens ? 0 : 1));
        if (!opens)
            QVERIFY(Log.Told.front().contains(file));

        const test::TXlsxRead sheet = test::ReadXlsx(file.toStdString());
        // One caption row plus five data rows. The visible footer sum is not exported.
        QCOMPARE(sheet.MaxRow, 6); // captions and five rows; no sum row
        QCOMPARE(sheet.AutoFilter, std::string("-"));
        struct
        {
            const char *Ref;
            const char *Type;
            const char *Value;
            const char *NumberFormat;
            // After the deletion, sheet rows 2 to 6 hold Åkesson AB, Berg, Carlsson, Ek and Dahl.
            // Kundnr stays a string, so its leading zeros survive. Carlsson's empty date in C4 is
            // written as no cell at all.
            const char *FontColour;
        } const cases[] = {
            {"A1", "s", "Kundnr", "General", "-"},
            {"D1", "s", "Belopp", "General", "-"},
            {"A2", "s", "00042", "General", "-"},
            {"B2", "s", "Åkesson AB", "General", "-"},
            {"C2", "d", "2008-05-14", "yyyy-mm-dd", "-"},
            {"D2", "n", "1234.5", "#,##0.00", "-"},
            {"D3", "n", "-99.0", "#,##0.00", "FFFF0000"},
            {"C4", "", "", "", ""},
            {"B5", "s", "Ek", "General", "-"},
            {"D6", "n", "5.25", "#,##0.00", "-"},
        };
        for (const auto &c : cases) {
            const test::TXlsxReadCell cell = sheet.Cell(c.Ref);
            QVERIFY2(cell.Type == c.Type, c.Ref);
            QVERIFY2(cell.Value == c.Value, c.Ref);
            QVERIFY2(cell.NumberFormat == c.NumberFormat, c.Ref);
            QVERIFY2(cell.FontColour == c.FontColour, c.Ref);
        }
        // The grid's widths in the characters they were made from.
        const std::pair<const char *, double> widths[] = {{"A", 10}, {"B", 16}, {"C", 13}};
        for (const auto &[letter, width] : widths)
            QVERIFY2(std::abs(sheet.Widths.at(letter) - width) < 0.75, letter);
    }

    void exportOfAnEmptyGridDoesNothing()
    {
        Open("SINGLE");
        ShowTable();
        // Deleting the only row empties the grid.
        DeleteRowWithKey(0);
        Action("acExcelExport")->trigger();
        QVERIFY(Log.Opened.isEmpty());
        // An empty grid writes no file and does not call the opener.
        QVERIFY(QDir(QString::fromStdString(Dir.File("exports"))).isEmpty());
    }

    void exportThatCannotWriteIsShownAfterTheProgressCloses()
    {
        Open("SINGLE");
        ShowTable();
        TTableTabDesktop desktop = Desktop();
        // The folder is never created, so the file cannot be made and the export must report it.
        desktop.ExportFolder = QString::fromStdString(Dir.File("missing"));
        Tab().SetDesktop(desktop);
        Action("acExcelExport")->trigger();
        QCOMPARE(Services.Errors.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(Services.Errors.front()),
            QStringLiteral("Cannot create file \"%1\". No such file or directory")
                .arg(Tab().ExportFileName()));
        // The error was shown only after the progress form had gone.
        QVERIFY(!Services.ProgressAtError);
        QVERIFY(Log.Opened.isEmpty());
    }

private:
    TTableTabDesktop Desktop()
    {
        TTableTabDesktop desktop;
        desktop.ExecFilters = [this](TFiltersForm &form) {
            // With no Filters handler set, the dialog counts as rejected and nothing changes.
            return Log.Filters ? Log.Filters(form) : int(QDialog::Rejected);
        };
        desktop.OpenFile = [this](const QString &file) {
            Log.Opened << file;
            return Log.Opens;
        };
        desktop.Inform = [this](const QString &message) {
            Log.Told << message;
        };
        desktop.ExportFolder = QString::fromStdString(Dir.File("exports"));
        // No test writes this file, so outside the filter-file test only the user's file can
        // supply filter lines.
        desktop.ProgramFilterFile = Dir.File("no-program-filters.gft");
        return desktop;
    }

    void Open(const std::string &fid)
    {
        // The desktop is swapped in before a document is set and the window shown, so every call
        // the tab makes to the desktop reaches this test's log.
        Window = CreateForm<TPrintFilePreviewForm>(Printer);
        Window->TableTab().SetDesktop(Desktop());
        Model = std::make_unique<TPrintFiles>();
        Model->SetUser("JOHN");
        // Reload reads JOHN's documents from the archive server. IndexOfFID gives a negative index
        // for a document it does not find.
        Model->Reload();
        const int index = Model->IndexOfFID(fid);
        QVERIFY(index >= 0);
        Window->SetDocument(Model->Items(index));
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        // Shortcuts reach only the active window.
        QApplication::setActiveWindow(Window.get());
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
    }

    void ShowTable()
    {
        // Index 1 is the table tab. Switching to it builds the columns and fills the rows, which
        // ShowTable then checks.
        Tabs()->setCurrentIndex(1);
        QVERIFY(Tab().ColumnsBuilt());
        QVERIFY(Tab().RowsFilled());
        QVERIFY(Services.Errors.empty());
    }

    void DeleteRowWithKey(int row)
    {
        // The key acts on the current row, so the row is made current first.
        Grid().SetCurrentRow(row);
        PressOnGrid(Qt::Key_Delete);
    }

    // A key as the user presses it in the grid. The progress dialog took the activation with it when it
    // closed; a window manager would hand it back, the offscreen platform has none.
    void PressOnGrid(Qt::Key key)
    {
        QApplication::setActiveWindow(Window.get());
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        Grid().Table()->setFocus();
        QTest::keyClick(Grid().Table(), key);
    }

    QStringList Names() const
    {
        QStringList names;
        // Column 1 is Namn, which tells the rows apart.
        for (int r = 0; r < Grid().RowCount(); ++r)
            names << Grid().CellText(r, 1);
        return names;
    }

    static void WriteUserFilters(const std::string &bytes)
    {
        const std::filesystem::path file = TTableTab::UserFilterFile();
        // init removes the config folder, so the folder is created again before writing. The bytes
        // are written unchanged, with no line-end translation.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string ReadUserFilters()
    {
        std::ifstream in(TTableTab::UserFilterFile(), std::ios::binary);
        // The file is read back byte for byte to check exactly what the dialog's Ok wrote.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QTabWidget *Tabs() const { return Window->findChild<QTabWidget *>(QStringLiteral("TabControl")); }
    TTableTab &Tab() const { return Window->TableTab(); }
    TGridView &Grid() const { return *Tab().Grid(); }
    QAction *Action(const char *name) const
    {
        // The actions are looked up by object name across the whole window.
        return Window->findChild<QAction *>(QString::fromLatin1(name));
    }

    void Shot(const char *name) const
    {
        // The shots folder is created if needed; a failed save fails the test.
        QDir().mkpath(QStringLiteral(LUMORA_SHOTS_DIR));
        QVERIFY(
            Window->grab().save(QStringLiteral(LUMORA_SHOTS_DIR "/%1.png").arg(QString::fromLatin1(name))));
    }

    TFormatSettings FSaved;
    test::TModelTempDir Dir;
    TWatchingServices Services;
    TArchiveServer Server;
    // The printer is built on the queue-less print system above.
    TPrinter Printer {std::make_unique<TNoPrinters>()};
    // Model and Window are declared after the server and folder, so they are destroyed before
    // them. Window, declared last, goes first.
    std::unique_ptr<TPrintFiles> Model;
    TFormPtr<TPrintFilePreviewForm> Window;
    TDesktopLog Log;
};

} // namespace lumora

// QTEST_MAIN creates the QApplication and runs every private slot of the test class.
QTEST_MAIN(lumora::TableTabTest)
#include "tabletab_test.moc"
