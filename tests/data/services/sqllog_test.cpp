// The SQL debug log window: statements and disconnections as the user reads them in the memo, the
// window's life cycle, its colours, and a real statement traced through the gateway server.
#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"
#include "data/services/SqlHighlighter.h"
#include "data/services/dbServices.h"
#include "data/services/dbServicesLoggDialog.h"
#include "platform/core/AppServices.h"
#include "platform/core/FormatSettings.h"
#include "tests/support/ServerProcess.h"

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace lumora;

namespace {

// Stub application services whose Terminating always reports true, so the log sees an application
// that is shutting down.
class TTerminatingServices : public IAppServices
{
public:
    bool Terminating() const override { return true; }
};

// Splits the memo's plain text at line breaks. An empty memo still gives one empty string, which
// is why a lone disconnection line counts as one line.
QStringList MemoLines()
{
    return SqlLogForm()->MemoText().split(u'\n');
}

// "{label elapsed ms - time}" with the time in the test's long time format.
QRegularExpression ClosingLine(const QString &label, const QString &elapsed)
{
    // Builds the exact closing line of a statement. An empty elapsed text leaves two blanks
    // between label and "ms", so the 0 ms row expects "{dbIBM  ms - 12:34:56}". Both texts are
    // escaped so their characters match literally.
    return QRegularExpression(
        QStringLiteral("^\\{%1 %2 ms - \\d\\d:\\d\\d:\\d\\d\\}$")
            .arg(QRegularExpression::escape(label), QRegularExpression::escape(elapsed)));
}

QRegularExpression DisconnectLine(const QString &label)
{
    // Builds the line written on a disconnection. With an empty label the line starts "{ -
    // Disconnected - ".
    return QRegularExpression(QStringLiteral("^\\{%1 - Disconnected - \\d\\d:\\d\\d:\\d\\d\\}$")
                                  .arg(QRegularExpression::escape(label)));
}

// The highlighter's format at `position` of the block.
QTextCharFormat FormatAt(const QTextBlock &block, int position)
{
    // Finds the first format range of the block's layout that covers the block-relative position.
    // It returns a default format, whose foreground has no brush, when no range covers it; the
    // plain-name check relies on that.
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    return {};
}

} // namespace

class SqlLogTest : public QObject
{
    Q_OBJECT

private slots:
    // Saves the global format settings and sets a long time format that the regular expressions
    // match as two digits, colon, two digits, colon, two digits.
    void init()
    {
        FSavedSettings = FormatSettings;
        FormatSettings.LongTimeFormat = "hh:nn:ss";
        FormatSettings.TimeSeparator = ":";
    }

    // Destroys the one shared window and clears the attacher and app services, so every test
    // starts with no window. Then it restores the saved format settings.
    void cleanup()
    {
        DestroySqlLog();
        SetSqlLogAttacher(nullptr);
        SetAppServices(nullptr);
        FormatSettings = FSavedSettings;
    }

    // The window is created only by the first attach, so it must not exist before it.
    void theWindowIsTheFixedSizeSqlDebugWindowAtTheTopLeft()
    {
        TcsDatabase database;
        QVERIFY(!SqlLogForm());
        AttachSqlLog(database);
        TdbLoggForm *form = SqlLogForm();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QCOMPARE(form->objectName(), QStringLiteral("dbLoggForm"));
        QCOMPARE(form->windowTitle(), QStringLiteral("SQL Debug"));
        QCOMPARE(form->size(), QSize(775, 367));
        QCOMPARE(form->pos(), QPoint(0, 0));
        auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo"));
        QCOMPARE(memo, &form->Memo());
        QCOMPARE(memo->geometry(), form->rect());
        QVERIFY(memo->toPlainText().isEmpty());
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->font().pointSize(), 8);
        QVERIFY(QFontInfo(memo->font()).fixedPitch());

