// TAboutDialog: "Om Lumora", the program's version over its pictures.
#pragma once

#include "platform/qt/FormBase.h"

#include <QString>

class QPushButton;

namespace lumora {

// The program's version as the build gives it ("0.1.0").
QString LumoraVersion();

// Created once at start and kept for the whole run; acAbout shows it modally.
class TAboutDialog : public TDialogForm
{
    Q_OBJECT

public:
    explicit TAboutDialog(QWidget *parent = nullptr);
    ~TAboutDialog() override;

    TLabel &VersionLabel() const { return *lblVersion; }

protected:
    // With a main window: the version goes into the label and the dialog centres over that window.
    void DoOnFormShow() override;

private:
    TLabel *lblVersion = nullptr;
    QPushButton *btOk = nullptr;
};

} // namespace lumora
