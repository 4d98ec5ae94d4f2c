// The printer object over a print system, and its scope guards.
#include "platform/print/Printer.h"

#include "platform/core/StrUtils.h"
#include "platform/print/CupsPrintSystem.h"

#include <algorithm>

namespace lumora {

// The tray keyword goes out only when one was chosen, so an empty InputSlot lets the queue use its
// default tray, while copies and collate are always sent; for example, Copies 2, Collate true and
// no slot give just copies=2 and collate=true.
std::vector<std::pair<std::string, std::string>> TJobOptions::SystemOptions() const
{
    std::vector<std::pair<std::string, std::string>> options;
    if (!InputSlot.empty())
        options.emplace_back("InputSlot", InputSlot);
    options.emplace_back("copies", IntToStr(Copies));
    options.emplace_back("collate", Collate ? "true" : "false");
    return options;
}

TPrinter::TPrinter(std::unique_ptr<TPrintSystem> system)
    : FSystem(std::move(system))
{ }

void TPrinter::Refresh()
{
    // The current name is read before the list is replaced, and only once loaded: before that,
    // PrinterName would call EnsureLoaded, which calls Refresh again.
    const std::string current = FLoaded ? PrinterName() : std::string();
    FQueues = FSystem->Queues();
    // FLoaded must be set before IndexOf, whose call to Printers would otherwise load the list a
    // second time.
    FLoaded = true;
    const int kept = current.empty() ? -1 : IndexOf(current);
    // A printer found again by name keeps its device mode; any other choice clears it, so Device
    // reads the new queue's capabilities.
    if (kept >= 0) {
        FIndex = kept;
    } else {
        // This is -1 when the queue list names no default or the default is not in the list.
        FIndex = DefaultPrinterIndex();
        FDevice.reset();
    }
}

void TPrinter::EnsureLoaded()
{
    if (!FLoaded)
        Refresh();
}

const std::vector<std::string> &TPrinter::Printers()
{
    EnsureLoaded();
    return FQueues.Names;
}

int TPrinter::IndexOf(std::string_view name)
{
    const std::vector<std::string> &names = Printers();
    const auto found = std::find(names.begin(), names.end(), name);
    // Linear search over the names; the first equal name wins and -1 means absent.
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

int TPrinter::PrinterIndex()
{
    EnsureLoaded();
    return FIndex;
}

void TPrinter::SetPrinterIndex(int index)
{
    EnsureLoaded();
    // The default may itself be -1, which leaves no printer current without raising.
    if (index == -1)
        index = DefaultPrinterIndex();
    else if (index < -1 || index >= static_cast<int>(FQueues.Names.size()))
        throw EPrinter("Printer index out of range");
    // Selecting the index that is already current keeps the device mode and the settings written
    // to it.
    if (index != FIndex) {
        FIndex = index;
        FDevice.reset();
    }
}

std::string TPrinter::PrinterName()
{
    EnsureLoaded();
    return FIndex < 0 ? std::string() : FQueues.Names[static_cast<std::size_t>(FIndex)];
}

int TPrinter::DefaultPrinterIndex()
{
    EnsureLoaded();
    return FQueues.Default.empty() ? -1 : IndexOf(FQueues.Default);
}

std::string TPrinter::DefaultPrinterName()
{
    const int index = DefaultPrinterIndex();
    return index < 0 ? std::string() : FQueues.Names[static_cast<std::size_t>(index)];
}

TPrinter::TDeviceMode &TPrinter::Device()
{
    EnsureLoaded();
    if (FIndex < 0)
        throw EPrinter("Printer selected is not valid");
    // The device mode is built on first use. Orientation and paper source start from the queue's
    // defaults, and copies and collate start from the struct's defaults (1 and false).
    if (!FDevice) {
        TDeviceMode device;
        device.Caps = FSystem->Caps(FQueues.Names[static_cast<std::size_t>(FIndex)]);
        device.Orientation = device.Caps.Orientation;
        device.PaperSource = device.Caps.DefaultBin;
        FDevice = std::move(device);
    }
    return *FDevice;
}

TResolution TPrinter::Resolution()
{
    return Device().Caps.Resolution;
}

std::vector<TPaperBin> TPrinter::Bins()
{
    return Device().Caps.Bins;
}

std::uint16_t TPrinter::DefaultBin()
{
    return Device().Caps.DefaultBin;
}

TPaper TPrinter::Paper()
{
    return Device().Caps.Paper;
}

TPrinterOrientation TPrinter::Orientation()
{
    return Device().Orientation;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation)
{
    Device().Orientation = orientation;
}

std::uint16_t TPrinter::PaperSource()
{
    return Device().PaperSource;
}

void TPrinter::SetPaperSource(std::uint16_t bin)
{
    Device().PaperSource = bin;
}

int TPrinter::Copies()
{
    return Device().Copies;
}

void TPrinter::SetCopies(int copies)
{
    // Counts below one become 1, so both 0 and -3 store 1.
    Device().Copies = std::max(copies, 1);
}

bool TPrinter::Collate()
{
    return Device().Collate;
}

void TPrinter::SetCollate(bool collate)
{
    Device().Collate = collate;
}

TJobOptions TPrinter::JobOptions()
{
    const TDeviceMode &device = Device();
    TJobOptions options;
    options.Printer = PrinterName();
    // A number that names none of the queue's trays (0 included) leaves the choice to the queue.
    for (const TPaperBin &bin : device.Caps.Bins)
        if (device.PaperSource != 0 && bin.Number == device.PaperSource)
            options.InputSlot = bin.Keyword;
    options.Copies = device.Copies;
    options.Collate = device.Collate;
    return options;
}

TPrinter &Printer()
{
    // A function-local static, built on the first call and kept until the process ends.
    static TPrinter printer(std::make_unique<TCupsPrintSystem>());
    return printer;
}

TCurrentPrinterGuard::TCurrentPrinterGuard(TPrinter &printer)
    : FPrinter(printer)
    , FSaved(printer.PrinterIndex())
{ }

// Delegating first saves the current index before the switch, so the destructor returns to the
// printer that was current before the guard.
TCurrentPrinterGuard::TCurrentPrinterGuard(TPrinter &printer, int index)
    : TCurrentPrinterGuard(printer)
{
    FPrinter.SetPrinterIndex(index);
}

TCurrentPrinterGuard::~TCurrentPrinterGuard()
{
    // A destructor must not throw; a saved index that a Refresh in the scope made invalid leaves the
    // current printer as it is.
    try {
        FPrinter.SetPrinterIndex(FSaved);
    } catch (...) { }
}

TPaperSourceGuard::TPaperSourceGuard(TPrinter &printer, std::uint16_t bin)
    : FPrinter(printer)
    , FSaved(printer.PaperSource())
{
    FPrinter.SetPaperSource(bin);
}

TPaperSourceGuard::~TPaperSourceGuard()
{
    try {
        // This writes into the device mode of whichever printer is current when the scope ends.
        FPrinter.SetPaperSource(FSaved);
    } catch (...) { }
}

} // namespace lumora
