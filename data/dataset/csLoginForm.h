// The login dialog of a database, and the hook that lets the dataset library ask through it.
#pragma once

#include "data/dataset/csLogin.h"

#include <QDialog>

class QLineEdit;

namespace lumora {

// Modal dialog "Login" with the four connection values; centred on the screen.
class TcsLoginForm : public QDialog
{
    Q_OBJECT

public:
    explicit TcsLoginForm(QWidget *parent = nullptr);

    // The values are bytes of the archive's code page; the boxes show them as Unicode.
    void SetValues(const TLoginValues &values);
    TLoginValues Values() const;

private:
    QLineEdit *edServer;
    QLineEdit *edDatabase;
    QLineEdit *edUser;
    QLineEdit *edPassword;
};

// Answers the library's login question with the dialog. Install it with SetLoginHook once the
// application exists.
class TcsLoginFormHook : public ILoginHook
{
public:
    bool AskLogin(TLoginValues &values) override;
};

} // namespace lumora
