// TGridView: a report-style grid (columns of text, numbers or dates, whole-row multi-selection, sorting by
// header click, cell formatting and colouring events, a footer row of column sums) on a QTableView.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;
class QTableView;

namespace lumora {

// How a column compares its cells when sorted: text columns by their display text, number and date-time
// columns by the cell's value (a double, or a QDateTime / QDate).
enum class TGridColumnKind { ckText, ckNumber, ckDateTime };

enum class TGridAlignment { taLeft, taRight, taCenter };

struct TGridColumn
{
    QString Header;
    int Width = 64;
    TGridAlignment Alignment = TGridAlignment::taLeft;
    TGridColumnKind Kind = TGridColumnKind::ckText;
    bool Visible = true;
    // Shown in the footer row: the sum of the column's values over all rows (number columns only).
    bool FooterSum = false;
};

// One cell: the text shown and the value the column sorts and sums by. An invalid Value in a number or
// date-time column sorts before every valid one and adds nothing to a sum.
struct TGridCell
{
    QString Text;
    QVariant Value;
};

// The rows of a grid in the order the user sees them. The rows are kept in the order they were added;
// a permutation gives the displayed order, so sorting never moves row data and 10,000 rows cost no
// widgets. Row numbers in this model's interface are displayed rows.
class TGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The sort value of a cell, for views and proxies that ask the model directly.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit TGridModel(QObject *parent = nullptr);
    ~TGridModel() override;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Columns. Changing the columns removes all rows.
    int AddColumn(const TGridColumn &column);
    void ClearColumns();
    const std::vector<TGridColumn> &Columns() const { return FColumns; }
    void SetColumnVisible(int column, bool visible);

    // Rows. Between BeginUpdate and the matching EndUpdate the views see nothing; EndUpdate resets them
    // once and re-applies the current sort order.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }
    void Clear();
    // Missing cells are empty, extra cells are dropped. Returns the displayed row of the new row (at the
    // end until the next sort).
    int AddRow(std::vector<TGridCell> cells, void *object = nullptr);
    // Removes a displayed row; a row out of range is ignored.
    void RemoveRow(int row);
    // An empty row without an object at displayed place `row` (0 to RowCount), there until the next
    // sort; a place out of range is ignored.
    void InsertRow(int row);
    int RowCount() const { return static_cast<int>(FOrder.size()); }
    // nullptr for a row number out of range.
    void *RowObject(int row) const;
    // The displayed row carrying the object, -1 when none does.
    int IndexOfObject(const void *object) const;
    QString CellText(int row, int column) const;
    QVariant CellValue(int row, int column) const;

    // The sorted column (-1 when unsorted) and its direction.
    int SortedColumn() const { return FSortColumn; }
    bool SortedDescending() const { return FSortDescending; }

    // Sum of a number column's valid values over all rows.
    double ColumnSum(int column) const;

    // Asked for the font and background of every cell as the view draws it (displayed rows). The
    // selected flag comes from IsCellSelected, which the view supplies.
    std::function<void(int row, int column, QFont &font)> OnCellFormatting;
    std::function<void(int row, int column, bool selected, QColor &background)> OnCellColoring;
    // Asked for the text colour of every cell; an invalid colour keeps the palette's text colour. A
    // coloured background needs it where the palette's text would not read on that background.
    std::function<void(int row, int column, bool selected, QColor &text)> OnCellTextColoring;
    std::function<bool(int row, int column)> IsCellSelected;
    // The font the formatting event starts from (the view's font).
    QFont BaseFont;

private:
    struct TRow
    {
        std::vector<TGridCell> Cells;
        void *Object = nullptr;
    };

    const TGridCell *Cell(int row, int column) const;
    void ApplySort(bool notify);

    std::vector<TGridColumn> FColumns;
    std::vector<TRow> FRows;
    // Displayed row -> index in FRows.
    std::vector<int> FOrder;
    int FUpdateCount = 0;
    int FSortColumn = -1;
    bool FSortDescending = false;
};

class TGridFooter;

class TGridView : public QWidget
{
    Q_OBJECT

public:
    explicit TGridView(QWidget *parent = nullptr);
    ~TGridView() override;

    QTableView *Table() const { return FTable; }
    TGridModel *Model() const { return FModel; }

    // Columns (see TGridModel).
    int AddColumn(const TGridColumn &column);
    void ClearColumns();
    int ColumnCount() const;
    const TGridColumn &Column(int column) const;
    void SetColumnVisible(int column, bool visible);
    // The width the column has now (the user may have dragged it).
    int ColumnWidth(int column) const;

    // Rows, all numbered as displayed.
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    int AddRow(std::vector<TGridCell> cells, void *object = nullptr);
    void RemoveRow(int row);
    void InsertRow(int row);
    int RowCount() const;
    void *RowObject(int row) const;
    template<class T> T *RowObjectAs(int row) const { return static_cast<T *>(RowObject(row)); }
    int IndexOfObject(const void *object) const;
    QString CellText(int row, int column) const;
    QVariant CellValue(int row, int column) const;

    // Look. Defaults: header 18, rows 16 pixels.
    void SetHeaderHeight(int height);
    int HeaderHeight() const;
    void SetRowHeight(int height);
    int RowHeight() const;

    // Sorting, as a header click does it; the header shows the indicator.
    void SetSorted(int column, bool descending);
    int SortedColumn() const;
    bool SortedDescending() const;

    // The current row, -1 for none. Setting it selects that row alone and scrolls it into view; -1 clears
    // the current row and the selection.
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // The selected rows in displayed order.
    std::vector<int> SelectedRows() const;

    // The footer row under the table, hidden by default. Columns with FooterSum show their ColumnSum
    // through the format function (default: the number in plain decimal form).
    void SetFooterVisible(bool visible);
    bool FooterVisible() const;
    void SetFooterFormat(std::function<QString(int column, double sum)> format);
    // Recomputes the footer texts; changes of the rows do it by themselves.
    void RecalculateFooter();
    // The text the footer shows under a column (empty for columns without a sum).
    QString FooterText(int column) const;

    // Shown on a right click in the table; the grid does not own it.
    void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }
    QMenu *PopupMenu() const { return FPopupMenu; }

    // Events; rows are displayed rows.
    std::function<void(int row, int column, QFont &font)> OnCellFormatting;
    std::function<void(int row, int column, bool selected, QColor &background)> OnCellColoring;
    std::function<void(int row, int column, bool selected, QColor &text)> OnCellTextColoring;
    // The current row changed (also to -1).
    std::function<void(int row)> OnSelectCell;
    // A row was double-clicked.
    std::function<void(int row)> OnDoubleClick;

protected:
    void changeEvent(QEvent *event) override;

private:
    void ApplyColumnLook();
    void ShowPopupMenu(const QPoint &pos);

    TGridModel *FModel = nullptr;
    QTableView *FTable = nullptr;
    TGridFooter *FFooter = nullptr;
    QMenu *FPopupMenu = nullptr;
    std::function<QString(int column, double sum)> FFooterFormat;
};

// BeginUpdate for its lifetime, EndUpdate on every way out: one model reset for the whole rebuild.
class TGridUpdate
{
public:
    explicit TGridUpdate(TGridView &grid)
        : FGrid(grid)
    {
        FGrid.BeginUpdate();
    }
    ~TGridUpdate() { FGrid.EndUpdate(); }
    TGridUpdate(const TGridUpdate &) = delete;
    TGridUpdate &operator=(const TGridUpdate &) = delete;

private:
    TGridView &FGrid;
};

} // namespace lumora
