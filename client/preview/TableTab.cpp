// The preview window's table tab: grid, sums, filters, row edits and the spreadsheet export.
#include "client/preview/TableTab.h"

#include "client/model/FilterFile.h"
#include "client/model/LumoraObjects.h"
#include "client/model/ProposedFileName.h"
#include "client/model/XlsxExport.h"
#include "client/preview/FiltersForm.h"
#include "client/preview/PreviewOutput.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "common/controls/RowTint.h"
#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Format.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace lumora {

namespace {

// Every other row is tinted, starting with the first.
bool IsTintedRow(int row)
{
    return row % 2 == 0;
}

// Gives the action `owner` as its QObject parent, so it is deleted with the owner; the hint serves
// as both tooltip and status-bar text, and the object name lets the action be found by name.
QAction *MakeAction(QObject *owner, const char *name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    return action;
}

QString DefaultExportFolder()
{
    // writableLocation can return an empty string when the platform has no download folder, and a
    // configured folder may not exist yet; either way exports go to the temporary folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists())
        return downloads;
    return QDir::tempPath();
}

// The grid stores dates as QDate, so cell values pass through year, month and day; FromQDate below
// turns them back for the negative test and the spreadsheet.
QDate ToQDate(TDateTime value)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(value, year, month, day);
    return QDate(year, month, day);
}

TDateTime FromQDate(const QDate &date)
{
    return EncodeDate(date.year(), date.month(), date.day());
}

} // namespace

// Wires the tab to the real desktop: the filters dialog runs modally with exec, files open through
// QDesktopServices, and messages appear in a box over the active window.
TTableTabDesktop DesktopForTable()
{
    TTableTabDesktop desktop;
    desktop.ExecFilters = [](TFiltersForm &form) {
        return form.exec();
    };
    desktop.OpenFile = [](const QString &fileName) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
    };
    desktop.Inform = [](const QString &message) {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Lumora"), message);
    };
    desktop.ExportFolder = DefaultExportFolder();
    // The program's filter file is Lumora.gft in the executable's folder; encodeName gives the
    // local 8-bit file-name encoding so a std::string path reaches the file functions unchanged.
    desktop.ProgramFilterFile
        = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora.gft"))
              .toStdString();
    return desktop;
}

