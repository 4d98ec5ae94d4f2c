// The grid's row model, its footer row and the view that puts them together.
#include "common/controls/GridView.h"

#include <QBrush>
#include <QCollator>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <utility>

namespace lumora {

namespace {

// Right and centre map to their Qt flags. Left and any other value fall through to left alignment.
// Every result is vertically centred.
Qt::Alignment ToQtAlignment(TGridAlignment alignment)
{
    switch (alignment) {
    case TGridAlignment::taRight:
        return Qt::AlignRight | Qt::AlignVCenter;
    case TGridAlignment::taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case TGridAlignment::taLeft:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// True only for a valid value that converts to a double. A string "12.5" counts; "abc" and an
// invalid QVariant do not.
bool HasNumber(const QVariant &value)
{
    bool ok = false;
    if (value.isValid())
        value.toDouble(&ok);
    return ok;
}

// A plain date becomes the start of that day, so date and date-time cells compare on one scale.
// Any other type goes through toDateTime and is invalid when it does not convert.
QDateTime ToDateTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    return value.toDateTime();
}

// Three-way comparison of two cells by the column's kind; cells without a value come first.
class TCellComparer
{
public:
    // Case is ignored. Numeric mode is off, so digits compare as characters: "item10" sorts before
    // "item9".
    explicit TCellComparer(TGridColumnKind kind)
        : FKind(kind)
    {
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
        FCollator.setNumericMode(false);
    }

    // Text columns compare the displayed Text, while number and date columns compare the cell's
    // Value.
    int Compare(const TGridCell &a, const TGridCell &b) const
    {
        switch (FKind) {
        case TGridColumnKind::ckNumber:
            return CompareNumbers(a.Value, b.Value);
        case TGridColumnKind::ckDateTime:
            return CompareDates(a.Value, b.Value);
        case TGridColumnKind::ckText:
            break;
        }
        return FCollator.compare(a.Text, b.Text);
    }

private:
    // A value that does not convert is smaller than any number. For example, an empty cell against
    // 3 gives okA false and okB true, so -1. Two non-numbers both read as 0.0 and compare equal.
    static int CompareNumbers(const QVariant &a, const QVariant &b)
    {
        bool okA = false;
        bool okB = false;
        const double x = a.isValid() ? a.toDouble(&okA) : 0.0;
        const double y = b.isValid() ? b.toDouble(&okB) : 0.0;
        if (okA != okB)
            return okA ? 1 : -1;
        return x < y ? -1 : (y < x ? 1 : 0);
    }

    // An invalid date-time sorts before every valid one, and two invalid ones compare equal.
    static int CompareDates(const QVariant &a, const QVariant &b)
    {
        const QDateTime x = ToDateTime(a);
        const QDateTime y = ToDateTime(b);
        if (x.isValid() != y.isValid())
            return x.isValid() ? 1 : -1;
        return x < y ? -1 : (y < x ? 1 : 0);
    }

    TGridColumnKind FKind;
    QCollator FCollator;
};

QString DefaultFooterFormat(int, double sum)
{
    return QString::number(sum, 'g', 15);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TGridModel

TGridModel::TGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

TGridModel::~TGridModel() = default;

// The model is flat, so any valid parent index has no rows beneath it.
int TGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

// The model is flat, so any valid parent index has no columns beneath it.
int TGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

// The row is a display row, mapped through FOrder to the stored row. Returns nullptr for an index
// out of range, or when the stored row holds fewer cells than the column asks for.
const TGridCell *TGridModel::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(FColumns.size()))
        return nullptr;
    const TRow &data = FRows[static_cast<std::size_t>(FOrder[static_cast<std::size_t>(row)])];
    if (column >= static_cast<int>(data.Cells.size()))
        return nullptr;
    return &data.Cells[static_cast<std::size_t>(column)];
}

QVariant TGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    // Display text and the SortRole value both come from the same cell, and are empty when the
    // cell is missing.
    case Qt::DisplayRole: {
        const TGridCell *cell = Cell(row, column);
        return cell ? cell->Text : QString();
    }
    case SortRole: {
        const TGridCell *cell = Cell(row, column);
        return cell ? cell->Value : QVariant();
    }
    case Qt::TextAlignmentRole:
        if (column >= 0 && column < static_cast<int>(FColumns.size()))
            return QVariant::fromValue(ToQtAlignment(FColumns[static_cast<std::size_t>(column)].Alignment));
        return {};
    // The callback receives a copy of BaseFont to change. Without a callback no font is given, so
    // the view's own font applies.
    case Qt::FontRole:
        if (OnCellFormatting) {
            QFont font = BaseFont;
            OnCellFormatting(row, column, font);
            return font;
        }
        return {};
    // The selected flag is only computed when IsCellSelected is set; otherwise the callback is
    // told false.
    case Qt::BackgroundRole:
        if (OnCellColoring) {
            // An invalid colour means "keep the column's own colour".
            QColor background;
            OnCellColoring(row, column, IsCellSelected && IsCellSelected(row, column), background);
            if (background.isValid())
                return QBrush(background);
        }
        return {};
    case Qt::ForegroundRole:
        if (OnCellTextColoring) {
            QColor text;
            OnCellTextColoring(row, column, IsCellSelected && IsCellSelected(row, column), text);
            if (text.isValid())
                return QBrush(text);
        }
        return {};
    default:
        return {};
    }
}

