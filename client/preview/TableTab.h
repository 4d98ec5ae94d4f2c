// TTableTab: the preview window's "Tabellformat" tab. The document's report pages as a grid of typed
// columns with sums, filter lines that leave report lines out, hand edits of the rows and the export
// to a spreadsheet file. Edits change only what is shown and exported, never the document.
#pragma once

#include "platform/core/StringList.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QToolBar;

namespace lumora {

class TFiltersForm;
class TGridView;
class TPrintFile;

// What the tab asks of the desktop; the program uses the desktop's own, tests answer in their place.
struct TTableTabDesktop
{
    // Shows the filters dialog modally; QDialog::Accepted or Rejected.
    std::function<int(TFiltersForm &form)> ExecFilters;
    // Opens a file with the application the desktop has for it; false when none would.
    std::function<bool(const QString &fileName)> OpenFile;
    // Tells the user something.
    std::function<void(const QString &message)> Inform;
    // The folder exports go to: the user's download folder, else the temporary one.
    QString ExportFolder;
    // The filter file beside the program, read when the user has none of their own.
    std::string ProgramFilterFile;
};

// The desktop's own answers.
TTableTabDesktop DesktopForTable();

class TTableTab : public QWidget
{
    Q_OBJECT

public:
    explicit TTableTab(QWidget *parent = nullptr, TTableTabDesktop desktop = DesktopForTable());
    ~TTableTab() override;

    // Replaces what the tab asks of the desktop.
    void SetDesktop(TTableTabDesktop desktop) { FDesktop = std::move(desktop); }

    // The document to show (not owned; null for none). The table is built anew at the next showing.
    void SetDocument(TPrintFile *document);

    // Reads the filter lines: the user's filter file, else the program's; none without either. A file
    // that cannot be read is reported and leaves no lines.
    void LoadFilterLines();
    // UTF-8, one filter text each.
    const TStringList &FilterLines() const { return FFilterLines; }
    // $XDG_CONFIG_HOME/BRASTA/Lumora.gft (else under $HOME/.config): where edited lines are kept.
    static std::string UserFilterFile();

    // The tab comes into view: the first time, the filter lines become the document's exclusion
    // strings and the table is built.
    void ShowTableTab();
    void BuildColumns();
    void FillRows();
    // The width in pixels of n digits of the grid's font, with the margin a cell needs.
    int CharsToPixels(int n) const;
    bool ColumnsBuilt() const { return FColumnsBuilt; }
    bool RowsFilled() const { return FRowsFilled; }

    // Puts the tab's actions on the window's table bar, between the window's own.
    void FillToolBar(QToolBar &bar, QAction *close, const std::vector<QAction *> &search);
    // Checked states of the sums and filter actions.
    void UpdateActions();
    // Writes the grid to `fileName` as the export does (the export picks the name and opens the file).
    void ExportTo(const std::string &fileName);
    // Where the export writes: the export folder and the document's proposed name with ".xlsx".
    QString ExportFileName() const;

    TGridView *Grid() const { return FGrid; }

    QAction *acRefresh = nullptr;
    QAction *acVisibleSum = nullptr;
    QAction *acFilter = nullptr;
    QAction *acEditFilter = nullptr;
    QAction *acExcelExport = nullptr;
    QAction *acDeleteRow = nullptr;
    QAction *acInsertRow = nullptr;

private:
    void CreateActions();
    // Runs an action's work; an error reaches the error display once everything is restored.
    template<class TWork> void RunAction(TWork work);
    QString ArchiveText(const std::string &bytes) const;
    void CopyFilterLinesToDocument(const TStringList &lines);
    void RefillRows();
    void SaveFilterLines(const TStringList &lines);
    void DoOnGridCellFormating(int row, int column, bool selected, QColor &text) const;
    void DoOnGridCellColoring(int row, bool selected, QColor &background) const;
    QString FooterText(int column, double sum) const;

    void acRefreshExecute();
    void acVisibleSumExecute();
    void acFilterExecute();
    void acEditFilterExecute();
    void acExcelExportExecute();
    void acDeleteRowExecute();
    void acInsertRowExecute();

    TTableTabDesktop FDesktop;
    TPrintFile *FDocument = nullptr;
    TStringList FFilterLines;
    bool FColumnsBuilt = false;
    bool FRowsFilled = false;
    // The column kind and display format of each grid column, as the columns were built.
    std::vector<std::uint8_t> FKinds;
    std::vector<std::string> FFormats;
    TGridView *FGrid = nullptr;
};

} // namespace lumora
