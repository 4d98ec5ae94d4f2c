#include "common/controls/GridView.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>
#include <vector>

using namespace lumora;

namespace {

// A queued document as the queue window shows it: the grid keeps a pointer to it per row.
struct TDoc
{
    QString Job;
    QString Name;
    QDateTime Created;
    int Pages = 0;
    QString Status;
};

enum { colJob, colName, colCreated, colPages };

// Display texts of dates in a day-first format, so that sorting them as text gives a different order
// than sorting them by date.
QString DateText(const QDateTime &value)
{
    return value.toString(QStringLiteral("d.M.yyyy hh:mm"));
}

std::vector<TDoc> SampleDocs()
{
    const QDate base(2026, 3, 1);
    return {
        {"Faktura", "QPRINT", QDateTime(base, QTime(8, 0)), 12, ""},
        {"avier", "QSYSPRT", QDateTime(base.addDays(10), QTime(9, 30)), 9, "V"},
        {"Lönelista", "LON01", QDateTime(base.addMonths(-2), QTime(23, 59)), 100, "V"},
        {"Budget", "QPRINT", QDateTime(base.addDays(2), QTime(7, 15)), 3, ""},
        {"Order", "ORD", QDateTime(base.addYears(-1), QTime(12, 0)), 1, "V"},
    };
}

void AddQueueColumns(TGridView &grid)
{
    grid.AddColumn({"Utskriftsjobb", 283, TGridAlignment::taLeft, TGridColumnKind::ckText});
    grid.AddColumn({"Dokument", 94, TGridAlignment::taLeft, TGridColumnKind::ckText});
    grid.AddColumn({"Skapad", 137, TGridAlignment::taLeft, TGridColumnKind::ckDateTime});
    grid.AddColumn({"Sidor", 64, TGridAlignment::taRight, TGridColumnKind::ckNumber, true, true});
}

void Fill(TGridView &grid, std::vector<TDoc> &docs)
{
    grid.BeginUpdate();
    grid.Clear();
    for (TDoc &doc : docs) {
        grid.AddRow({{doc.Job, {}}, {" " + doc.Name, {}}, {DateText(doc.Created), doc.Created},
                        {QString::number(doc.Pages) + " ", doc.Pages}},
            &doc);
    }
    grid.EndUpdate();
}

// The grid with the queue's columns and rows, shown so that mouse and key events reach it.
struct TQueueGrid
{
    TQueueGrid()
        : Docs(SampleDocs())
    {
        Grid.resize(640, 240);
        AddQueueColumns(Grid);
        Fill(Grid, Docs);
        Grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    }

    // Every row's object must be the document whose texts the row shows.
    bool RowsMatchObjects() const
    {
        for (int row = 0; row < Grid.RowCount(); ++row) {
            const TDoc *doc = Grid.RowObjectAs<TDoc>(row);
            if (!doc || Grid.CellText(row, colJob) != doc->Job
                || Grid.CellValue(row, colCreated).toDateTime() != doc->Created)
                return false;
        }
        return true;
    }

    QStringList JobsInDisplayOrder() const
    {
        QStringList jobs;
        for (int row = 0; row < Grid.RowCount(); ++row)
            jobs << Grid.RowObjectAs<TDoc>(row)->Job;
        return jobs;
    }

    QPoint RowPoint(int row) const
    {
        const QTableView &table = *Grid.Table();
        return table.visualRect(Grid.Model()->index(row, colName)).center();
    }

