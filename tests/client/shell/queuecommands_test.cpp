// The queue window's document commands against documents read from the archive through odbcserver,
// printed on the PDF queue of a private CUPS daemon; the print and save dialogs are answered by the test.
#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "client/preview/PreviewDialogs.h"
#include "client/preview/PrintFilePreview.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "tests/client/model/PrintTestSupport.h"
#include "tests/support/RecordingTray.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace lumora {

namespace {

using test::NewestJobId;
using test::NumberedRows;
using test::TDocument;
using test::TPdfQueue;
using test::TPrintBench;

constexpr int WaitMsecs = 30000;

class TScriptedDialogs final : public IPreviewDialogs
{
public:
    bool ExecPrintDialog(QWidget *, TPrinter &printer, TPrintChoice &choice) override
    {
        ++PrintDialogs;
        Preset = choice;
        if (!Print)
            return false;
        printer.SetPrinterIndex(printer.IndexOf(TPdfQueue::Name));
        // As Qt's dialog does: the orientation it was preset to becomes the printer's.
        printer.SetOrientation(
            choice.Portrait ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape);
        choice.FromPage = FromPage;
        choice.ToPage = ToPage;
        return true;
    }
    bool ExecSaveDialog(QWidget *, TSaveChoice &choice) override
    {
        ++SaveDialogs;
        ProposedName = choice.FileName;
        ProposedFormat = choice.Format;
        if (SaveAs.isEmpty())
            return false;
        choice.FileName = SaveAs;
        choice.Format = SaveFormat;
        return true;
    }

    bool Print = false;
    int FromPage = 1;
    int ToPage = 1;
    int PrintDialogs = 0;
    TPrintChoice Preset;
    QString SaveAs;
    TStorageFormat SaveFormat = sfText;
    int SaveDialogs = 0;
    QString ProposedName;
    TStorageFormat ProposedFormat = sfSpool;
};

TDocument Document(const std::string &fid, long date, long time, const std::string &jobText)
{
    TDocument document;
    document.Fid = fid;
    document.Date = date;
    document.Time = time;
    document.Width = 80;
    document.JobText = jobText;
    return document;
}

} // namespace

class QueueCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Bench = std::make_unique<TPrintBench>();
        // Newest first in the queue: THREE, ONE, MIDNIGHT, OLD, WIDE.
        Bench->Store(Document("THREE", 20240115, 93015, "Tre sidor"),
            {NumberedRows("Sida ett", 2), NumberedRows("Sida två", 2), NumberedRows("Sida tre", 2)});
        Bench->Store(Document("ONE", 20240114, 80000, "En sida"), {NumberedRows("Ensam", 3)});
        Bench->Store(Document("MIDNIGHT", 20240110, 0, "Midnatt"), {NumberedRows("Natt", 2)});
        Bench->Store(Document("OLD", 20240105, 120000, "Gammal"),
            {NumberedRows("Gammal ett", 1), NumberedRows("Gammal två", 1), NumberedRows("Gammal tre", 1)});
        TDocument wide = Document("WIDE", 20240101, 100000, "Bred lista");
        wide.Lines = 55;
        wide.Width = 132;
        Bench->Store(wide, {NumberedRows("Liggande ett", 2), NumberedRows("Liggande två", 2)});
    }

    void cleanupTestCase() { Bench.reset(); }

    void init()
    {
        Bench->Services.Errors.clear();
        Dialogs = std::make_shared<TScriptedDialogs>();
        auto tray = std::make_unique<test::TRecordingTray>();
        Window = CreateForm<TPrintFilesForm>(std::vector<std::string> {test::PrintUser}, std::move(tray));
        Window->SetDocumentOutput(Printer, Dialogs);
        QSignalSpy refreshes(Window.get(), &TPrintFilesForm::QueueRefreshed);
        QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 1, WaitMsecs);
        QCOMPARE(Window->DocumentGrid().RowCount(), 5);
    }

    void cleanup()
    {
        QVERIFY2(Bench->Services.Errors.empty(),
            Bench->Services.Errors.empty() ? "" : Bench->Services.Errors[0].c_str());
        QCOMPARE(Bench->Services.CursorDepth, 0);
        QVERIFY(!CurrentProgressForm());
        QVERIFY(!Window->Busy());
        Window.reset();
    }

    // One document prints the dialog's range; with two selected the range is ignored and every page of
    // each is printed, one job per document, in row order.
    void printsTheRangeOfOneOrEveryPageOfSeveral()
    {
        Dialogs->Print = true;
        Dialogs->FromPage = 2;
        Dialogs->ToPage = 2;
        Select({"THREE"});
        int before = NewestJobId();
        Action("acPrint")->trigger();
        QCOMPARE(Dialogs->Preset.MaxPage, 3);
        QCOMPARE(Dialogs->Preset.ToPage, 3);
        QCOMPARE(NewestJobId(), before + 1);
        const QString range = PrintedText(before + 1);
        QVERIFY2(range.contains(QStringLiteral("Sida två")), qPrintable(range));
        QVERIFY2(!range.contains(QStringLiteral("Sida ett")) && !range.contains(QStringLiteral("Sida tre")),
            qPrintable(range));

        // The queue's device keeps the last job only: the document printed last shows the whole.
        Select({"THREE", "OLD"});
        before = NewestJobId();
        Action("acPrint")->trigger();
        QCOMPARE(NewestJobId(), before + 2);
        const QString last = PrintedText(before + 2);
        QVERIFY2(last.contains(QStringLiteral("Gammal ett")) && last.contains(QStringLiteral("Gammal tre")),
            qPrintable(last));
    }

    void cancelledDialogsDoNothing()
    {
        Select({"THREE", "ONE"});
        const int before = NewestJobId();
        Action("acPrint")->trigger();
        QCOMPARE(Dialogs->PrintDialogs, 1);
        QCOMPARE(NewestJobId(), before);

        const QString folder = Folder("cancelled");
        Action("acSave")->trigger();
        QCOMPARE(Dialogs->SaveDialogs, 1);
        QVERIFY(QDir(folder).isEmpty());
    }

    // Several documents: one file each in the chosen folder, named as each document proposes, with the
    // chosen extension.
    void savesEverySelectedDocumentToItsOwnFile()
    {
        const QString folder = Folder("saved");
        Select({"THREE", "ONE"});
        Dialogs->SaveAs = folder + QStringLiteral("/vald.txt");
        Dialogs->SaveFormat = sfText;
        Action("acSave")->trigger();
        QCOMPARE(Dialogs->ProposedFormat, sfPdf);
        QCOMPARE(Dialogs->ProposedName, ProposedName("THREE"));
        QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        QStringList expected {ProposedName("ONE") + QStringLiteral(".txt"), ProposedName("THREE") + ".txt"};
        expected.sort();
        QCOMPARE(files, expected);
        QVERIFY(
            ReadText(folder + "/" + expected.filter("ONE").first()).contains(QStringLiteral("Ensam rad 3")));
        QVERIFY(ReadText(folder + "/" + expected.filter("THREE").first())
                    .contains(QStringLiteral("Sida tre rad 2")));
        QVERIFY(!ReadText(folder + "/" + expected.filter("THREE").first()).contains(QStringLiteral("Ensam")));
    }

    // The date and time of day part, with the blank between them made a hyphen; at midnight the locale
    // text has no time and the name has no time part.
    void proposedNameHasNoTimePartAtMidnight()
    {
        Select({"MIDNIGHT"});
        Action("acSave")->trigger();
        const QStringList midnight = Dialogs->ProposedName.split(QLatin1Char('-'));
        QVERIFY2(midnight.size() == 3, qPrintable(Dialogs->ProposedName));
        QCOMPARE(midnight.front(), QStringLiteral("QPRINT"));
        QCOMPARE(midnight.back(), QStringLiteral("MIDNIGHT"));
        QVERIFY(!midnight[1].isEmpty());

        Select({"ONE"});
        Action("acSave")->trigger();
        const QStringList morning = Dialogs->ProposedName.split(QLatin1Char('-'));
        QVERIFY2(morning.size() == 4, qPrintable(Dialogs->ProposedName));
        QCOMPARE(morning.back(), QStringLiteral("ONE"));
    }

    // The status is set in the archive before the preview opens, so that the document no longer counts
    // as new while it is read.
    void viewingMarksTheDocumentViewedBeforeThePreviewOpens()
    {
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        Select({"ONE"});
        QVERIFY(!Window->RowDocument(Row("ONE"))->IsViewed());
        const TSeenPreview seen = WatchPreview([this] { Action("acView")->trigger(); });
        QCOMPARE(seen.Count, 1);
        QCOMPARE(seen.Fid, QStringLiteral("ONE"));
        QCOMPARE(seen.ArchiveStatus, QStringLiteral("V"));
        QVERIFY(Window->RowDocument(Row("ONE"))->IsViewed());
    }

    // From the tray the window is hidden: the balloon's click opens the newest document.
    void balloonClickOpensTheNewestDocument()
    {
        Select({"MIDNIGHT"});
        const TSeenPreview seen = WatchPreview([this] { Window->DoOnTrayIconBalloonHintClick(); });
        QCOMPARE(seen.Count, 1);
        QCOMPARE(seen.Fid, QStringLiteral("THREE"));
    }

    void copyTakesTheCurrentRowOnly()
    {
        Select({"THREE", "ONE"});
        QApplication::clipboard()->clear();
        Action("acCopy")->trigger();
        const QString text = QApplication::clipboard()->text();
        QVERIFY2(text.contains(QStringLiteral("Sida tre rad 2")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Ensam")), qPrintable(text));
    }

    // A file that cannot be written: the error is shown once the command has ended (busy state, cursor
    // and progress dialog are checked after every test).
    void aFailedSaveReachesTheErrorDisplay()
    {
        Select({"ONE"});
        Dialogs->SaveAs = Folder("missing") + QStringLiteral("/no/such/folder/fil.txt");
        Action("acSave")->trigger();
        QCOMPARE(Bench->Services.Errors.size(), std::size_t {1});
        QVERIFY(!Window->Busy());
        Bench->Services.Errors.clear();
    }

    // Several documents print each in its own orientation, whatever the dialog was preset to for the
    // current one: here the current is the landscape list, the portrait document prints first.
    void printsEachOfSeveralDocumentsInItsOwnOrientation()
    {
        Dialogs->Print = true;
        Select({"WIDE", "THREE"});
        const int before = NewestJobId();
        // The queue's device keeps one job's file: the first job's is taken while the second
        // document is under way (the progress dialog lets events through before it is printed).
        std::string firstPdf;
        QTimer taker;
        taker.setInterval(0);
        connect(&taker, &QTimer::timeout, this, [&] {
            if (firstPdf.empty() && NewestJobId() == before + 1)
                firstPdf = Bench->Queue().TakeOutput(before + 1, "job" + std::to_string(before + 1) + ".pdf");
        });
        taker.start();
        Action("acPrint")->trigger();
        taker.stop();
        QVERIFY(!Dialogs->Preset.Portrait);
        QCOMPARE(NewestJobId(), before + 2);
        QVERIFY2(!firstPdf.empty(), "the first job's output was not taken before the second");
        const std::string secondPdf
            = Bench->Queue().TakeOutput(before + 2, "job" + std::to_string(before + 2) + ".pdf");

        struct TExpected
        {
            const std::string &Pdf;
            std::size_t Pages;
            bool Portrait;
            const char *Word;
        };
        for (const TExpected &expected :
            {TExpected {firstPdf, 3, true, "tre"}, TExpected {secondPdf, 2, false, "Liggande"}}) {
            const std::vector<test::TPdfPage> pages = test::PdfWords(expected.Pdf);
            QCOMPARE(pages.size(), expected.Pages);
            for (const test::TPdfPage &page : pages)
                QCOMPARE(page.Width < page.Height, expected.Portrait);
            bool found = false;
            for (const test::TPdfWord &word : pages.back().Words)
                found = found || word.Text == expected.Word;
            QVERIFY2(found, expected.Word);
        }
    }

    // Asked from the preview, the document leaves the archive once the preview is closed. Last, as it
    // removes a document.
    void deleteAskedInThePreviewDeletesTheDocument()
    {
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        Select({"MIDNIGHT"});
        const TSeenPreview seen
            = WatchPreview([this] { Action("acView")->trigger(); }, QStringLiteral("acDelete"));
        QCOMPARE(seen.Count, 1);
        QCOMPARE(Bench->Server().Column("select count(*) from CATALOG where FID = 'MIDNIGHT'").at(0),
            std::string("0"));
        QCOMPARE(Row("MIDNIGHT"), -1);
    }

private:
    struct TSeenPreview
    {
        int Count = 0;
        QString Fid;
        QString ArchiveStatus;
    };

    // Runs `open`, and from inside the preview's modal loop notes its document and that document's
    // status in the archive, then closes it (with the action named `closeWith`, when given).
    TSeenPreview WatchPreview(const std::function<void()> &open, const QString &closeWith = {})
    {
        TSeenPreview seen;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<TPrintFilePreviewForm *>(QApplication::activeModalWidget());
            if (!preview || !preview->isVisible())
                return;
            ++seen.Count;
            const std::string fid = preview->Document()->FID();
            seen.Fid = QString::fromStdString(fid);
            seen.ArchiveStatus = QString::fromStdString(
                Bench->Server().Column("select FSTAT from CATALOG where FID = '" + fid + "'").at(0));
            if (closeWith.isEmpty())
                preview->close();
            else
                preview->findChild<QAction *>(closeWith)->trigger();
        });
        watcher.start();
        open();
        return seen;
    }

    QAction *Action(const char *name) const
    {
        return Window->findChild<QAction *>(QString::fromLatin1(name));
    }

    int Row(const std::string &fid) const
    {
        for (int row = 0; row < Window->DocumentGrid().RowCount(); ++row)
            if (Window->RowDocument(row)->FID() == fid)
                return row;
        return -1;
    }

    // The first becomes the current row; the others join the selection.
    void Select(const std::vector<std::string> &fids) const
    {
        TGridView &grid = Window->DocumentGrid();
        grid.SetCurrentRow(Row(fids.front()));
        for (std::size_t i = 1; i < fids.size(); ++i)
            grid.Table()->selectionModel()->select(grid.Model()->index(Row(fids[i]), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString ProposedName(const std::string &fid) const
    {
        return QString::fromStdString(lumora::ProposedFileName(*Window->RowDocument(Row(fid))));
    }

    QString Folder(const char *name) const
    {
        const QString folder
            = QDir(QString::fromStdString(Bench->Queue().Dir())).filePath(QString::fromLatin1(name));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    static QString ReadText(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll());
    }

    // The texts of a job's PDF, joined by line breaks.
    QString PrintedText(int job) const
    {
        QStringList texts;
        for (const test::TPdfText &text :
            test::PdfTexts(Bench->Queue().TakeOutput(job, "job" + std::to_string(job) + ".pdf")))
            texts << QString::fromStdString(text.Text);
        return texts.join(QLatin1Char('\n'));
    }

    std::unique_ptr<TPrintBench> Bench;
    TPrinter Printer {std::make_unique<TCupsPrintSystem>()};
    std::shared_ptr<TScriptedDialogs> Dialogs;
    TFormPtr<TPrintFilesForm> Window;
};

} // namespace lumora

QTEST_MAIN(lumora::QueueCommandsTest)
#include "queuecommands_test.moc"
