// The questions the preview window asks through dialogs: which pages to print where, and which file to
// save to. The program asks with Qt's dialogs; tests answer in their place.
#pragma once

#include "client/model/StorageFormat.h"

#include <QString>

class QWidget;

namespace lumora {

class TPrinter;

// What the print dialog starts with and, once confirmed, what the user chose.
struct TPrintChoice
{
    int MinPage = 1;
    int MaxPage = 1;
    int FromPage = 1;
    int ToPage = 1;
    int Copies = 1;
    bool Collate = true;
    bool Portrait = true;

    // Every page of the document, one collated copy, in the document's orientation.
    static TPrintChoice WholeDocument(int pageCount, bool portrait)
    {
        return {1, pageCount, 1, pageCount, 1, true, portrait};
    }
};

// What the save dialog starts with and, once confirmed, what the user chose.
struct TSaveChoice
{
    QString FileName;
    TStorageFormat Format = sfPdf;
};

class IPreviewDialogs
{
public:
    virtual ~IPreviewDialogs() = default;
    // Opens on the printer object's current printer; on confirmation the chosen printer is current,
    // with the chosen copies, collation and orientation in its device mode, and `choice` holds the range.
    virtual bool ExecPrintDialog(QWidget *owner, TPrinter &printer, TPrintChoice &choice) = 0;
    // `choice` comes with the proposed name (no folder) and format; on confirmation it holds the file.
    virtual bool ExecSaveDialog(QWidget *owner, TSaveChoice &choice) = 0;
};

// Qt's print dialog on the printer object's printers and Qt's file dialog.
class TQtPreviewDialogs final : public IPreviewDialogs
{
public:
    bool ExecPrintDialog(QWidget *owner, TPrinter &printer, TPrintChoice &choice) override;
    bool ExecSaveDialog(QWidget *owner, TSaveChoice &choice) override;
};

} // namespace lumora