    void ClickHeader(int column)
    {
        QHeaderView *header = Grid.Table()->horizontalHeader();
        const QPoint at(
            header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(Grid.Table()->viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }

    std::vector<TDoc> Docs;
    TGridView Grid;
};

// Screenshots go where LUMORA_SCREENSHOT_DIR says, else into the working directory.
QString ScreenshotDir()
{
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TGridViewTest : public QObject
{
    Q_OBJECT

private slots:
    void reportLook();
    void columnWidthsSurviveRebuild();
    void headerClicksSortByKind_data();
    void headerClicksSortByKind();
    void setSortedFromCodeDescendingByDate();
    void rebuildIsOneResetAndKeepsSortOrder();
    void mouseMultiSelectionInDisplayOrder();
    void keyboardExtendsSelection();
    void selectionFollowsRowsThroughSort();
    void formattingAndColouringReachTheModel();
    void currentRowSetAndRestore();
    void doubleClickAndPopupMenu();
    void footerSums();
    void removeAndInsertDisplayedRows();
    void tenThousandRowsWithoutRowWidgets();
    void screenshot();
};

void TGridViewTest::reportLook()
{
    TQueueGrid q;
    QTableView &table = *q.Grid.Table();
    QCOMPARE(table.horizontalHeader()->height(), 18);
    QCOMPARE(q.Grid.HeaderHeight(), 18);
    QCOMPARE(table.rowHeight(0), 16);
    QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table.selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!table.horizontalHeader()->sectionsMovable());
    QVERIFY(table.horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(q.Grid.SortedColumn(), -1); // unsorted: rows in the order they were added
    QCOMPARE(q.JobsInDisplayOrder().first(), QStringLiteral("Faktura"));

    // Widths and alignments per column, headers from the columns.
    const int widths[] = {283, 94, 137, 64};
    for (int column = 0; column < 4; ++column)
        QCOMPARE(q.Grid.ColumnWidth(column), widths[column]);
    const auto alignment = [&](int column) {
        return q.Grid.Model()
                   ->data(q.Grid.Model()->index(0, column), Qt::TextAlignmentRole)
                   .value<Qt::Alignment>()
            & Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(alignment(colJob), Qt::AlignLeft);
    QCOMPARE(alignment(colPages), Qt::AlignRight);
    QCOMPARE(q.Grid.Model()->headerData(colCreated, Qt::Horizontal).toString(), QStringLiteral("Skapad"));
    QCOMPARE(q.Grid.CellText(0, colPages), QStringLiteral("12 "));

    // A smaller row height is honoured, not rounded up to the style's minimum.
    q.Grid.SetRowHeight(12);
    QCOMPARE(table.rowHeight(3), 12);

    q.Grid.SetColumnVisible(colName, false);
    QVERIFY(table.isColumnHidden(colName));
    QVERIFY(!q.Grid.Column(colName).Visible);
}

void TGridViewTest::columnWidthsSurviveRebuild()
{
    // A width the user dragged stays through a refresh (a model reset must not reset the header).
    TQueueGrid q;
    q.Grid.Table()->setColumnWidth(colJob, 150);
    Fill(q.Grid, q.Docs);
    QCOMPARE(q.Grid.ColumnWidth(colJob), 150);
    QCOMPARE(q.Grid.ColumnWidth(colPages), 64);
}

void TGridViewTest::headerClicksSortByKind_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("jobs");

    // Text sorts ignore case ("avier" among capitals) - catches a plain code-point comparison.
    QTest::newRow("text ascending") << int(colJob) << 1
                                    << QStringList {"avier", "Budget", "Faktura", "Lönelista", "Order"};
    QTest::newRow("second click toggles to descending")
        << int(colJob) << 2 << QStringList {"Order", "Lönelista", "Faktura", "Budget", "avier"};
    QTest::newRow("third click back to ascending")
        << int(colJob) << 3 << QStringList {"avier", "Budget", "Faktura", "Lönelista", "Order"};
    // Numbers by value: 100 after 12 - catches sorting the texts "100 " < "12 ".
    QTest::newRow("number by value") << int(colPages) << 1
                                     << QStringList {"Order", "Budget", "avier", "Faktura", "Lönelista"};
    // Dates by value: the texts "1.1.2026" / "1.3.2025" would put them out of date order.
    QTest::newRow("date by value") << int(colCreated) << 1
                                   << QStringList {"Order", "Lönelista", "Faktura", "Budget", "avier"};
}

void TGridViewTest::headerClicksSortByKind()
{
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, jobs);

    TQueueGrid q;
    for (int i = 0; i < clicks; ++i)
        q.ClickHeader(column);
    QCOMPARE(q.JobsInDisplayOrder(), jobs);
    QVERIFY(q.RowsMatchObjects());
    QCOMPARE(q.Grid.SortedColumn(), column);
    QCOMPARE(q.Grid.SortedDescending(), clicks % 2 == 0);
    QCOMPARE(q.Grid.Table()->horizontalHeader()->sortIndicatorSection(), column);
}

void TGridViewTest::setSortedFromCodeDescendingByDate()
{
    TQueueGrid q;
    q.Grid.SetSorted(colCreated, true);
    QCOMPARE(q.JobsInDisplayOrder(), (QStringList {"avier", "Budget", "Faktura", "Lönelista", "Order"}));
    QVERIFY(q.RowsMatchObjects());
    const QHeaderView &header = *q.Grid.Table()->horizontalHeader();
    QCOMPARE(header.sortIndicatorSection(), int(colCreated));
    QCOMPARE(header.sortIndicatorOrder(), Qt::DescendingOrder);

    // Setting the sort the header already shows still sorts: rows added since then are placed.
    TDoc late {"Nyast", "NEW", QDateTime(QDate(2030, 1, 1), QTime(0, 0)), 1, ""};
    q.Grid.AddRow({{late.Job, {}}, {late.Name, {}}, {DateText(late.Created), late.Created}}, &late);
    QCOMPARE(q.Grid.RowObject(q.Grid.RowCount() - 1), &late);
    q.Grid.SetSorted(colCreated, true);
    QCOMPARE(q.Grid.RowObject(0), &late);

    // A header click after a sort from code toggles that sort.
    q.ClickHeader(colCreated);
    QVERIFY(!q.Grid.SortedDescending());
    QCOMPARE(q.Grid.RowObjectAs<TDoc>(0)->Job, QStringLiteral("Order"));
}

void TGridViewTest::rebuildIsOneResetAndKeepsSortOrder()
{
    TQueueGrid q;
    q.Grid.SetSorted(colPages, true);
    QSignalSpy resets(q.Grid.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(q.Grid.Model(), &QAbstractItemModel::rowsInserted);

    std::vector<TDoc> fresh = SampleDocs();
    fresh.push_back({"Stor", "BIG", QDateTime(QDate(2026, 1, 1), QTime(0, 0)), 500, ""});
    Fill(q.Grid, fresh);

    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(q.Grid.RowCount(), 6);
    QCOMPARE(q.Grid.RowObject(0), &fresh.back());
    QCOMPARE(q.Grid.RowObjectAs<TDoc>(5)->Job, QStringLiteral("Order"));

    q.Grid.Clear();
    QCOMPARE(q.Grid.RowCount(), 0);
    QCOMPARE(q.Grid.RowObject(0), nullptr);
    QCOMPARE(q.Grid.CurrentRow(), -1);
}

void TGridViewTest::mouseMultiSelectionInDisplayOrder()
{
    TQueueGrid q;
    q.Grid.SetSorted(colJob, false); // avier, Budget, Faktura, Lönelista, Order

    // Clicked in the order 3, 0, 4: the answer is in display order, not click order.
    q.ClickRow(3);
    q.ClickRow(0, Qt::ControlModifier);
    q.ClickRow(4, Qt::ControlModifier);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {0, 3, 4}));
    QCOMPARE(q.Grid.CurrentRow(), 4);

    // A plain click selects one row again; Shift extends from it.
    q.ClickRow(1);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {1}));
    q.ClickRow(3, Qt::ShiftModifier);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {1, 2, 3}));
    QCOMPARE(q.Grid.RowObjectAs<TDoc>(1)->Job, QStringLiteral("Budget"));
}