// Vertical headers and out-of-range sections are left to the base class.
QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(FColumns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const TGridColumn &column = FColumns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return column.Header;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ToQtAlignment(column.Alignment));
    return {};
}

// A column outside the range, such as the -1 of a cleared sort indicator, turns sorting off and
// returns the rows to the order they were added. During an update no layout signals are sent,
// since the update's reset covers them.
void TGridModel::sort(int column, Qt::SortOrder order)
{
    FSortColumn = (column >= 0 && column < static_cast<int>(FColumns.size())) ? column : -1;
    FSortDescending = order == Qt::DescendingOrder;
    ApplySort(!Updating());
}

// With notify, each persistent index is remembered by its stored row and moved to that row's new
// display position. Example: FOrder [2,0,1] with the selection on display row 0 records stored row
// 2. After unsorting, FOrder is [0,1,2], so the selection moves to display row 2.
void TGridModel::ApplySort(bool notify)
{
    if (notify)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Persistent indexes (selection, current row) follow their row object through the new order.
    QModelIndexList persistent;
    std::vector<int> persistentRows;
    if (notify) {
        persistent = persistentIndexList();
        persistentRows.reserve(static_cast<std::size_t>(persistent.size()));
        for (const QModelIndex &index : std::as_const(persistent))
            persistentRows.push_back(FOrder[static_cast<std::size_t>(index.row())]);
    }

    // Sorting starts from the order the rows were added, so equal cells keep that order in both
    // directions and the result does not depend on earlier sorts.
    std::iota(FOrder.begin(), FOrder.end(), 0);
    // Without a sort column, the freshly reset insertion order is the result.
    if (FSortColumn >= 0) {
        const auto column = static_cast<std::size_t>(FSortColumn);
        const TCellComparer comparer(FColumns[column].Kind);
        const TGridCell empty;
        // A row with fewer cells than the sort column compares as an empty cell.
        auto cellOf = [&](int dataRow) -> const TGridCell & {
            const auto &cells = FRows[static_cast<std::size_t>(dataRow)].Cells;
            return column < cells.size() ? cells[column] : empty;
        };
        const bool descending = FSortDescending;
        // Descending tests result > 0 instead of reversing the sorted list, so ties keep their
        // insertion order in both directions.
        std::stable_sort(FOrder.begin(), FOrder.end(), [&](int a, int b) {
            const int result = comparer.Compare(cellOf(a), cellOf(b));
            return descending ? result > 0 : result < 0;
        });
    }

    if (notify) {
        // displayRowOf is the inverse of FOrder. For FOrder [1,2,0] it is [2,0,1].
        std::vector<int> displayRowOf(FOrder.size());
        for (std::size_t i = 0; i < FOrder.size(); ++i)
            displayRowOf[static_cast<std::size_t>(FOrder[i])] = static_cast<int>(i);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i) {
            const QModelIndex &old = persistent[i];
            moved.push_back(
                index(displayRowOf[static_cast<std::size_t>(persistentRows[static_cast<std::size_t>(i)])],
                    old.column()));
        }
        changePersistentIndexList(persistent, moved);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
}

