// Job profiles and their printer profiles in the property saver's store.
#include "client/settings/JobProfile.h"

#include "platform/core/StrUtils.h"
#include "platform/core/StringList.h"

namespace lumora {

namespace {

std::string S(const QString &text)
{
    return text.toStdString();
}

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Blanks and control characters off both ends, as names typed or read from the archive carry them.
QString TrimBlanks(const QString &text)
{
    return Q(Trim(S(text)));
}

} // namespace

// TJobPrinterProfile

TJobPrinterProfile::TJobPrinterProfile(TJobProfile &jobProfile)
    : FJobProfile(jobProfile)
{ }

QString TJobPrinterProfile::SubkeyName(const QString &printer)
{
    return Q(StringReplace(Trim(S(printer)), "\\", "@", true));
}

QString TJobPrinterProfile::PrinterKey(const QString &printer) const
{
    return FJobProfile.ProfileName() + '\\' + SubkeyName(printer);
}

void TJobPrinterProfile::LoadPrinter(const QString &printer)
{
    ResetProfile();
    TcsPropertySaver *saver = FJobProfile.Saver();
    if (saver == nullptr || TrimBlanks(printer).isEmpty())
        return;
    const std::string key = S(PrinterKey(printer));
    if (saver->ObjectStored(*this, key)) {
        saver->LoadObject(*this, key);
        FDeviceName = printer;
    }
}

void TJobPrinterProfile::SavePrinter()
{
    TcsPropertySaver *saver = FJobProfile.Saver();
    if (saver != nullptr && !FDeviceName.isEmpty())
        saver->StoreObject(*this, S(PrinterKey(FDeviceName)));
}

void TJobPrinterProfile::DeletePrinter()
{
    TcsPropertySaver *saver = FJobProfile.Saver();
    if (saver != nullptr && !FDeviceName.isEmpty())
        saver->DeleteObject(*this, S(PrinterKey(FDeviceName)), false, false);
}

bool TJobPrinterProfile::IsEmpty() const
{
    return FDeviceName.isEmpty() && FUseOCRFont && FLeftOffset == 0 && FTopOffset == 0 && FPaperSource == 0;
}

void TJobPrinterProfile::ResetProfile()
{
    FUseOCRFont = true;
    FLeftOffset = 0;
    FTopOffset = 0;
    FPaperSource = 0;
    FOriantation = 0;
    FDeviceName.clear();
}

// TJobProfile

TJobProfile::TJobProfile(QObject *parent)
    : QObject(parent)
    , FPrinterProfile(std::make_unique<TJobPrinterProfile>(*this))
{ }

TJobProfile::~TJobProfile() = default;

void TJobProfile::OpenProfile(const QString &job, const QString &document, const QString &form)
{
    if (FSaver != nullptr)
        LoadProfile(TrimBlanks(job) + '-' + TrimBlanks(document) + '-' + TrimBlanks(form));
}

void TJobProfile::LoadProfile(const QString &name)
{
    ResetProfile();
    if (FSaver == nullptr)
        return;
    FProfileName = name;
    FSaver->LoadObject(*this, S(name));
    FPrinterProfile->LoadPrinter(FDefaultPrinterName);
    FDefaultPrinterName = FPrinterProfile->DeviceName();
    if (FDefaultPrinterName.isEmpty()) {
        TStringList printers;
        FSaver->GetObjectKeyNames(*this, S(name), false, printers);
        if (printers.Count() > 0) {
            FPrinterProfile->LoadPrinter(Q(printers[0]));
            FDefaultPrinterName = FPrinterProfile->DeviceName();
        }
    }
}

void TJobProfile::SaveProfile()
{
    if (FSaver == nullptr)
        return;
    FSaver->StoreObject(*this, S(FProfileName));
    FPrinterProfile->SavePrinter();
}

void TJobProfile::DeleteProfile()
{
    if (FSaver == nullptr)
        return;
    if (FDefaultPrinterName == FPrinterProfile->DeviceName())
        FDefaultPrinterName.clear();
    FPrinterProfile->DeletePrinter();
    FPrinterProfile->ResetProfile();
    if (IsEmpty())
        FSaver->DeleteObject(*this, S(FProfileName), false, true);
}

QString TJobProfile::SelectPrinter(const QString &printer)
{
    const QString name = TrimBlanks(printer);
    FPrinterProfile->LoadPrinter(name);
    return name;
}

bool TJobProfile::IsEmpty() const
{
    return !FDeleteAutoPrint && !FAutoPrint && !FAutoSave && FPrintFormName.isEmpty()
        && FDefaultPrinterName.isEmpty() && FPrinterProfile->IsEmpty();
}

void TJobProfile::ResetProfile()
{
    FDefaultPrinterName.clear();
    FPrintFormName.clear();
    FAutoPrint = false;
    FDeleteAutoPrint = false;
    FAutoSave = false;
    FStorageFormat = sfSpool;
    FPrinterProfile->ResetProfile();
}

} // namespace lumora
