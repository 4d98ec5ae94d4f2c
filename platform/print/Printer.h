// The printer object: the list of printers, the current printer and its device mode (the settings the
// next job uses), with scope guards that restore the current printer and its paper source.
#pragma once

#include "platform/print/PrintSystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// What a job submitted to the print system carries besides its pages.
struct TJobOptions
{
    std::string Printer;
    std::string InputSlot; // the tray keyword; empty for the queue's default tray
    int Copies = 1;
    bool Collate = false;

    // The options in the print system's own names, ready for submission.
    std::vector<std::pair<std::string, std::string>> SystemOptions() const;
};

class TPrinter
{
public:
    explicit TPrinter(std::unique_ptr<TPrintSystem> system);

    // Reads the list of printers and the default again; the current printer stays when it still exists,
    // else the default becomes current.
    void Refresh();

    const std::vector<std::string> &Printers();
    int IndexOf(std::string_view name);

    // -1 when no printer is current. Setting -1 selects the default printer; any other index outside the
    // list raises EPrinter. Selecting another printer starts a fresh device mode from its queue.
    int PrinterIndex();
    void SetPrinterIndex(int index);
    // The current printer's name; empty when there are no printers or none is current.
    std::string PrinterName();
    int DefaultPrinterIndex();
    std::string DefaultPrinterName();

    // The following concern the current printer and raise EPrinter "Printer selected is not valid" when
    // there is none.
    TResolution Resolution();
    std::vector<TPaperBin> Bins();
    std::uint16_t DefaultBin();
    // The sheet the queue prints on and the part of it it can mark.
    TPaper Paper();

    // The device mode. The paper source starts at the queue's default bin; any number may be written
    // (0 selects the queue's default tray) and reads back unchanged.
    TPrinterOrientation Orientation();
    void SetOrientation(TPrinterOrientation orientation);
    std::uint16_t PaperSource();
    void SetPaperSource(std::uint16_t bin);
    int Copies();
    void SetCopies(int copies);
    bool Collate();
    void SetCollate(bool collate);

    TJobOptions JobOptions();

private:
    struct TDeviceMode
    {
        TQueueCaps Caps;
        TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
        std::uint16_t PaperSource = 0;
        int Copies = 1;
        bool Collate = false;
    };

    void EnsureLoaded();
    TDeviceMode &Device();

    std::unique_ptr<TPrintSystem> FSystem;
    bool FLoaded = false;
    TQueueList FQueues;
    int FIndex = -1;
    std::optional<TDeviceMode> FDevice; // of the current printer, read when first needed
};

// The process's printer object on CUPS, created when first used.
TPrinter &Printer();

// Makes another printer current for the guard's lifetime, also when the scope is left by an error.
class TCurrentPrinterGuard
{
public:
    explicit TCurrentPrinterGuard(TPrinter &printer);
    TCurrentPrinterGuard(TPrinter &printer, int index);
    ~TCurrentPrinterGuard();
    TCurrentPrinterGuard(const TCurrentPrinterGuard &) = delete;
    TCurrentPrinterGuard &operator=(const TCurrentPrinterGuard &) = delete;

private:
    TPrinter &FPrinter;
    int FSaved;
};

// Sets the current printer's paper source for the guard's lifetime and writes the previous one back.
class TPaperSourceGuard
{
public:
    TPaperSourceGuard(TPrinter &printer, std::uint16_t bin);
    ~TPaperSourceGuard();
    TPaperSourceGuard(const TPaperSourceGuard &) = delete;
    TPaperSourceGuard &operator=(const TPaperSourceGuard &) = delete;

private:
    TPrinter &FPrinter;
    std::uint16_t FSaved;
};

} // namespace lumora