// Adding a column discards every row, so columns must be set up before rows are added. Returns the
// new column's index.
int TGridModel::AddColumn(const TGridColumn &column)
{
    if (!Updating())
        beginResetModel();
    FRows.clear();
    FOrder.clear();
    FColumns.push_back(column);
    if (!Updating())
        endResetModel();
    return static_cast<int>(FColumns.size()) - 1;
}

// Besides the rows and columns, the sort column and direction are reset, since the old column
// index would no longer mean anything.
void TGridModel::ClearColumns()
{
    if (!Updating())
        beginResetModel();
    FRows.clear();
    FOrder.clear();
    FColumns.clear();
    FSortColumn = -1;
    FSortDescending = false;
    if (!Updating())
        endResetModel();
}

// Only the column's flag changes here; hiding it on screen is left to the view.
void TGridModel::SetColumnVisible(int column, bool visible)
{
    if (column >= 0 && column < static_cast<int>(FColumns.size()))
        FColumns[static_cast<std::size_t>(column)].Visible = visible;
}

// Calls nest. Only the first opens a model reset, and the matching last EndUpdate closes it.
void TGridModel::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        beginResetModel();
}

// An EndUpdate without a matching BeginUpdate is ignored. The last one re-sorts silently before
// ending the reset, so rows added during the update take their sorted places.
void TGridModel::EndUpdate()
{
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0) {
        ApplySort(false);
        endResetModel();
    }
}

void TGridModel::Clear()
{
    if (!Updating())
        beginResetModel();
    FRows.clear();
    FOrder.clear();
    if (!Updating())
        endResetModel();
}

// The cells are padded with empty cells, or cut, to the column count. Outside an update, the new
// row is shown last even on a sorted grid until the next sort. Returns the display row.
int TGridModel::AddRow(std::vector<TGridCell> cells, void *object)
{
    cells.resize(FColumns.size());
    const int row = RowCount();
    if (!Updating())
        beginInsertRows({}, row, row);
    FRows.push_back(TRow {std::move(cells), object});
    FOrder.push_back(row);
    if (!Updating())
        endInsertRows();
    return row;
}

// Takes a display row; out-of-range rows are ignored. Example: with FOrder [2,0,1], removing
// display row 1 erases stored row 0, and FOrder becomes [2,1] and then [1,0].
void TGridModel::RemoveRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    const int index = FOrder[static_cast<std::size_t>(row)];
    if (!Updating())
        beginRemoveRows({}, row, row);
    FRows.erase(FRows.begin() + index);
    FOrder.erase(FOrder.begin() + row);
    // The rows stored after the removed one moved up by one.
    for (int &stored : FOrder)
        if (stored > index)
            --stored;
    if (!Updating())
        endRemoveRows();
}

// Row may equal RowCount, which appends. The new row is stored last with empty cells and no
// object, but is shown at the requested display position.
void TGridModel::InsertRow(int row)
{
    if (row < 0 || row > RowCount())
        return;
    if (!Updating())
        beginInsertRows({}, row, row);
    FRows.push_back(TRow {std::vector<TGridCell>(FColumns.size()), nullptr});
    FOrder.insert(FOrder.begin() + row, static_cast<int>(FRows.size()) - 1);
    if (!Updating())
        endInsertRows();
}

// Returns the object of the row at this display position, or nullptr out of range.
void *TGridModel::RowObject(int row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return FRows[static_cast<std::size_t>(FOrder[static_cast<std::size_t>(row)])].Object;
}

// Linear scan in display order that returns the first match. Passing nullptr finds rows without an
// object, such as those made by InsertRow.
int TGridModel::IndexOfObject(const void *object) const
{
    for (int row = 0; row < RowCount(); ++row) {
        if (RowObject(row) == object)
            return row;
    }
    return -1;
}

QString TGridModel::CellText(int row, int column) const
{
    const TGridCell *cell = Cell(row, column);
    return cell ? cell->Text : QString();
}

QVariant TGridModel::CellValue(int row, int column) const
{
    const TGridCell *cell = Cell(row, column);
    return cell ? cell->Value : QVariant();
}

// Sums over the stored rows, so the display order does not matter. Cells without a number are
// skipped: "5", an empty cell and "2.5" give 7.5. Each row is expected to hold a cell for every
// column.
double TGridModel::ColumnSum(int column) const
{
    if (column < 0 || column >= static_cast<int>(FColumns.size()))
        return 0.0;
    double sum = 0.0;
    for (const TRow &row : FRows) {
        const QVariant &value = row.Cells[static_cast<std::size_t>(column)].Value;
        if (HasNumber(value))
            sum += value.toDouble();
    }
    return sum;
}

