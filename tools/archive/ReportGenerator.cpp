// Report shapes for synthetic archives: a ledger with rulers and sums, an invoice form with skip
// controls and an OCR line, and a customer list with six-digit dates.
#include "tools/archive/ReportGenerator.h"

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ArchiveWriter.h"

#include <deque>
#include <memory>
#include <vector>

namespace lumora {

namespace {

// SplitMix64: small, fast and specified bit for bit (the standard distributions are not), so a seed
// gives the same archive with every compiler and library.
class Random
{
public:
    // The seed is the state itself. Seed 0 still gives a usable sequence, since Next adds the
    // increment before mixing.
    explicit Random(std::uint64_t seed)
        : FState(seed)
    { }

    // Each call advances the state by a fixed increment and returns a scrambled copy, so the seed
    // alone fixes every later value.
    std::uint64_t Next()
    {
        std::uint64_t z = (FState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // lo .. hi, both included.
    std::int64_t Between(std::int64_t lo, std::int64_t hi)
    {
        // Between(3, 9) is 3 + Next() % 7.
        return lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // Gives 0 to n - 1; n must not be 0.
    int Below(std::size_t n) { return static_cast<int>(Next() % n); }
    // Chance(30) holds when a draw from 0 to 99 is below 30, that is, for about 30 in 100 draws.
    bool Chance(int percent) { return Below(100) < percent; }
    const std::string &Pick(const std::vector<std::string> &items)
    {
        // items must not be empty.
        return items[static_cast<std::size_t>(Below(items.size()))];
    }

private:
    std::uint64_t FState;
};

// Word lists in Windows-1252, converted once from the UTF-8 of this source file.
struct Vocabulary
{
    struct Account
    {
        std::string Number;
        std::string Name;
    };

    // Each word is converted from UTF-8 to the code page once, when the vocabulary is built.
    static std::vector<std::string> Convert(std::initializer_list<std::string_view> words)
    {
        std::vector<std::string> result;
        for (std::string_view word : words)
            result.push_back(Utf8ToCodePage(word));
        return result;
    }

    std::vector<std::string> Companies = Convert({"BRASTA AB", "NORRLANDS TRÄ AB", "ÖSTGÖTA EL & VVS AB",
        "MÄLARDALENS BYGG AB", "SKÅNSKA FÖRPACKNINGAR AB"});
    std::vector<std::string> Customers = Convert({"Café Ängen", "Ystads Fisk", "Öresunds Kök HB",
        "Östra Hamnens Varv", "Lindqvist & Söner", "Åkessons Järn & Bygg AB", "Bergström Måleri",
        "Nordic Print I/O AB", "Fältens Lantbruk", "Sjöbergs Bageri"});
    std::vector<std::string> Cities
        = Convert({"MALMÖ", "YSTAD", "LULEÅ", "GÖTEBORG", "VÄXJÖ", "UMEÅ", "SÖDERTÄLJE", "JÖNKÖPING"});
    std::vector<std::string> Streets
        = Convert({"Storgatan 12", "Kungsgatan 4", "Hamngatan 27", "Järnvägsgatan 3", "Skolvägen 19"});
    std::vector<std::string> EntryTexts = Convert({"Pärmar och papper", "Växel kassa", "Utbetalning lev",
        "Kreditnota 4711", "Återbetalning moms", "Hyra", "Lön", "Öresavrundning", "Inbetalning kund"});
    std::vector<std::string> Months = Convert({"JANUARI", "FEBRUARI", "MARS", "APRIL", "MAJ", "JUNI", "JULI",
        "AUGUSTI", "SEPTEMBER", "OKTOBER", "NOVEMBER", "DECEMBER"});
    // The empty entry leaves the column blank.
    std::vector<std::string> LastPurchase = Convert({"Ja", "Nej", ""});
    // One name is longer than its column on purpose: the report lets it run over the next columns.
    std::vector<Account> Accounts = {
        {"1910", Utf8ToCodePage("Kassa")},
        {"1930", Utf8ToCodePage("Företagskonto")},
        {"2440", Utf8ToCodePage("Leverantörsskulder")},
        {"3010", Utf8ToCodePage("Försäljning varor 25 % moms, Sverige och övriga Norden")},
        {"5010", Utf8ToCodePage("Lokalhyra")},
        {"6110", Utf8ToCodePage("Kontorsmateriel")},
        {"7010", Utf8ToCodePage("Löner tjänstemän")},
    };
    // Headings with non-ASCII letters, converted like the lists.
    std::string Benamning = Utf8ToCodePage("Benämning");
    std::string Omsattning = Utf8ToCodePage("Omsättning");
    std::string SenasteKop = Utf8ToCodePage("Senaste köp");
    std::string APris = Utf8ToCodePage("À-pris");
    std::string Resultat = Utf8ToCodePage("RESULTATRÄKNING");
    std::string Paminnelse = Utf8ToCodePage("PÅMINNELSE");
    std::string Leverantorer = Utf8ToCodePage("LEVERANTÖRSLISTA");
};

const Vocabulary &Words()
{
    // Built on first use; the language initialises a function-local static once, even with
    // concurrent first calls.
    static const Vocabulary words;
    return words;
}

// Columns are counted in bytes, which in Windows-1252 are characters.
std::string Left(std::string_view text, std::size_t width)
{
    // Cuts to width or pads with spaces on the right: Left("Konto", 7) gives "Konto  ".
    std::string result(text.substr(0, width));
    result.resize(width, ' ');
    return result;
}

std::string Right(std::string_view text, std::size_t width)
{
    // Longer text keeps its last width characters: Right("123456", 4) gives "3456".
    if (text.size() >= width)
        return std::string(text.substr(text.size() - width));
    return std::string(width - text.size(), ' ') + std::string(text);
}

std::string Zeros(std::int64_t value, std::size_t width)
{
    const std::string digits = IntToStr(value);
    // Pads with leading zeros but never cuts: Zeros(7, 2) gives "07" and Zeros(123, 2) gives
    // "123".
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

std::string IsoDate(int year, int month, int day)
{
    return Zeros(year, 4) + "-" + Zeros(month, 2) + "-" + Zeros(day, 2);
}

std::string ShortDate(int year, int month, int day)
{
    // Two-digit year: 2024-03-05 gives "240305".
    return Zeros(year % 100, 2) + Zeros(month, 2) + Zeros(day, 2);
}

// Twelve places for the digits and one for the sign, so that positive and negative amounts line up.
std::string AmountField(std::int64_t ore)
{
    const std::string amount = SwedishAmount(ore);
    // Negative amounts end in "-", so they fill all 13 places, while positive ones leave the 13th
    // blank. 1250 öre gives seven spaces, "12,50" and a space; -1250 gives seven spaces and
    // "12,50-".
    return ore < 0 ? Right(amount, 13) : Right(amount, 12) + " ";
}

struct PrintedLine
{
    // The first character of a printed line: '1' starts a page, '0' and '-' skip lines before
    // printing, '+' prints over the previous line, and ' ' prints on the next line.
    char Control;
    std::string Text;
};

struct DocumentDate
{
    int Year = 2024;
    int Month = 1;
    int Day = 1;
};

// One kind of report: writes its pages one at a time, so a document of any length is never held whole.
class ReportShape
{
public:
    virtual ~ReportShape() = default;
    // page counts from 1. The page's lines are appended to lines, which the caller has emptied.
    virtual void WritePage(int page, std::vector<PrintedLine> &lines) = 0;
};

// A ledger like a general ledger print: heading over-printed for bold, a "-" ruler with "I" separators,
// accounts that continue over page ends, sums under each account, the job text as each page's last row.
class LedgerReport final : public ReportShape
{
public:
    // Fills the catalog columns this shape decides: job text, spool name, form type, and a page of
    // 60 lines of 132 at 15 cpi and 8 lpi.
    LedgerReport(Random &random, const DocumentDate &date, DocumentInfo &info)
        : FRandom(random)
    {
        const Vocabulary &words = Words();
        // Reports the month before the print date, so a print on 2024-01-15 covers 2023-12.
        FPeriodYear = date.Month == 1 ? date.Year - 1 : date.Year;
        FPeriodMonth = date.Month == 1 ? 12 : date.Month - 1;
        const bool ledger = FRandom.Chance(70);
        FTitle = ledger ? "HUVUDBOK PER KONTO" : words.Resultat + " PER KONTO";
        FProgram = ledger ? "HB120R" : "RR140R";
        FJobText = (ledger ? std::string("HUVUDBOK") : words.Resultat) + " "
            + words.Months[static_cast<std::size_t>(FPeriodMonth - 1)];
        FCompany = FRandom.Pick(words.Companies);
        FDate = IsoDate(date.Year, date.Month, date.Day);
        // A random first account; later ones follow in list order and wrap round.
        FAccount = static_cast<std::size_t>(FRandom.Below(words.Accounts.size()));
        info.JobText = CodePageToUtf8(FJobText);
        info.SpoolName = "QPRINT";
        info.FormType = "STD";
        info.Lines = 60;
        info.Width = 132;
        info.Cpi = "15";
        info.Lpi = "8";
    }

    void WritePage(int page, std::vector<PrintedLine> &lines) override
    {
        const Vocabulary &words = Words();
        const std::string heading = Left("Konto", 7) + Left(words.Benamning, 31) + Left("Bokf.dat", 9)
            + Right("Ver.nr", 7) + " " + Left("Text", 36) + Right("Debet", 12) + "  " + Right("Kredit", 12)
            + "  " + Right("Saldo", 12);
        lines.push_back({'1',
            Left(FCompany, 45) + Left(FTitle, 56) + "Datum " + FDate + "  Sida " + Right(IntToStr(page), 4)});
        const int lastDay = DaysInMonth(FPeriodYear, FPeriodMonth);
        lines.push_back({' ',
            Left("Period " + IsoDate(FPeriodYear, FPeriodMonth, 1) + " - "
                    + IsoDate(FPeriodYear, FPeriodMonth, lastDay),
                119)
                + "Prog " + FProgram});
        // The heading is printed after a '0' skip, then again under '+' on the same line, which
        // gives the bold.
        lines.push_back({'0', heading});
        lines.push_back({'+', heading});
        lines.push_back({' ', Ruler()});
        // Lines 6 to 59 hold the body, line 60 the job text.
        for (int i = 0; i < 54; ++i)
            lines.push_back({' ', NextBodyLine()});
        // 5 heading lines, 54 body lines and this one make the 60 lines set in info.Lines.
        lines.push_back({' ', FJobText});
    }

private:
    static std::string Ruler()
    {
        std::string ruler;
        // 125 dashes and 7 separators fill exactly 132 columns, the report width.
        for (std::size_t width : {6, 30, 8, 7, 35, 13, 13, 13}) {
            if (!ruler.empty())
                ruler += 'I';
            ruler += std::string(width, '-');
        }
        return ruler;
    }

    std::string NextBodyLine()
    {
        // A whole account block is generated only when the queue runs dry, so an account cut by a
        // page end continues on the next page.
        if (FBody.empty())
            StartAccount();
        std::string line = std::move(FBody.front());
        FBody.pop_front();
        return line;
    }

    void StartAccount()
    {
        const Vocabulary &words = Words();
        const Vocabulary::Account &account = words.Accounts[FAccount++ % words.Accounts.size()];
        // 3 to 9 entries of 10 000 to 2 500 000 öre each, that is, 100,00 to 25.000,00.
        const int entries = static_cast<int>(FRandom.Between(3, 9));
        std::int64_t debit = 0;
        std::int64_t credit = 0;
        for (int i = 0; i < entries; ++i) {
            const std::int64_t amount = FRandom.Between(10'000, 2'500'000);
            const bool isDebit = FRandom.Chance(50);
            (isDebit ? debit : credit) += amount;
            const int day = static_cast<int>(FRandom.Between(1, DaysInMonth(FPeriodYear, FPeriodMonth)));
            const std::int64_t voucher = FRandom.Between(1000, 9999);
            const std::string &text = FRandom.Pick(words.EntryTexts);
            // The fields before the amounts take 7 + 31 + 9 + 7 + 1 + 36 = 91 columns. The rules
            // and the sum row below start at column 91 to match.
            std::string line = Left(account.Number, 7) + Left(Left(account.Name, 30), 31)
                + Left(ShortDate(FPeriodYear, FPeriodMonth, day), 9) + Right(IntToStr(voucher), 7) + " "
                + Left(text, 36) + (isDebit ? AmountField(amount) : Blank()) + " "
                + (isDebit ? Blank() : AmountField(amount)) + " " + AmountField(debit - credit);
            // A name too long for its column runs over the next ones on the account's first row.
            if (i == 0 && account.Name.size() > 30)
                line.replace(7, account.Name.size(), account.Name);
            FBody.push_back(std::move(line));
        }
        // Dashes under the debit, credit and balance columns.
        FBody.push_back(std::string(91, ' ') + std::string(13, '-') + " " + std::string(13, '-') + " "
            + std::string(13, '-'));
        FBody.push_back(Left("Summa konto " + account.Number, 91) + AmountField(debit) + " "
            + AmountField(credit) + " " + AmountField(debit - credit));
        // An empty row between accounts.
        FBody.push_back({});
    }

    static std::string Blank() { return std::string(13, ' '); }

    Random &FRandom;
    std::string FTitle;
    std::string FProgram;
    std::string FJobText;
    std::string FCompany;
    std::string FDate;
    int FPeriodYear = 0;
    int FPeriodMonth = 0;
    std::size_t FAccount = 0;
    std::deque<std::string> FBody;
};

// An invoice per page on a portrait form: skip controls "0" and "-" place the blocks, blank rows
// fill the page and the OCR payment line is the last row.
class InvoiceForm final : public ReportShape
{
public:
    // Portrait form: 66 lines of 80 columns at 10 cpi and 6 lpi.
    InvoiceForm(Random &random, const DocumentDate &date, DocumentInfo &info)
        : FRandom(random)
    {
        const bool reminder = FRandom.Chance(20);
        FTitle = reminder ? Words().Paminnelse : "FAKTURA";
        FDate = IsoDate(date.Year, date.Month, date.Day);
        // The date and one random digit: 2024-03-05 with digit 7 gives 202403057, and page n
        // prints that number plus n - 1.
        FFirstNumber = date.Year * 10000 + date.Month * 100 + date.Day;
        FFirstNumber = FFirstNumber * 10 + FRandom.Below(10);
        info.JobText = CodePageToUtf8(FTitle);
        info.SpoolName = "QPRINT";
        info.FormType = "FAKT01";
        info.Lines = 66;
        info.Width = 80;
        info.Cpi = "10";
        info.Lpi = "6";
    }

    void WritePage(int page, std::vector<PrintedLine> &lines) override
    {
        const Vocabulary &words = Words();
        const std::int64_t number = FFirstNumber + page - 1;
        lines.push_back({'1', std::string(50, ' ') + FTitle});
        lines.push_back({' ', {}});
        lines.push_back({' ', std::string(50, ' ') + "Fakturanr   " + IntToStr(number)});
        lines.push_back({' ', std::string(50, ' ') + "Datum       " + FDate});
        // One draw per statement: the order in which operands of "+" are evaluated is unspecified, and
        // the content must not depend on the compiler.
        lines.push_back({'0', "     " + FRandom.Pick(words.Customers)});
        lines.push_back({' ', "     " + FRandom.Pick(words.Streets)});
        const std::int64_t postcode = FRandom.Between(10000, 99999);
        const std::string &city = FRandom.Pick(words.Cities);
        lines.push_back(
            {' ', "     " + IntToStr(postcode / 100) + " " + Zeros(postcode % 100, 2) + "  " + city});
        lines.push_back({'-',
            "  " + Left("Art.nr", 10) + Left(words.Benamning, 30) + Right("Antal", 7) + Right(words.APris, 11)
                + Right("Belopp", 14)});
        int position = 11;
        std::int64_t total = 0;
        const int items = static_cast<int>(FRandom.Between(3, 8));
        for (int i = 0; i < items; ++i) {
            const std::int64_t quantity = FRandom.Between(1, 30);
            // 1 000 to 99 999 öre, that is, 10,00 to 999,99 a piece.
            const std::int64_t price = FRandom.Between(1'000, 99'999);
            const std::int64_t article = FRandom.Between(10000, 99999);
            const std::string &text = FRandom.Pick(words.EntryTexts);
            total += quantity * price;
            lines.push_back({' ',
                "  " + Left(IntToStr(article), 10) + Left(text, 30) + Right(IntToStr(quantity), 7)
                    + Right(SwedishAmount(price), 11) + Right(SwedishAmount(quantity * price), 14) + " "});
            ++position;
        }
        // The '0' places the total two lines below the last item.
        lines.push_back({'0', std::string(50, ' ') + "Att betala" + Right(SwedishAmount(total), 15)});
        for (position += 2; position < 65; ++position)
            lines.push_back({' ', {}});
        lines.push_back({' ', OcrLine(number, total)});
    }

private:
    // The reference is right-aligned in 14 places and the kronor in 11, then come two digits of
    // öre and the reference's digit sum modulo 10. Reference 202403057 has digit sum 23 and so
    // prints 3.
    static std::string OcrLine(std::int64_t reference, std::int64_t total)
    {
        int digitSum = 0;
        for (char c : IntToStr(reference))
            digitSum += c - '0';
        return "#" + Right(IntToStr(reference), 14) + " #" + Right(IntToStr(total / 100), 11) + " "
            + Zeros(total % 100, 2) + "   " + IntToStr(digitSum % 10) + " >   5050-1055   #41#";
    }

    Random &FRandom;
    std::string FTitle;
    std::string FDate;
    std::int64_t FFirstNumber = 0;
};

// A landscape list: "=" ruler, six-digit dates (some from the 1900s, some with the invalid month 00),
// amounts whose minus sits in the separator column, the job text as each page's last row.
class CustomerList final : public ReportShape
{
public:
    // Landscape list of 50 lines of 132 at 15 cpi and 8 lpi. pages is kept so the last page can be
    // shortened.
    CustomerList(Random &random, int pages, DocumentInfo &info)
        : FRandom(random)
        , FPages(pages)
    {
        const bool suppliers = FRandom.Chance(30);
        FTitle = suppliers ? Words().Leverantorer : "KUNDLISTA";
        // Suppliers are numbered from 20000 and customers from 10000; the count carries on across
        // pages.
        FNumber = suppliers ? 20000 : 10000;
        info.JobText = CodePageToUtf8(FTitle);
        info.SpoolName = "QSYSPRT";
        info.FormType = "STD";
        info.Lines = 50;
        info.Width = 132;
        info.Cpi = "15";
        info.Lpi = "8";
    }

    void WritePage(int page, std::vector<PrintedLine> &lines) override
    {
        const Vocabulary &words = Words();
        // The title is padded to 111 columns, so "Sida" and a four-place page number end at column
        // 120.
        lines.push_back({'1', Left(FTitle, 111) + "Sida " + Right(IntToStr(page), 4)});
        lines.push_back({' ', {}});
        lines.push_back({' ',
            Left("Kundnr", 8) + Left("Namn", 31) + Left("Ort", 17) + Left(words.SenasteKop, 14)
                + Right("Datum", 8) + " " + Right(words.Omsattning, 12) + " " + Right("Kredit", 9)});
        std::string ruler;
        // 95 columns of "=" and 6 "I" separators give the 101 columns of a data row. The minus of
        // a negative amount falls on the separator after the amount field.
        for (std::size_t width : {7, 30, 16, 13, 8, 12, 9}) {
            if (!ruler.empty())
                ruler += 'I';
            ruler += std::string(width, '=');
        }
        lines.push_back({' ', ruler});
        // Lines 5 to 49 hold customers, line 50 the job text; the last page is shorter.
        const int rows = page == FPages ? static_cast<int>(FRandom.Between(5, 45)) : 45;
        // Years from both centuries, so a two-digit year alone does not tell the century.
        static constexpr int Years[] = {1998, 1999, 2002, 2006, 2013, 2014, 2015, 2020, 2021, 2023, 2024};
        for (int i = 0; i < rows; ++i) {
            const int year = Years[FRandom.Below(std::size(Years))];
            // One row in ten gets month 0, which ShortDate prints as "00".
            const int month = FRandom.Chance(10) ? 0 : static_cast<int>(FRandom.Between(1, 12));
            const int day = static_cast<int>(FRandom.Between(1, 28));
            // 100 000 to 99 999 999 öre, and one amount in ten is negative.
            std::int64_t amount = FRandom.Between(100'000, 99'999'999);
            if (FRandom.Chance(10))
                amount = -amount;
            const std::string &name = FRandom.Pick(words.Customers);
            const std::string &city = FRandom.Pick(words.Cities);
            const std::string &lastPurchase = FRandom.Pick(words.LastPurchase);
            const std::int64_t credit = FRandom.Between(0, 99);
            const std::string sum = SwedishAmount(amount);
            lines.push_back({' ',
                Left(IntToStr(FNumber++), 7) + " " + Left(name, 30) + " " + Left(city, 16) + " "
                    + Left(lastPurchase, 13) + " " + Right(ShortDate(year, month, day), 8) + " "
                    + (amount < 0 ? Right(sum, 13) : Right(sum, 12) + " ") + Right(IntToStr(credit), 9)});
        }
        lines.push_back({' ', FTitle});
    }

private:
    Random &FRandom;
    int FPages;
    std::string FTitle;
    int FNumber = 10000;
};

// The rows of one generated document, produced a page at a time.
class GeneratedDocument final : public RowSource
{
public:
    // With 0 pages no page is written and Next returns false at once.
    GeneratedDocument(std::unique_ptr<ReportShape> shape, int pages)
        : FShape(std::move(shape))
        , FPages(pages)
    { }

    // A new page is requested only when the current page's lines are used up, and the loop also
    // passes over a page that wrote none. row.Line is the 1-based position among the page's pushed
    // lines, not the printer line reached after skip controls.
    bool Next(SpoolRow &row) override
    {
        while (FNext == FLines.size()) {
            if (FPage == FPages)
                return false;
            FLines.clear();
            FNext = 0;
            FShape->WritePage(++FPage, FLines);
        }
        PrintedLine &line = FLines[FNext++];
        row.Page = FPage;
        row.Line = static_cast<int>(FNext);
        row.Control = line.Control;
        // Moved out, since each line is read once.
        row.Text = std::move(line.Text);
        return true;
    }

private:
    std::unique_ptr<ReportShape> FShape;
    int FPages;
    int FPage = 0;
    std::vector<PrintedLine> FLines;
    std::size_t FNext = 0;
};

} // namespace

// The first three indexes get fixed names. After that it is "USER" and index + 1 in three digits,
// so index 3 gives "USER004".
std::string GeneratedUserName(int index)
{
    static const char *const first[] = {"DEMO", "ANNA", "QSECOFR"};
    if (index >= 0 && index < 3)
        return first[index];
    return "USER" + Zeros(index + 1, 3);
}

// Puts "," before the last two digits and "." between groups of three: 123456789 öre gives
// "1.234.567,89". At least three digits are written, so 5 gives "0,05", and negatives end in "-".
std::string SwedishAmount(std::int64_t ore)
{
    // Work on the negative value: it also holds the most negative number, whose positive does not exist.
    const bool negative = ore < 0;
    std::int64_t value = negative ? ore : -ore;
    std::string text;
    for (int digits = 0; digits < 3 || value != 0; ++digits) {
        if (digits == 2)
            text.insert(text.begin(), ',');
        else if (digits > 2 && (digits - 2) % 3 == 0)
            text.insert(text.begin(), '.');
        // value is never positive, so value % 10 lies in -9 to 0 and '0' minus it is the digit.
        text.insert(text.begin(), static_cast<char>('0' - value % 10));
        value /= 10;
    }
    return negative ? text + "-" : text;
}

GenerateSummary GenerateDocuments(ArchiveDatabase &db, const GenerateOptions &options)
{
    Random random(options.Seed);
    GenerateSummary summary;
    // Every document is written in this one transaction, and Commit is reached only after the
    // last.
    ArchiveTransaction transaction(db);
    // One writer for all documents, so its prepared statements serve every row.
    ArchiveWriter writer(db);
    const TDateTime firstDay = EncodeDate(2024, 1, 1);
    for (int user = 0; user < options.Users; ++user) {
        for (int document = 0; document < options.DocumentsPerUser; ++document) {
            DocumentInfo info;
            info.User = GeneratedUserName(user);
            DocumentDate date;
            // 0 to 365 days after 2024-01-01. 2024 has 366 days, so day 365 is 2024-12-31.
            DecodeDate(
                firstDay + static_cast<double>(random.Between(0, 365)), date.Year, date.Month, date.Day);
            info.Date = date.Year * 10000 + date.Month * 100 + date.Day;
            const std::int64_t hour = random.Between(6, 19);
            const std::int64_t minute = random.Between(0, 59);
            const std::int64_t second = random.Between(0, 59);
            info.Time = static_cast<int>(hour * 10000 + minute * 100 + second);
            info.Status = random.Chance(30) ? "V" : " ";
            // The job name is always set here, so the writer's rule for an empty name does not
            // apply to generated documents.
            info.JobName = "QPADEV" + Zeros(random.Between(1, 9999), 4);
            std::unique_ptr<ReportShape> shape;
            // The shape's constructor draws from the same generator after the date, time, status
            // and job name. The order of draws therefore fixes the archive for a seed.
            switch (random.Below(3)) {
            case 0:
                shape = std::make_unique<LedgerReport>(random, date, info);
                break;
            case 1:
                shape = std::make_unique<InvoiceForm>(random, date, info);
                break;
            default:
                shape = std::make_unique<CustomerList>(random, options.PagesPerDocument, info);
                break;
            }
            // Every shape gets the same page count.
            GeneratedDocument rows(std::move(shape), options.PagesPerDocument);
            const StoredDocument stored = writer.Add(info, rows);
            ++summary.Documents;
            summary.Pages += stored.Pages;
            summary.Rows += stored.Rows;
        }
        // Counted once all of a user's documents are stored.
        ++summary.Users;
    }
    transaction.Commit();
    return summary;
}

} // namespace lumora
