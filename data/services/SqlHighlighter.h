// Colouring of SQL text in the debug log: keywords, function names, literals, quoted names, numbers
// and symbols.
#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace lumora {

class TSqlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // The log's colours: the classic sixteen-colour palette's names.
    static inline const QColor KeywordColor {0x00, 0x00, 0xFF}; // blue, bold
    static inline const QColor FunctionColor {0x80, 0x00, 0x80}; // purple
    static inline const QColor StringColor {0xFF, 0x00, 0xFF}; // fuchsia
    static inline const QColor QuotedNameColor {0x00, 0x80, 0x80}; // teal
    static inline const QColor NumberColor {0xFF, 0x00, 0x00}; // red
    static inline const QColor SymbolColor {0x80, 0x80, 0x00}; // olive

    explicit TSqlHighlighter(QTextDocument *document);

    static bool IsKeyword(const QString &word);
    static bool IsFunction(const QString &word);

protected:
    void highlightBlock(const QString &text) override;

private:
    // A block ends inside a literal when a line break was put into it; the next block goes on there.
    enum TBlockState { InCode = 0, InString = 1, InQuotedName = 2 };

    // Colours the quoted run from `start` on, whose text begins at `body` (after the opening quote, or
    // at the block's start when the run came from the block before); returns where the run ends. A run
    // not closed in this block sets the block state `openState`.
    qsizetype QuotedRun(const QString &text, qsizetype start, qsizetype body, QChar quote,
        const QTextCharFormat &format, TBlockState openState);

    QTextCharFormat FKeyword;
    QTextCharFormat FFunction;
    QTextCharFormat FString;
    QTextCharFormat FQuotedName;
    QTextCharFormat FNumber;
    QTextCharFormat FSymbol;
};

} // namespace lumora