TTableTab::TTableTab(QWidget *parent, TTableTabDesktop desktop)
    : QWidget(parent)
    , FDesktop(std::move(desktop))
{
    setObjectName(QStringLiteral("TableTab"));
    FGrid = new TGridView(this);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FGrid->SetHeaderHeight(18);
    FGrid->SetRowHeight(16);
    // The last column takes the width the others leave.
    FGrid->Table()->horizontalHeader()->setStretchLastSection(true);
    // Colouring and footer text are routed back into the tab, because only the tab knows each
    // column's kind and display format (FKinds, FFormats).
    FGrid->OnCellTextColoring = [this](int row, int column, bool selected, QColor &text) {
        DoOnGridCellFormating(row, column, selected, text);
    };
    FGrid->OnCellColoring = [this](int row, int, bool selected, QColor &background) {
        DoOnGridCellColoring(row, selected, background);
    };
    FGrid->SetFooterFormat([this](int column, double sum) { return FooterText(column, sum); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FGrid);
    CreateActions();
}

TTableTab::~TTableTab() = default;

void TTableTab::CreateActions()
{
    acRefresh = MakeAction(this, "acRefresh", QStringLiteral("&Uppdatera"), QStringLiteral(" Uppdatera "));
    acVisibleSum
        = MakeAction(this, "acVisibleSum", QStringLiteral("&Summarad"), QStringLiteral(" Summarad "));
    acFilter = MakeAction(this, "acFilter", QStringLiteral("&Filtrerad"), QStringLiteral(" Filtrerad "));
    acEditFilter = MakeAction(
        this, "acEditFilter", QStringLiteral("&Ändra filters"), QStringLiteral(" Ändra filters "));
    acExcelExport = MakeAction(
        this, "acExcelExport", QStringLiteral("&Överför till Excel"), QStringLiteral(" Överför till Excel "));
    acDeleteRow
        = MakeAction(this, "acDeleteRow", QStringLiteral("Ta bort &rad"), QStringLiteral(" Ta bort rad "));
    acInsertRow
        = MakeAction(this, "acInsertRow", QStringLiteral("&Infoga rad"), QStringLiteral(" Infoga rad "));
    // Qt flips a checkable action's state on trigger, but each trigger ends in UpdateActions,
    // which sets the state again from the grid and document; a handler that returns early
    // therefore cannot leave a wrong check mark.
    acVisibleSum->setCheckable(true);
    acFilter->setCheckable(true);
    acRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    acDeleteRow->setShortcut(QKeySequence(Qt::Key_Delete));
    acInsertRow->setShortcut(QKeySequence(Qt::Key_Insert));
    // The row keys belong to the table: on the page tab Delete and Insert mean nothing.
    for (QAction *action : {acDeleteRow, acInsertRow}) {
        // With this context, and the action added to the tab itself, Delete and Insert fire only
        // while focus is inside the tab or one of its children.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }

    // Every action goes through RunAction, so an abort stays silent and any other std::exception
    // is shown; UpdateActions runs afterwards even when the work failed.
    const auto connectAction = [this](QAction *action, void (TTableTab::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            RunAction([this, handler] { (this->*handler)(); });
            UpdateActions();
        });
    };
    connectAction(acRefresh, &TTableTab::acRefreshExecute);
    connectAction(acVisibleSum, &TTableTab::acVisibleSumExecute);
    connectAction(acFilter, &TTableTab::acFilterExecute);
    connectAction(acEditFilter, &TTableTab::acEditFilterExecute);
    connectAction(acExcelExport, &TTableTab::acExcelExportExecute);
    connectAction(acDeleteRow, &TTableTab::acDeleteRowExecute);
    connectAction(acInsertRow, &TTableTab::acInsertRowExecute);
}

void TTableTab::FillToolBar(QToolBar &bar, QAction *close, const std::vector<QAction *> &search)
{
    // Clearing first lets the bar be filled again without duplicates; the order is close, refresh,
    // the window's search actions, sums, filter pair, row edits, then export, with separators
    // between the groups.
    bar.clear();
    bar.addAction(close);
    bar.addSeparator();
    bar.addAction(acRefresh);
    bar.addSeparator();
    for (QAction *action : search)
        bar.addAction(action);
    bar.addSeparator();
    bar.addAction(acVisibleSum);
    bar.addSeparator();
    bar.addActions({acFilter, acEditFilter});
    bar.addSeparator();
    bar.addActions({acDeleteRow, acInsertRow});
    bar.addSeparator();
    bar.addAction(acExcelExport);
    // Actions without a picture of their own show their caption.
    for (QAction *action : bar.actions())
        if (action->icon().isNull())
            if (auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(action)))
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

template<class TWork> void TTableTab::RunAction(TWork work)
{
    // EAbort marks a cancel and is dropped without a message; exceptions not derived from
    // std::exception are not caught here and leave the action.
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    }
}

QString TTableTab::ArchiveText(const std::string &bytes) const
{
    // Archive bytes are in the document's code page; DefaultCodePage is used when no document is
    // set.
    return QString::fromStdString(CodePageToUtf8(bytes, FDocument ? FDocument->CodePage() : DefaultCodePage));
}

void TTableTab::SetDocument(TPrintFile *document)
{
    // Only the flags are reset: the grid keeps its old contents until ShowTableTab rebuilds it.
    FDocument = document;
    FColumnsBuilt = false;
    FRowsFilled = false;
    UpdateActions();
}

std::string TTableTab::UserFilterFile()
{
    // The user's file sits in the folder of the settings file, under the fixed name Lumora.gft.
    return (std::filesystem::path(TSettingsStore::DefaultFileName()).parent_path() / "Lumora.gft").string();
}

void TTableTab::LoadFilterLines()
{
    // Cleared before the read, so a read that throws leaves no lines at all rather than the
    // previous set.
    FFilterLines.Clear();
    RunAction([this] {
        std::optional<TStringList> lines = ReadFilterFile(UserFilterFile());
        // The program's file is tried only when the user's yields no value, so a user file, even
        // one with no lines, overrides the program's.
        if (!lines && !FDesktop.ProgramFilterFile.empty())
            lines = ReadFilterFile(FDesktop.ProgramFilterFile);
        if (lines)
            FFilterLines = std::move(*lines);
    });
}

void TTableTab::SaveFilterLines(const TStringList &lines)
{
    const std::string fileName = UserFilterFile();
    std::error_code error;
    // create_directories reports through `error` instead of throwing; an existing folder is not an
    // error.
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), error);
    if (error)
        RaiseFileError("Cannot create file", fileName, error.message(), error.value());
    std::string bytes;
    // Each line gets its own terminating newline, so lines "a" and "b" are written as "a\nb\n".
    for (const std::string &line : lines)
        bytes += line + "\n";
    WriteFileAtomically(fileName, bytes, 0644);
}

