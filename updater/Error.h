// The error window: the files that could not be installed, and whom to call.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TErrorForm : public QDialog
{
    Q_OBJECT

public:
    explicit TErrorForm(QWidget *owner);

    // Adds one line to ErrorMemo.
    void AddLine(const QString &line);
    bool HasLines() const;

    QLabel *Label1;
    QLabel *Label2;
    QPlainTextEdit *ErrorMemo;
    QPushButton *Button1;

private:
    void Button1Click();
};
