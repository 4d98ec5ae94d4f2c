// TJobProfile and TJobPrinterProfile: the settings of one kind of print job, per printer.
#pragma once

#include "client/model/StorageFormat.h"
#include "common/persistence/csPropertySaver.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace lumora {

class TJobProfile;

// The settings of one printer for one job profile, stored below the profile's key in the subkey
// SubkeyName(printer). The published property names (the misspelt "Oriantation" included) are part of
// the stored format.
class TJobPrinterProfile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool UseOCRFont READ UseOCRFont WRITE SetUseOCRFont)
    Q_PROPERTY(double LeftOffset READ LeftOffset WRITE SetLeftOffset)
    Q_PROPERTY(double TopOffset READ TopOffset WRITE SetTopOffset)
    Q_PROPERTY(ushort PaperSource READ PaperSource WRITE SetPaperSource)
    Q_PROPERTY(int Oriantation READ Oriantation WRITE SetOriantation)

public:
    explicit TJobPrinterProfile(TJobProfile &jobProfile);

    // Whether the last line of each page is printed in the OCR font.
    bool UseOCRFont() const { return FUseOCRFont; }
    void SetUseOCRFont(bool value) { FUseOCRFont = value; }
    // Page offsets in millimetres.
    double LeftOffset() const { return FLeftOffset; }
    void SetLeftOffset(double value) { FLeftOffset = value; }
    double TopOffset() const { return FTopOffset; }
    void SetTopOffset(double value) { FTopOffset = value; }
    // The driver's paper bin number; 0 when none was chosen.
    ushort PaperSource() const { return FPaperSource; }
    void SetPaperSource(ushort value) { FPaperSource = value; }
    // 0 automatic, 1 portrait, 2 landscape.
    int Oriantation() const { return FOriantation; }
    void SetOriantation(int value) { FOriantation = value; }

    // The printer this profile belongs to; empty when no stored values were loaded.
    QString DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString &value) { FDeviceName = value; }
    TJobProfile &JobProfile() const { return FJobProfile; }

    // The stored values of `printer` for the job profile, or the defaults with an empty DeviceName when
    // there are none (or no saver).
    void LoadPrinter(const QString &printer);
    // Stores the values under the subkey of DeviceName; nothing without a device or a saver.
    void SavePrinter();
    // Deletes the subkey of DeviceName with everything below it.
    void DeletePrinter();
    // The defaults: no device, the OCR font on, no offsets, no bin. The orientation is not looked at.
    [[nodiscard]] bool IsEmpty() const;
    void ResetProfile();

    // The printer name trimmed, each backslash an at sign: "\\srv\lp1" has the subkey "@@srv@lp1".
    static QString SubkeyName(const QString &printer);

private:
    // The store key of `printer` below the job profile's key.
    QString PrinterKey(const QString &printer) const;

    TJobProfile &FJobProfile;
    bool FUseOCRFont = true;
    double FLeftOffset = 0;
    double FTopOffset = 0;
    ushort FPaperSource = 0;
    int FOriantation = 0;
    QString FDeviceName;
};

// The settings of one kind of print job, found by the profile name "<job>-<document>-<form>" under
// the key of the property saver it is given. Every storage operation does nothing while no saver is
// set. Nothing is cached: each OpenProfile reads the store afresh. Used on the user-interface thread.
class TJobProfile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString DefaultPrinterName READ DefaultPrinterName WRITE SetDefaultPrinterName)
    Q_PROPERTY(QString PrintFormName READ PrintFormName WRITE SetPrintFormName)
    Q_PROPERTY(bool AutoPrint READ AutoPrint WRITE SetAutoPrint)
    Q_PROPERTY(bool DeleteAutoPrint READ DeleteAutoPrint WRITE SetDeleteAutoPrint)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE SetAutoSave)
    Q_PROPERTY(bool DeleteAutoSave READ DeleteAutoSave WRITE SetDeleteAutoSave)
    // Stored as its ordinal.
    Q_PROPERTY(int StorageFormat READ StorageFormatOrdinal WRITE SetStorageFormatOrdinal)
    Q_PROPERTY(QString StoragePath READ StoragePath WRITE SetStoragePath)

public:
    explicit TJobProfile(QObject *parent = nullptr);
    ~TJobProfile() override;

    QString DefaultPrinterName() const { return FDefaultPrinterName; }
    void SetDefaultPrinterName(const QString &value) { FDefaultPrinterName = value; }
    QString PrintFormName() const { return FPrintFormName; }
    void SetPrintFormName(const QString &value) { FPrintFormName = value; }
    bool AutoPrint() const { return FAutoPrint; }
    void SetAutoPrint(bool value) { FAutoPrint = value; }
    bool DeleteAutoPrint() const { return FDeleteAutoPrint; }
    void SetDeleteAutoPrint(bool value) { FDeleteAutoPrint = value; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool value) { FAutoSave = value; }
    bool DeleteAutoSave() const { return FDeleteAutoSave; }
    void SetDeleteAutoSave(bool value) { FDeleteAutoSave = value; }
    TStorageFormat StorageFormat() const { return FStorageFormat; }
    void SetStorageFormat(TStorageFormat value) { FStorageFormat = value; }
    QString StoragePath() const { return FStoragePath; }
    void SetStoragePath(const QString &value) { FStoragePath = value; }

    QString ProfileName() const { return FProfileName; }
    // Not owned; may be null.
    TcsPropertySaver *Saver() const { return FSaver; }
    void SetSaver(TcsPropertySaver *saver) { FSaver = saver; }
    TJobPrinterProfile &PrinterProfile() { return *FPrinterProfile; }
    const TJobPrinterProfile &PrinterProfile() const { return *FPrinterProfile; }

    // LoadProfile of "<job>-<document>-<form>", each part trimmed; nothing without a saver. The store
    // holds UTF-8, so texts from the archive come converted from its code page.
    void OpenProfile(const QString &job, const QString &document, const QString &form);
    // Resets, then reads the profile and its default printer's values. A default printer without
    // stored values is dropped; a profile without a default printer takes the first printer subkey.
    void LoadProfile(const QString &name);
    // Writes the profile's values and those of its printer profile.
    void SaveProfile();
    // Deletes the printer profile's subkey, and the profile's key when nothing is left in it. The
    // values changed in memory here are not written back.
    void DeleteProfile();
    // Loads the printer profile of the trimmed name and returns that name.
    QString SelectPrinter(const QString &printer);
    // True when printing goes the plain way. DeleteAutoSave, StorageFormat and StoragePath are not
    // looked at.
    [[nodiscard]] bool IsEmpty() const;
    // The defaults; DeleteAutoSave and StoragePath keep their values.
    void ResetProfile();

private:
    int StorageFormatOrdinal() const { return FStorageFormat; }
    void SetStorageFormatOrdinal(int value) { FStorageFormat = static_cast<TStorageFormat>(value); }

    QString FDefaultPrinterName;
    QString FPrintFormName;
    bool FAutoPrint = false;
    bool FDeleteAutoPrint = false;
    bool FAutoSave = false;
    bool FDeleteAutoSave = false;
    TStorageFormat FStorageFormat = sfSpool;
    QString FStoragePath;
    QString FProfileName;
    QPointer<TcsPropertySaver> FSaver;
    std::unique_ptr<TJobPrinterProfile> FPrinterProfile;
};

} // namespace lumora