void TTableTab::CopyFilterLinesToDocument(const TStringList &lines)
{
    // The lines are compared with the archive's text, so they go over into its code page.
    FDocument->ExclusionStrings.Clear();
    for (const std::string &line : lines)
        FDocument->ExclusionStrings.Add(Utf8ToCodePage(line, FDocument->CodePage()));
}

void TTableTab::ShowTableTab()
{
    if (!FDocument)
        return;
    RunAction([this] {
        // Only before the first fill do the filter lines become exclusion strings; on later
        // showings the filter state the user chose with acFilter is kept.
        if (!FRowsFilled)
            CopyFilterLinesToDocument(FFilterLines);
        // Both calls return at once when already done, so showing the tab again does no work.
        BuildColumns();
        FillRows();
    });
    UpdateActions();
}

int TTableTab::CharsToPixels(int n) const
{
    // Qt's metrics have no overhang: a digit's advance already holds what the glyph needs.
    return QFontMetrics(FGrid->font()).horizontalAdvance(QLatin1Char('0')) * n + 4;
}

void TTableTab::BuildColumns()
{
    if (FColumnsBuilt || !FDocument)
        return;
    TPrintFile &document = *FDocument;
    const TProgressBinding binding(document);
    // The progress dialog counts over the document's pages; both guards live until BuildColumns
    // returns.
    const TProgressGuard progress(
        window(), QStringLiteral(" Konvertering pågår ..."), 1, document.PageCount());
    FGrid->ClearColumns();
    FKinds.clear();
    FFormats.clear();
    bool anyNumber = false;
    // Added one by one, not inside an update: the header learns of a column only when it is added,
    // and only then takes its width. With the rows gone each addition costs nothing.
    const int count = document.ColumnCount();
    for (int c = 0; c < count; ++c) {
        const TColumnDef &column = document.GetColumn(c);
        TGridColumn grid;
        grid.Header = ArchiveText(column.Name);
        grid.Width = CharsToPixels(TableColumnChars(column));
        // Number columns are right-aligned and summed in the footer, date columns are centred, and
        // every other kind keeps the grid's defaults.
        switch (column.Kind) {
        case ckNumber:
            grid.Alignment = TGridAlignment::taRight;
            grid.Kind = TGridColumnKind::ckNumber;
            grid.FooterSum = true;
            anyNumber = true;
            break;
        case ckDate:
            grid.Alignment = TGridAlignment::taCenter;
            grid.Kind = TGridColumnKind::ckDateTime;
            break;
        default:
            break;
        }
        FGrid->AddColumn(grid);
        // FKinds and FFormats grow alongside the grid, so index c in them describes grid column c;
        // the colouring, footer and export code all rely on this.
        FKinds.push_back(column.Kind);
        FFormats.push_back(column.DisplayFormat());
    }
    // The footer is shown only when at least one column can be summed.
    FGrid->SetFooterVisible(anyNumber);
    FGrid->RecalculateFooter();
    FColumnsBuilt = true;
}

void TTableTab::FillRows()
{
    if (FRowsFilled || !FDocument)
        return;
    TPrintFile &document = *FDocument;
    const int rows = document.DataRowCount();
    const TProgressGuard progress(window(), QStringLiteral(" Konvertering pågår ..."), 1, rows);
    {
        // The update scope ends before FRowsFilled is set, so the grid has finished its batch
        // before the flag says the rows are there.
        const TGridUpdate update(*FGrid);
        FGrid->Clear();
        // Only columns known to both the document and the grid are read; further grid cells stay
        // empty.
        const int columns = std::min(document.ColumnCount(), FGrid->ColumnCount());
        std::vector<TGridCell> cells;
        for (int r = 0; r < rows; ++r) {
            // Overprint rows are skipped, so a grid row index need not equal the document's row
            // index.
            if (document.IsOverprintRow(r))
                continue;
            // The vector was moved into the grid on the previous row; assign restores its size and
            // empties every cell.
            cells.assign(static_cast<std::size_t>(FGrid->ColumnCount()), TGridCell());
            for (int c = 0; c < columns; ++c) {
                const std::string text = document.CellText(r, c);
                if (Trim(text).empty())
                    continue;
                TGridCell &cell = cells[static_cast<std::size_t>(c)];
                // A text its column cannot read leaves the cell empty.
                switch (FKinds[static_cast<std::size_t>(c)]) {
                case ckNumber:
                    if (double value = 0; CellNumber(text, value))
                        cell = {
                            QString::fromStdString(FormatFloat(FFormats[static_cast<std::size_t>(c)], value)),
                            value};
                    break;
                case ckDate:
                    if (TDateTime value = 0; document.CellDate(r, c, value))
                        cell = {ArchiveText(text), ToQDate(value)};
                    break;
                default:
                    cell.Text = ArchiveText(text);
                }
            }
            FGrid->AddRow(std::move(cells));
            StepProgress();
        }
    }
    FRowsFilled = true;
}