// ---------------------------------------------------------------------------------------------------
// TGridFooter: one row of texts under the table, each under its column, following the column widths
// and the horizontal scroll position of the table's header.

class TGridFooter : public QWidget
{
public:
    // Keeps references, not copies, to the table, the model and the view's format function, so a
    // new format set on the view is used at the next recalculation. It uses the tooltip colours.
    TGridFooter(
        QTableView &table, TGridModel &model, std::function<QString(int, double)> &format, QWidget *parent)
        : QWidget(parent)
        , FTable(table)
        , FModel(model)
        , FFormat(format)
    {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
        colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
        setPalette(colours);
    }

    // Marks the texts stale. They are rebuilt lazily by Text or the next paint, and a hidden
    // footer is not repainted.
    void Invalidate()
    {
        FDirty = true;
        if (isVisible())
            update();
    }

    // The footer is recalculated first when stale. An out-of-range column gives an empty string.
    QString Text(int column)
    {
        if (FDirty)
            Recalculate();
        if (column < 0 || column >= static_cast<int>(FTexts.size()))
            return {};
        return FTexts[static_cast<std::size_t>(column)];
    }

    // Only columns marked FooterSum get a text. All others stay empty and are skipped when
    // painting.
    void Recalculate()
    {
        const auto &columns = FModel.Columns();
        FTexts.assign(columns.size(), QString());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].FooterSum) {
                const int column = static_cast<int>(i);
                FTexts[i] = FFormat(column, FModel.ColumnSum(column));
            }
        }
        FDirty = false;
    }

protected:
    // Draws a separator line along the top in the Mid colour. Then it draws each text inside its
    // column's section, inset by 2 pixels on each side.
    void paintEvent(QPaintEvent *) override
    {
        if (FDirty)
            Recalculate();
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(palette().color(QPalette::WindowText));

        const QHeaderView &header = *FTable.horizontalHeader();
        // The header lies inside the table's frame; the footer spans the whole table width.
        const int origin = FTable.frameWidth() + header.x();
        const auto &columns = FModel.Columns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int column = static_cast<int>(i);
            if (header.isSectionHidden(column) || FTexts[i].isEmpty())
                continue;
            // sectionViewportPosition already includes the horizontal scroll offset, so the texts
            // move with the columns.
            const QRect cell(origin + header.sectionViewportPosition(column) + 2, 1,
                header.sectionSize(column) - 4, height() - 1);
            painter.drawText(cell, static_cast<int>(ToQtAlignment(columns[i].Alignment)), FTexts[i]);
        }
    }

private:
    QTableView &FTable;
    TGridModel &FModel;
    std::function<QString(int, double)> &FFormat;
    std::vector<QString> FTexts;
    bool FDirty = true;
};

// ---------------------------------------------------------------------------------------------------
// TGridView