        // A second database shares the one window.
        TcsDatabase other;
        // Attaching again reuses the window that already exists instead of opening a second one.
        AttachSqlLog(other);
        QCOMPARE(SqlLogForm(), form);
    }

    // Each trace is "<ms> ms |<tab><statement>". The elapsed time is zero-padded to four digits,
    // so 15 becomes "0015" and 7 becomes "0007". A line break goes before from, where, order by,
    // group by and union, and these words are lowercased. The line before a break keeps its
    // trailing blank.
    void statementIsPrettyPrintedAndTimed_data()
    {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QStringList>("statement");
        QTest::addColumn<QString>("elapsed");
        QTest::newRow("four words on four lines, trailing blanks kept")
            << "15 ms |\tSELECT A FROM B WHERE C ORDER BY D"
            << QStringList {"SELECT A ", "from B ", "where C ", "order by D"} << "0015";
        QTest::newRow("0 ms leaves the elapsed text empty")
            << "0 ms |\tupdate T set A = 1" << QStringList {"update T set A = 1"} << "";
        QTest::newRow("five digits are not cut")
            << "12345 ms |\tdelete from T" << QStringList {"delete ", "from T"} << "12345";
        QTest::newRow("blanks trimmed and collapsed, also in group by")
            << "  7 ms |\tselect   A    from   T   GROUP    BY A  "
            << QStringList {"select A ", "from T ", "group by A"} << "0007";
        QTest::newRow("sub-selects and unions in the given order")
            << "3 ms |\tSELECT A FROM T WHERE B IN (SELECT C FROM U) UNION SELECT D FROM V GROUP BY D"
            << QStringList {"SELECT A ", "from T ", "where B IN ", "(select C ", "from U) ", "union",
                   " select D ", "from V ", "group by D"}
            << "0003";
        QTest::newRow("words inside longer names are split too")
            << "1 ms |\tselect FROMDATE, UNIONID from T"
            << QStringList {"select ", "fromDATE, ", "unionID ", "from T"} << "0001";
        // "Xupdate" has no bar, so only its first character is dropped. It has no blank, so no
        // time is read and the elapsed text stays empty.
        QTest::newRow("without a bar only the first character goes, without a blank no time")
            << "Xupdate" << QStringList {"update"} << "";
        // "abc def" loses its first character. "abc" is no number, so the elapsed text is empty.
        QTest::newRow("a time that is no number is left empty") << "abc def" << QStringList {"bc def"} << "";
    }

    // The memo holds one empty line, then the statement's lines, then the closing line, which
    // gives statement.size() + 2 lines.
    void statementIsPrettyPrintedAndTimed()
    {
        QFETCH(QString, trace);
        QFETCH(QStringList, statement);
        QFETCH(QString, elapsed);
        TcsDatabase database;
        // Tag 0 selects the label "dbIBM".
        database.Tag = 0;
        AttachSqlLog(database);
        QVERIFY(database.OnTraceSQL);
        database.OnTraceSQL(trace.toStdString());
        const QStringList lines = MemoLines();
        QCOMPARE(lines.size(), statement.size() + 2);
        QCOMPARE(lines.first(), QString());
        QCOMPARE(lines.mid(1, statement.size()), statement);
        QVERIFY2(ClosingLine("dbIBM", elapsed).match(lines.last()).hasMatch(), qPrintable(lines.last()));
    }

    // Tags 0, 1 and 2 give the labels dbIBM, dbSQL and dbOpen. Each one-line statement adds three
    // memo lines: the blank line, the statement and the closing line. Three statements make nine
    // lines.
    void theLabelFollowsTheTagAndTheTimeTheLongTimeFormat()
    {
        const struct
        {
            int Tag;
            const char *Label;
        } kinds[] = {{0, "dbIBM"}, {1, "dbSQL"}, {2, "dbOpen"}};
        TcsDatabase databases[3];
        for (int i = 0; i < 3; ++i) {
            databases[i].Tag = kinds[i].Tag;
            AttachSqlLog(databases[i]);
            databases[i].OnTraceSQL("2 ms |\tselect 1");
            QVERIFY2(ClosingLine(kinds[i].Label, "0002").match(MemoLines().last()).hasMatch(),
                qPrintable(MemoLines().last()));
        }
        QCOMPARE(MemoLines().size(), 9);

        // The quoted 'h' is a literal, so the time is written as two digits, "h", then two digits,
        // for example "12h34".
        FormatSettings.LongTimeFormat = "hh'h'nn";
        databases[0].OnTraceSQL("2 ms |\tselect 1");
        QVERIFY2(
            QRegularExpression("^\\{dbIBM 0002 ms - \\d\\dh\\d\\d\\}$").match(MemoLines().last()).hasMatch(),
            qPrintable(MemoLines().last()));
    }

    // Closing only hides the window and marks it as closed by the user. The next statement shows
    // the window again and starts from an emptied memo, so only that statement's four lines
    // remain.
    void closingTheWindowEmptiesItForTheNextStatement()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        database.OnTraceSQL("5 ms |\tselect A from T");
        database.OnTraceSQL("6 ms |\tselect B from T");
        TdbLoggForm *form = SqlLogForm();
        QVERIFY(!form->ClosedByUser());
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QVERIFY(form->ClosedByUser());
        QVERIFY2(SqlLogForm() == form, "closing only hides the window");

        database.OnTraceSQL("7 ms |\tselect C from T");
        QVERIFY(form->isVisible());
        const QStringList lines = MemoLines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.mid(0, 3), (QStringList {"", "select C ", "from T"}));
        QVERIFY(ClosingLine("dbIBM", "0007").match(lines.last()).hasMatch());
    }

    // Tag 3 gets an empty label, and its database gets no statement hook at all, only the
    // disconnection hook.
    void disconnectionsAreNotedByLabel_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("traced");
        QTest::newRow("dbIBM") << 0 << "dbIBM" << true;
        QTest::newRow("dbOpen") << 2 << "dbOpen" << true;
        QTest::newRow("tag 3: empty label and no statements") << 3 << "" << false;
    }

    void disconnectionsAreNotedByLabel()
    {
        QFETCH(int, tag);
        QFETCH(QString, label);
        QFETCH(bool, traced);
        TcsDatabase database;
        database.Tag = tag;
        AttachSqlLog(database);
        QCOMPARE(bool(database.OnTraceSQL), traced);
        QVERIFY(database.AfterDisconnect);
        // A disconnection writes a single line with no blank line before it.
        database.AfterDisconnect(&database);
        const QStringList lines = MemoLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(DisconnectLine(label).match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    // After the user closed the window, each disconnection shows it again but writes nothing, so
    // the memo stays empty across two disconnections. A statement after that still writes its four
    // lines.
    void afterTheUserClosedItDisconnectionsOnlyShowTheEmptiedWindow()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        database.OnTraceSQL("5 ms |\tselect A from T");
        TdbLoggForm *form = SqlLogForm();
        form->close();
        database.AfterDisconnect(&database);
        QVERIFY(form->isVisible());
        QVERIFY(form->MemoText().isEmpty());
        database.AfterDisconnect(&database);
        QVERIFY(form->MemoText().isEmpty());
        // Statements are still written.
        database.OnTraceSQL("5 ms |\tselect A from T");
        QCOMPARE(MemoLines().size(), 4);
    }

    // The window is hidden first so the test can see that a disconnection during termination
    // neither shows the window nor writes to it.
    void nothingIsWrittenWhileTheApplicationTerminates()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        TdbLoggForm *form = SqlLogForm();
        form->hide();
        TTerminatingServices terminating;
        SetAppServices(&terminating);
        database.AfterDisconnect(&database);
        QVERIFY(!form->isVisible());
        QVERIFY(form->MemoText().isEmpty());
    }

    // The hooks stay set on the database after the window is destroyed. Calling them must not
    // create a new window.
    void hooksLeftOnADatabaseDoNothingOnceTheWindowIsGone()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        DestroySqlLog();
        QVERIFY(!SqlLogForm());
        database.OnTraceSQL("1 ms |\tselect 1");
        database.AfterDisconnect(&database);
        QVERIFY(!SqlLogForm());
    }

    // RequestSqlLog does nothing until InstallSqlLog has run. After that it attaches the database,
    // here with tag 1, so the closing line carries dbSQL.
    void theInstalledLogAnswersTheManagersRequest()
    {
        TcsDatabase database;
        RequestSqlLog(database);
        QVERIFY2(!SqlLogForm(), "nothing happens before the log is installed");
        InstallSqlLog();
        database.Tag = 1;
        RequestSqlLog(database);
        QVERIFY(SqlLogForm());
        database.OnTraceSQL("4 ms |\tselect 1");
        QVERIFY(ClosingLine("dbSQL", "0004").match(MemoLines().last()).hasMatch());
    }

    // Each expected token is found at its first occurrence in the memo. Every character of the
    // token is checked for its colour and for whether it is bold; only keywords are expected bold.
    void theStatementIsColouredBySyntax()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        database.OnTraceSQL(R"(9 ms |	select count(*), "NAME" from T where A = 'it''s' and B > 12.5)");
        QTextDocument *document = SqlLogForm()->Memo().document();
        const struct
        {
            const char *Token;
            QColor Colour;
            bool Bold;
        } expected[] = {
            {"select", TSqlHighlighter::KeywordColor, true},
            {"count", TSqlHighlighter::FunctionColor, false},
            {"(", TSqlHighlighter::SymbolColor, false},
            {"\"NAME\"", TSqlHighlighter::QuotedNameColor, false},
            {"from", TSqlHighlighter::KeywordColor, true},
            {"'it''s'", TSqlHighlighter::StringColor, false},
            {"12.5", TSqlHighlighter::NumberColor, false},
            {">", TSqlHighlighter::SymbolColor, false},
        };
        for (const auto &e : expected) {
            const QTextCursor found = document->find(QString::fromUtf8(e.Token));
            QVERIFY2(!found.isNull(), e.Token);
            const QTextBlock block = found.block();
            // Cursor positions count from the start of the document, but layout format ranges
            // count from the start of the block, so the block's position is subtracted.
            const int start = found.selectionStart() - block.position();
            for (int i = start; i < found.selectionEnd() - block.position(); ++i) {
                const QTextCharFormat format = FormatAt(block, i);
                QVERIFY2(format.foreground().color() == e.Colour, e.Token);
                QVERIFY2((format.fontWeight() == QFont::Bold) == e.Bold, e.Token);
            }
        }
        // A plain name keeps the memo's own colour.
        const QTextCursor table = document->find(QStringLiteral("from T"));
        QVERIFY(!table.isNull());
        // selectionEnd() - 1 is the "T" of "from T", a plain table name that gets no foreground
        // brush.
        QCOMPARE(
            FormatAt(table.block(), table.selectionEnd() - 1 - table.block().position()).foreground().style(),
            Qt::NoBrush);
    }

    // A literal cut by a line break goes on in the next line's colour.
    void aLiteralCutByALineBreakKeepsItsColour()
    {
        // The from inside the literal still causes a break, so the memo shows "select '", "from
        // here' " and "from T".
        TcsDatabase database;
        AttachSqlLog(database);
        database.OnTraceSQL("1 ms |\tselect 'from here' from T");
        const QStringList lines = MemoLines();
        QCOMPARE(lines.mid(1, 3), (QStringList {"select '", "from here' ", "from T"}));
        // Block 0 is the empty line, so block 2 is "from here' ". Position 0 is "f" and position 9
        // is the closing quote, and both still carry the string colour carried over from the
        // previous block.
        const QTextBlock cut = SqlLogForm()->Memo().document()->findBlockByNumber(2);
        QCOMPARE(FormatAt(cut, 0).foreground().color(), TSqlHighlighter::StringColor);
        QCOMPARE(FormatAt(cut, 9).foreground().color(), TSqlHighlighter::StringColor);
        // Block 3 begins with a keyword colour, which shows that the literal ended in the line
        // before.
        const QTextBlock after = SqlLogForm()->Memo().document()->findBlockByNumber(3);
        QCOMPARE(FormatAt(after, 0).foreground().color(), TSqlHighlighter::KeywordColor);
    }

    // The driver's own trace of a statement run on the real gateway server, and its real disconnection.
    void aStatementRunOnTheGatewayIsLogged()
    {
        // mkdtemp replaces the X's in place and returns null on failure.
        char pattern[] = "/tmp/sqllog_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        QVERIFY(dir);
        const std::string folder = dir;
        // TRemove deletes the folder when the test leaves scope, also when a QVERIFY returns
        // early. Because it is declared first, it is destroyed after the server and the database.
        // Errors from the deletion are ignored.
        struct TRemove
        {
            std::string Folder;
            ~TRemove()
            {
                std::error_code ignored;
                std::filesystem::remove_all(Folder, ignored);
            }
        } remove {folder};
        std::ofstream(folder + "/archive.sql") << "create table CATALOG (FID integer, NAME varchar(10));\n"
                                                  "insert into CATALOG values (1, 'Faktura');\n";
        // Builds the SQLite archive from the script with the sqlite3 command-line tool. A non-zero
        // exit status fails the test.
        QCOMPARE(std::system(("sqlite3 " + folder + "/archive.db < " + folder + "/archive.sql").c_str()), 0);
        std::ofstream(folder + "/odbcserver.ini") << test::ArchiveServerConfig(folder + "/archive.db");
        // Starts the gateway server with the config written above. Its address and port are read
        // back for the database.
        test::TServerProcess server(ODBCSERVER_EXECUTABLE, folder + "/odbcserver.ini");

        TcsDatabase database;
        // Tag 1 gives the dbSQL label. LoginPrompt is false so opening asks nothing.
        database.Tag = 1;
        database.LoginPrompt = false;
        database.SetRemoteGateway(server.Address());
        database.SocketDriver().Port = server.Port();
        database.SetRemoteDatasource("LUMORA");
        // The query finds this database through the name "SQLLOG_TEST_DB", so the statement is
        // traced by the attached hook.
        database.SetName("SQLLOG_TEST_DB");
        AttachSqlLog(database);
        {
            TcsQuery query;
            query.SetDataBaseName("SQLLOG_TEST_DB");
            query.SetSQL("select NAME from CATALOG where FID = 1");
            query.Open();
            QCOMPARE(QString::fromStdString(query.FieldByName("NAME").AsString()), QStringLiteral("Faktura"));
        }
        QStringList lines = MemoLines();
        QCOMPARE(lines.mid(0, 4), (QStringList {"", "select NAME ", "from CATALOG ", "where FID = 1"}));
        // A real statement may take 0 ms, which leaves the elapsed text empty. Otherwise it has at
        // least four digits.
        QVERIFY2(QRegularExpression("^\\{dbSQL (\\d{4,})? ms - \\d\\d:\\d\\d:\\d\\d\\}$")
                     .match(lines[4])
                     .hasMatch(),
            qPrintable(lines[4]));
        // Closing the connection fires the real disconnection hook, which appends the dbSQL
        // disconnection line.
        database.SetConnected(false);
        lines = MemoLines();
        QVERIFY2(DisconnectLine("dbSQL").match(lines.last()).hasMatch(), qPrintable(lines.last()));
    }

    // Fills the window with a long select, a 0 ms update, a five-digit sub-select and a
    // disconnection. The image is saved only when LUMORA_SCREENSHOT_DIR is set; otherwise the test
    // is skipped after filling the window.
    void screenshotOfAFewStatements()
    {
        TcsDatabase database;
        AttachSqlLog(database);
        database.OnTraceSQL("15 ms |\tSELECT FID, SPLFNAME, JOBNAME FROM CATALOG WHERE USERNAME = 'ANNA' "
                            "AND STATUS <> 'D' ORDER BY FDATE DESC, FTIME DESC");
        database.OnTraceSQL("0 ms |\tupdate CATALOG set STATUS = 'V' where FID = 4711");
        database.OnTraceSQL("12345 ms |\tselect count(*) from \"ANNA\" where FID in (select FID from CATALOG "
                            "where FDATE<=20240131) group by PAGENO");
        database.AfterDisconnect(&database);
        const char *dir = std::getenv("LUMORA_SCREENSHOT_DIR");
        if (!dir)
            QSKIP("LUMORA_SCREENSHOT_DIR not set");
        QVERIFY(SqlLogForm()->grab().save(QString::fromUtf8(dir) + "/sqllog.png"));
    }

private:
    // Copy of the global format settings taken in init and written back in cleanup.
    TFormatSettings FSavedSettings;
};

// Generates main(), which creates the application object the window needs and runs every private
// slot of SqlLogTest.
QTEST_MAIN(SqlLogTest)
#include "sqllog_test.moc"