QString TTableTab::FooterText(int column, double sum) const
{
    // Columns outside the built formats get an empty footer.
    if (column < 0 || column >= static_cast<int>(FFormats.size()))
        return {};
    const std::string text = FormatFloat(FFormats[static_cast<std::size_t>(column)], sum);
    // A mask of optional digits only writes nothing for 0; a sum still reads 0.
    return text.empty() ? QStringLiteral("0") : QString::fromStdString(text);
}

void TTableTab::DoOnGridCellFormating(int row, int column, bool selected, QColor &text) const
{
    // Selected cells keep the selection colours.
    if (selected || column < 0 || column >= static_cast<int>(FKinds.size()))
        return;
    const std::uint8_t kind = FKinds[static_cast<std::size_t>(column)];
    const QVariant value = FGrid->CellValue(row, column);
    // A value is negative when it is a number below zero or a date whose FromQDate value is below
    // zero; empty cells are never negative.
    const bool negative = (kind == ckNumber && value.isValid() && value.toDouble() < 0)
        || (kind == ckDate && value.isValid() && FromQDate(value.toDate()) < 0);
    const QPalette &palette = FGrid->Table()->palette();
    if (!IsDarkPalette(palette)) {
        if (negative)
            text = Qt::red;
        return;
    }
    // On a dark base pure red is too dark to read; a light red is, and the tinted rows get a text colour
    // that reads on the tint.
    if (negative || IsTintedRow(row)) {
        // The text colour is chosen against the background the row actually has, tint or base, so
        // the dark-palette case matches DoOnGridCellColoring.
        const QColor background = IsTintedRow(row) ? EvenRowTint(palette) : palette.color(QPalette::Base);
        text = ReadableTextOn(background, negative ? QColor(255, 120, 120) : palette.color(QPalette::Text));
    }
}

void TTableTab::DoOnGridCellColoring(int row, bool selected, QColor &background) const
{
    // Selected rows keep the selection background instead of the tint.
    if (IsTintedRow(row) && !selected)
        background = EvenRowTint(FGrid->Table()->palette());
}

void TTableTab::UpdateActions()
{
    acVisibleSum->setChecked(FGrid->FooterVisible());
    // The filter counts as on while the document has any exclusion strings.
    acFilter->setChecked(FDocument && FDocument->ExclusionStrings.Count() > 0);
}

void TTableTab::RefillRows()
{
    {
        const TProgressBinding binding(*FDocument);
        FDocument->Reanalyse();
    }
    FGrid->Clear();
    FRowsFilled = false;
    FillRows();
}

void TTableTab::acRefreshExecute()
{
    // Refresh rebuilds the columns and rows from the document as it stands, so row edits and
    // column widths set by hand are lost.
    FColumnsBuilt = false;
    FRowsFilled = false;
    BuildColumns();
    FillRows();
}

void TTableTab::acVisibleSumExecute()
{
    if (FGrid->FooterVisible()) {
        FGrid->SetFooterVisible(false);
        return;
    }
    // The footer is recalculated each time it appears so it matches the rows shown now.
    FGrid->SetFooterVisible(true);
    FGrid->RecalculateFooter();
}

void TTableTab::acFilterExecute()
{
    if (!FDocument)
        return;
    // Toggles between no exclusions and the filter lines. With no filter lines, turning the filter
    // on still leaves zero strings, and the action stays unchecked.
    if (FDocument->ExclusionStrings.Count() == 0)
        CopyFilterLinesToDocument(FFilterLines);
    else
        FDocument->ExclusionStrings.Clear();
    RefillRows();
}