void TGridViewTest::keyboardExtendsSelection()
{
    TQueueGrid q;
    q.Grid.Table()->setFocus();
    q.ClickRow(1);
    QTest::keyClick(q.Grid.Table(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(q.Grid.Table(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {1, 2, 3}));
    QCOMPARE(q.Grid.CurrentRow(), 3);
    QTest::keyClick(q.Grid.Table(), Qt::Key_Up);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {2}));
}

void TGridViewTest::selectionFollowsRowsThroughSort()
{
    // After a header click the same documents stay selected and current, at their new rows.
    TQueueGrid q;
    q.ClickRow(0); // Faktura
    q.ClickRow(4, Qt::ControlModifier); // Order (current)
    q.ClickHeader(colJob); // avier, Budget, Faktura, Lönelista, Order
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {2, 4}));
    QCOMPARE(q.Grid.CurrentRow(), 4);
    q.ClickHeader(colJob); // Order, Lönelista, Faktura, Budget, avier
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {0, 2}));
    QCOMPARE(q.Grid.RowObjectAs<TDoc>(q.Grid.CurrentRow())->Job, QStringLiteral("Order"));
}

void TGridViewTest::formattingAndColouringReachTheModel()
{
    TQueueGrid q;
    const QColor even(236, 244, 255);
    // As the queue window does it: unviewed documents bold, even unselected rows tinted.
    q.Grid.OnCellFormatting = [&](int row, int, QFont &font) {
        font.setBold(q.Grid.RowObjectAs<TDoc>(row)->Status.trimmed().isEmpty());
    };
    q.Grid.OnCellColoring = [&](int row, int, bool selected, QColor &background) {
        if (row % 2 == 0 && !selected)
            background = even;
    };
    // Short documents in red, as the table view shows negative numbers.
    q.Grid.OnCellTextColoring = [&](int row, int, bool selected, QColor &text) {
        if (q.Grid.RowObjectAs<TDoc>(row)->Pages < 10 && !selected)
            text = Qt::red;
    };
    q.Grid.SetSorted(colPages, false); // Order(V) Budget() avier(V) Faktura() Lönelista(V)
    q.ClickRow(2);

    const TGridModel &model = *q.Grid.Model();
    struct TExpect
    {
        int Row;
        bool Bold;
        QColor Background; // invalid: the column's own colour
        QColor Text; // invalid: the view's own colour
    };
    const TExpect cases[] = {
        {0, false, even, Qt::red}, // viewed, even row, 1 page
        {1, true, QColor(), Qt::red}, // unviewed (bold follows the object after sorting), odd row
        {2, false, QColor(), QColor()}, // even row but selected: no tint, no colour
        {3, true, QColor(), QColor()},
        {4, false, even, QColor()},
    };
    for (const TExpect &c : cases) {
        for (int column = 0; column < 4; ++column) {
            const QModelIndex index = model.index(c.Row, column);
            QCOMPARE(model.data(index, Qt::FontRole).value<QFont>().bold(), c.Bold);
            const QVariant brush = model.data(index, Qt::BackgroundRole);
            QCOMPARE(brush.isValid(), c.Background.isValid());
            if (c.Background.isValid())
                QCOMPARE(brush.value<QBrush>().color(), c.Background);
            const QVariant text = model.data(index, Qt::ForegroundRole);
            QCOMPARE(text.isValid(), c.Text.isValid());
            if (c.Text.isValid())
                QCOMPARE(text.value<QBrush>().color(), c.Text);
        }
    }
}

