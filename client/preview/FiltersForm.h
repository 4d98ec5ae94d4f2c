// TFiltersForm: the filter lines of the table view in a memo, one text per line.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace lumora {

// The dialog's client area as designed.
inline constexpr int FiltersFormWidth = 408;
inline constexpr int FiltersFormHeight = 246;

class TFiltersForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFiltersForm(QWidget *owner);

    void SetLines(const QStringList &lines);
    // The memo's lines as typed; a last line break adds no empty line.
    QStringList Lines() const;

    QPlainTextEdit *Memo() const { return FMemo; }
    QPushButton *OkButton() const { return FOk; }
    QPushButton *CancelButton() const { return FCancel; }

private:
    QPlainTextEdit *FMemo = nullptr;
    QPushButton *FOk = nullptr;
    QPushButton *FCancel = nullptr;
};

} // namespace lumora