void TTableTab::acEditFilterExecute()
{
    TFiltersForm form(window());
    QStringList shown;
    // The lines are kept as UTF-8, so they are shown without a code-page conversion; cancelling
    // the dialog changes nothing.
    for (const std::string &line : FFilterLines)
        shown << QString::fromStdString(line);
    form.SetLines(shown);
    if (FDesktop.ExecFilters(form) != QDialog::Accepted)
        return;
    TStringList lines;
    for (const QString &line : form.Lines())
        lines.Add(line.toStdString());
    // Written first: a file that cannot be written leaves the lines and the table as they were.
    SaveFilterLines(lines);
    FFilterLines = lines;
    // New lines reach the table at once only while the filter is on; otherwise they take effect
    // when it is next turned on.
    if (FDocument && FDocument->ExclusionStrings.Count() > 0) {
        CopyFilterLinesToDocument(FFilterLines);
        RefillRows();
    }
}

QString TTableTab::ExportFileName() const
{
    // A document whose proposed name is "Rapport" exports to Rapport.xlsx in the export folder;
    // with no document the name is Lumora.xlsx.
    const QString name = FDocument ? ArchiveText(ProposedFileName(*FDocument)) : QStringLiteral("Lumora");
    return QDir(FDesktop.ExportFolder).filePath(name + QStringLiteral(".xlsx"));
}

void TTableTab::ExportTo(const std::string &fileName)
{
    // This is the width of one digit without the cell margin, never below 1 so the division below
    // cannot be by zero.
    const int digit = std::max(1, CharsToPixels(1) - 4);
    std::vector<TXlsxColumn> columns;
    for (int c = 0; c < FGrid->ColumnCount(); ++c) {
        const auto kind = static_cast<TColumnKind>(FKinds[static_cast<std::size_t>(c)]);
        // The grid's current width, in the digits it was made from.
        const double chars = static_cast<double>(std::max(0, FGrid->ColumnWidth(c) - 4)) / digit;
        columns.push_back(
            {FGrid->Column(c).Header.toStdString(), kind, FFormats[static_cast<std::size_t>(c)], chars});
    }
    WriteXlsx(
        fileName, columns, FGrid->RowCount(),
        [this](int row, std::vector<TXlsxCell> &cells) {
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const int column = static_cast<int>(c);
                TXlsxCell &cell = cells[c];
                const QVariant value = FGrid->CellValue(row, column);
                // Number and date cells are written from their stored values and stay empty when
                // the grid cell has none; every other kind is written as the text shown.
                switch (FKinds[c]) {
                case ckNumber:
                    if (value.isValid())
                        cell = {TXlsxCellKind::xcNumber, {}, value.toDouble()};
                    break;
                case ckDate:
                    if (value.isValid())
                        cell = {TXlsxCellKind::xcDate, {}, FromQDate(value.toDate())};
                    break;
                default:
                    cell = {TXlsxCellKind::xcText, FGrid->CellText(row, column).toStdString(), 0};
                }
            }
        },
        [] { StepProgress(); });
}

void TTableTab::acExcelExportExecute()
{
    // An empty grid exports nothing and shows no message.
    if (FGrid->RowCount() == 0)
        return;
    const QString fileName = ExportFileName();
    {
        // The scope closes the progress dialog before the file is handed to the desktop.
        const TProgressGuard progress(
            window(), QStringLiteral(" Exporterar till Excel ..."), 0, FGrid->RowCount());
        ExportTo(QFile::encodeName(fileName).toStdString());
    }
    // When no application opens the file, the user is told where it was written, with native
    // separators.
    if (!FDesktop.OpenFile(fileName))
        FDesktop.Inform(QStringLiteral("Inget program öppnar kalkylbladet. Det ligger i:\n")
            + QDir::toNativeSeparators(fileName));
}

void TTableTab::acDeleteRowExecute()
{
    // Only the grid row is removed, not the document's line; the footer is recalculated because
    // the sums included that row, and focus returns to the table so the row keys keep working.
    const int row = FGrid->CurrentRow();
    if (row < 0 || row >= FGrid->RowCount())
        return;
    FGrid->RemoveRow(row);
    FGrid->RecalculateFooter();
    FGrid->Table()->viewport()->update();
    FGrid->Table()->setFocus();
}

void TTableTab::acInsertRowExecute()
{
    const int row = FGrid->CurrentRow();
    // The new row is placed at the current row's position, and nothing happens when there is no
    // current row.
    if (row < 0 || row >= FGrid->RowCount())
        return;
    FGrid->InsertRow(row);
    FGrid->Table()->viewport()->update();
    FGrid->Table()->setFocus();
}

} // namespace lumora