void TGridViewTest::currentRowSetAndRestore()
{
    TQueueGrid q;
    std::vector<int> selectEvents;
    q.Grid.OnSelectCell = [&](int row) {
        selectEvents.push_back(row);
    };

    q.Grid.SetCurrentRow(2);
    QCOMPARE(q.Grid.CurrentRow(), 2);
    QCOMPARE(q.Grid.SelectedRows(), (std::vector<int> {2}));
    QCOMPARE(selectEvents, (std::vector<int> {2}));

    // Restoring the remembered document's row after a rebuild that reorders the documents.
    const TDoc *remembered = q.Grid.RowObjectAs<TDoc>(2);
    Fill(q.Grid, q.Docs);
    q.Grid.SetSorted(colJob, true);
    const int row = q.Grid.IndexOfObject(remembered);
    QCOMPARE(row, 1); // Order, Lönelista, Faktura, Budget, avier
    q.Grid.SetCurrentRow(row);
    QCOMPARE(q.Grid.RowObject(q.Grid.CurrentRow()), remembered);
    QCOMPARE(q.Grid.IndexOfObject(nullptr), -1);

    struct TCase
    {
        const char *Name;
        int Row;
    };
    const TCase none[] = {{"minus one clears", -1}, {"beyond the last row clears", 5}};
    for (const TCase &c : none) {
        q.Grid.SetCurrentRow(1);
        q.Grid.SetCurrentRow(c.Row);
        QVERIFY2(q.Grid.CurrentRow() == -1, c.Name);
        QVERIFY2(q.Grid.SelectedRows().empty(), c.Name);
    }
    QCOMPARE(selectEvents.back(), -1);
}