TGridView::TGridView(QWidget *parent)
    : QWidget(parent)
    , FFooterFormat(DefaultFooterFormat)
{
    // The model and table are children of this widget and are deleted with it.
    FModel = new TGridModel(this);
    FTable = new QTableView(this);
    FTable->setModel(FModel);

    // Report style: whole rows, several at a time, read-only, no row header, fixed row height.
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setShowGrid(false);
    FTable->setWordWrap(false);
    FTable->setTextElideMode(Qt::ElideRight);
    FTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView *header = FTable->horizontalHeader();
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(true);
    // Unsorted until a header click or SetSorted; enabling sorting sorts by the indicator at once.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on makes the header sort the model whenever its indicator changes, including
    // user clicks.
    FTable->setSortingEnabled(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The footer holds a reference to FFooterFormat, which is initialised before the constructor
    // body runs.
    FFooter = new TGridFooter(*FTable, *FModel, FFooterFormat, this);
    FFooter->hide();
    SetHeaderHeight(18);
    // SetRowHeight also sizes the footer, so it must run after the footer exists.
    SetRowHeight(16);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FTable);
    layout->addWidget(FFooter);

    // Kept in step with the widget's font by changeEvent.
    FModel->BaseFont = font();
    // The model's callbacks forward to the view's, which are checked at call time, so they can be
    // assigned or cleared after construction.
    FModel->OnCellFormatting = [this](int row, int column, QFont &font) {
        if (OnCellFormatting)
            OnCellFormatting(row, column, font);
    };
    FModel->OnCellColoring = [this](int row, int column, bool selected, QColor &background) {
        if (OnCellColoring)
            OnCellColoring(row, column, selected, background);
    };
    FModel->OnCellTextColoring = [this](int row, int column, bool selected, QColor &text) {
        if (OnCellTextColoring)
            OnCellTextColoring(row, column, selected, text);
    };
    // Lets the colouring callbacks tell whether the cell being drawn is selected.
    FModel->IsCellSelected = [this](int row, int column) {
        return FTable->selectionModel()->isSelected(FModel->index(row, column));
    };

    // OnSelectCell receives the new current display row, or -1 when there is no current index.
    connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current, const QModelIndex &) {
            if (OnSelectCell)
                OnSelectCell(current.isValid() ? current.row() : -1);
        });
    connect(FTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (OnDoubleClick && index.isValid())
            OnDoubleClick(index.row());
    });
    FTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTable, &QWidget::customContextMenuRequested, this, &TGridView::ShowPopupMenu);

    // The footer sums go stale whenever rows or values change. A sort only reorders rows, so it
    // needs no recalculation.
    auto invalidateFooter = [this] {
        FFooter->Invalidate();
    };
    connect(FModel, &QAbstractItemModel::modelReset, this, invalidateFooter);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, invalidateFooter);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, invalidateFooter);
    connect(FModel, &QAbstractItemModel::dataChanged, this, invalidateFooter);
    auto repaintFooter = [this] {
        FFooter->update();
    };
    // Resizing or scrolling columns only moves the footer texts, so a repaint is enough.
    connect(header, &QHeaderView::sectionResized, this, repaintFooter);
    connect(FTable->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
}

TGridView::~TGridView() = default;

// Reapplies the stored Width and Visible of every column. This is needed after a model reset, and
// it also overrides any width the user dragged.
void TGridView::ApplyColumnLook()
{
    const auto &columns = FModel->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        FTable->setColumnWidth(column, columns[i].Width);
        FTable->setColumnHidden(column, !columns[i].Visible);
    }
    FFooter->Invalidate();
}

int TGridView::AddColumn(const TGridColumn &column)
{
    const int index = FModel->AddColumn(column);
    ApplyColumnLook();
    return index;
}

// The indicator is reset so the header no longer shows a sorted column that is gone.
void TGridView::ClearColumns()
{
    FModel->ClearColumns();
    FTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FFooter->Invalidate();
}

int TGridView::ColumnCount() const
{
    return static_cast<int>(FModel->Columns().size());
}

// at() throws std::out_of_range for a column that does not exist.
const TGridColumn &TGridView::Column(int column) const
{
    return FModel->Columns().at(static_cast<std::size_t>(column));
}

// The model's flag and the table's hidden state are changed together. The footer repaint drops or
// restores that column's text.
void TGridView::SetColumnVisible(int column, bool visible)
{
    FModel->SetColumnVisible(column, visible);
    if (column >= 0 && column < ColumnCount())
        FTable->setColumnHidden(column, !visible);
    FFooter->update();
}

// This is the width on screen, which may differ from the column's stored Width after the user
// resizes it.
int TGridView::ColumnWidth(int column) const
{
    return FTable->columnWidth(column);
}

void TGridView::BeginUpdate()
{
    FModel->BeginUpdate();
}

void TGridView::EndUpdate()
{
    FModel->EndUpdate();
}

void TGridView::Clear()
{
    FModel->Clear();
}

int TGridView::AddRow(std::vector<TGridCell> cells, void *object)
{
    return FModel->AddRow(std::move(cells), object);
}

void TGridView::RemoveRow(int row)
{
    FModel->RemoveRow(row);
}

void TGridView::InsertRow(int row)
{
    FModel->InsertRow(row);
}

int TGridView::RowCount() const
{
    return FModel->RowCount();
}

void *TGridView::RowObject(int row) const
{
    return FModel->RowObject(row);
}

int TGridView::IndexOfObject(const void *object) const
{
    return FModel->IndexOfObject(object);
}

QString TGridView::CellText(int row, int column) const
{
    return FModel->CellText(row, column);
}