void TGridViewTest::doubleClickAndPopupMenu()
{
    TQueueGrid q;
    std::vector<int> doubleClicks;
    q.Grid.OnDoubleClick = [&](int row) {
        doubleClicks.push_back(row);
    };
    // A double click follows a first press of the same button, as a real mouse sends it.
    QTest::mousePress(q.Grid.Table()->viewport(), Qt::LeftButton, {}, q.RowPoint(3));
    QTest::mouseRelease(q.Grid.Table()->viewport(), Qt::LeftButton, {}, q.RowPoint(3));
    QTest::mouseDClick(q.Grid.Table()->viewport(), Qt::LeftButton, {}, q.RowPoint(3));
    QCOMPARE(doubleClicks, (std::vector<int> {3}));

    QMenu menu;
    menu.addAction(QStringLiteral("&Visa"));
    q.Grid.SetPopupMenu(&menu);
    QWidget *viewport = q.Grid.Table()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, q.RowPoint(1), viewport->mapToGlobal(q.RowPoint(1)));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY(menu.isVisible());
    menu.hide();

    // Without a menu a right click does nothing.
    q.Grid.SetPopupMenu(nullptr);
    QCoreApplication::sendEvent(viewport, &event);
    QVERIFY(!menu.isVisible());
}

void TGridViewTest::footerSums()
{
    TQueueGrid q;
    QVERIFY(!q.Grid.FooterVisible());

    q.Grid.SetFooterFormat(
        [](int column, double sum) { return QStringLiteral("%1:%2").arg(column).arg(sum, 0, 'f', 2); });
    q.Grid.SetFooterVisible(true);
    QVERIFY(q.Grid.FooterVisible());
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("3:125.00"));
    QCOMPARE(q.Grid.FooterText(colJob), QString()); // only columns that sum
    QCOMPARE(q.Grid.FooterText(colCreated), QString());

    struct TCase
    {
        const char *Name;
        std::vector<QVariant> Values;
        QString Expected;
    };
    const TCase cases[] = {
        {"empty grid shows zero", {}, "3:0.00"},
        {"fractions and negatives", {1.25, -3.5, 10}, "3:7.75"},
        {"cells without a value add nothing", {QVariant(), 2, QVariant(QStringLiteral("x"))}, "3:2.00"},
    };
    for (const TCase &c : cases) {
        q.Grid.BeginUpdate();
        q.Grid.Clear();
        for (const QVariant &value : c.Values)
            q.Grid.AddRow({{}, {}, {}, {value.toString(), value}});
        q.Grid.EndUpdate();
        QVERIFY2(q.Grid.FooterText(colPages) == c.Expected, c.Name);
    }

    // Rows added outside an update refresh the sum too; the default format prints the plain number.
    q.Grid.AddRow({{}, {}, {}, {"40", 40}});
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("3:42.00"));
    q.Grid.SetFooterFormat(nullptr);
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("42"));
    q.Grid.SetFooterVisible(false);
    QVERIFY(!q.Grid.FooterVisible());
}