QVariant TGridView::CellValue(int row, int column) const
{
    return FModel->CellValue(row, column);
}

void TGridView::SetHeaderHeight(int height)
{
    FTable->horizontalHeader()->setFixedHeight(height);
}

int TGridView::HeaderHeight() const
{
    return FTable->horizontalHeader()->height();
}

// The footer is always four pixels taller than a row. For example, a row height of 16 gives a
// footer height of 20.
void TGridView::SetRowHeight(int height)
{
    QHeaderView *rows = FTable->verticalHeader();
    // The style's minimum would otherwise round small rows up.
    rows->setMinimumSectionSize(std::min(height, rows->minimumSectionSize()));
    rows->setDefaultSectionSize(height);
    FFooter->setFixedHeight(height + 4);
}

int TGridView::RowHeight() const
{
    return FTable->verticalHeader()->defaultSectionSize();
}

// A column of -1 clears the indicator and leaves the rows unsorted.
void TGridView::SetSorted(int column, bool descending)
{
    const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The header sorts the model when its indicator changes, but not when it is set to what it shows
    // already; sorting here directly does it exactly once either way.
    QHeaderView *header = FTable->horizontalHeader();
    {
        const QSignalBlocker blocker(header);
        header->setSortIndicator(column, order);
    }
    // The viewport is repainted by hand because the blocked signals would not have shown the new
    // indicator.
    header->viewport()->update();
    FModel->sort(column, order);
}

int TGridView::SortedColumn() const
{
    return FModel->SortedColumn();
}

bool TGridView::SortedDescending() const
{
    return FModel->SortedDescending();
}

int TGridView::CurrentRow() const
{
    const QModelIndex current = FTable->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row out of range clears the selection. Otherwise the first visible column is chosen, falling
// back to the last column. Example: with three columns and the first two hidden, column 2 becomes
// current. The whole row is selected and scrolled into view.
void TGridView::SetCurrentRow(int row)
{
    QItemSelectionModel *selection = FTable->selectionModel();
    if (row < 0 || row >= RowCount()) {
        selection->clear();
        return;
    }
    int column = 0;
    while (column < ColumnCount() - 1 && FTable->isColumnHidden(column))
        ++column;
    const QModelIndex index = FModel->index(row, column);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FTable->scrollTo(index);
}

// One row may appear in several selection ranges, so a flag per row removes duplicates. The result
// lists display rows in ascending order.
std::vector<int> TGridView::SelectedRows() const
{
    std::vector<bool> selected(static_cast<std::size_t>(RowCount()), false);
    const QItemSelection ranges = FTable->selectionModel()->selection();
    for (const QItemSelectionRange &range : ranges) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            selected[static_cast<std::size_t>(row)] = true;
    }
    std::vector<int> rows;
    for (std::size_t row = 0; row < selected.size(); ++row) {
        if (selected[row])
            rows.push_back(static_cast<int>(row));
    }
    return rows;
}

// The texts are marked stale before the footer is shown, so its first paint computes fresh sums.
void TGridView::SetFooterVisible(bool visible)
{
    if (visible)
        FFooter->Invalidate();
    FFooter->setVisible(visible);
}

// isHidden reflects the footer's own setting even while the view itself is not yet shown.
bool TGridView::FooterVisible() const
{
    return !FFooter->isHidden();
}

// An empty function restores the default format of 15 significant digits.
void TGridView::SetFooterFormat(std::function<QString(int column, double sum)> format)
{
    FFooterFormat = format ? std::move(format) : DefaultFooterFormat;
    FFooter->Invalidate();
}

// Recomputes the footer texts at once and repaints, for a caller that knows the values changed.
void TGridView::RecalculateFooter()
{
    FFooter->Recalculate();
    FFooter->update();
}

QString TGridView::FooterText(int column) const
{
    return FFooter->Text(column);
}

// Keeps the base font handed to OnCellFormatting equal to the grid's current font.
void TGridView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        FModel->BaseFont = font();
    QWidget::changeEvent(event);
}

// The position arrives in viewport coordinates and is mapped to the screen. Without a popup menu
// nothing happens.
void TGridView::ShowPopupMenu(const QPoint &pos)
{
    if (FPopupMenu)
        FPopupMenu->popup(FTable->viewport()->mapToGlobal(pos));
}

} // namespace lumora