void TGridViewTest::removeAndInsertDisplayedRows()
{
    // Sorted by pages (3, 12, 9, 100, 1 as added): the displayed rows are not the stored ones.
    TQueueGrid q;
    q.Grid.SetSorted(colPages, false);
    q.Grid.SetFooterVisible(true);
    QCOMPARE(q.JobsInDisplayOrder(), QStringList({"Order", "Budget", "avier", "Faktura", "Lönelista"}));

    q.Grid.RemoveRow(1);
    QCOMPARE(q.JobsInDisplayOrder(), QStringList({"Order", "avier", "Faktura", "Lönelista"}));
    QVERIFY(q.RowsMatchObjects());
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("122"));

    q.Grid.InsertRow(2);
    QCOMPARE(q.Grid.RowCount(), 5);
    QCOMPARE(q.Grid.RowObject(2), nullptr);
    QCOMPARE(q.Grid.CellText(2, colJob), QString());
    QCOMPARE(q.Grid.RowObjectAs<TDoc>(3)->Job, QStringLiteral("Faktura"));
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("122"));

    // Out of range: nothing.
    for (int row : {-1, 5})
        q.Grid.RemoveRow(row);
    for (int row : {-1, 6})
        q.Grid.InsertRow(row);
    QCOMPARE(q.Grid.RowCount(), 5);

    for (int left = 5; left > 0; --left)
        q.Grid.RemoveRow(0);
    QCOMPARE(q.Grid.RowCount(), 0);
    QCOMPARE(q.Grid.FooterText(colPages), QStringLiteral("0"));
}

void TGridViewTest::tenThousandRowsWithoutRowWidgets()
{
    TGridView grid;
    grid.resize(400, 300);
    grid.AddColumn({"Text", 100, TGridAlignment::taLeft, TGridColumnKind::ckText});
    grid.AddColumn({"Tal", 80, TGridAlignment::taRight, TGridColumnKind::ckNumber, true, true});
    grid.show();
    const auto widgetsBefore = grid.findChildren<QWidget *>().size();

    constexpr int count = 10000;
    std::vector<int> objects(count);
    grid.BeginUpdate();
    for (int i = 0; i < count; ++i) {
        // A scrambled order that text sorting would get wrong ("10" < "9").
        objects[static_cast<std::size_t>(i)] = (i * 7919) % count;
        const int value = objects[static_cast<std::size_t>(i)];
        grid.AddRow({{QString::number(value), {}}, {QString::number(value), value}},
            &objects[static_cast<std::size_t>(i)]);
    }
    grid.EndUpdate();
    grid.SetSorted(1, false);

    QCOMPARE(grid.RowCount(), count);
    for (int row = 0; row < count; ++row) {
        if (*grid.RowObjectAs<int>(row) != row || grid.CellValue(row, 1).toInt() != row)
            QFAIL(qPrintable(QStringLiteral("row %1 out of order").arg(row)));
    }
    grid.SetFooterVisible(true);
    QCOMPARE(grid.FooterText(1), QStringLiteral("49995000"));
    QCOMPARE(grid.findChildren<QWidget *>().size(), widgetsBefore);
}

void TGridViewTest::screenshot()
{
    std::vector<TDoc> docs = SampleDocs();
    const std::vector<TDoc> more = SampleDocs();
    docs.insert(docs.end(), more.begin(), more.end());
    // One unviewed document among viewed ones.
    for (TDoc &doc : docs)
        doc.Status = "V";
    docs[3].Status = " ";

    TGridView grid;
    grid.resize(640, 230);
    AddQueueColumns(grid);
    grid.OnCellFormatting = [&](int row, int, QFont &font) {
        font.setBold(grid.RowObjectAs<TDoc>(row)->Status.trimmed().isEmpty());
    };
    grid.OnCellColoring = [](int row, int, bool selected, QColor &background) {
        if (row % 2 == 0 && !selected)
            background = QColor(236, 244, 255);
    };
    Fill(grid, docs);
    grid.SetSorted(colCreated, true);
    grid.SetCurrentRow(1);
    grid.SetFooterVisible(true);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(grid.grab().save(ScreenshotDir() + QStringLiteral("/gridview.png")));
}

QTEST_MAIN(TGridViewTest)
#include "gridview_test.moc"
