// Colouring of SQL text in the debug log.
#include "data/services/SqlHighlighter.h"

#include <QSet>

namespace lumora {

namespace {

const QSet<QString> &Keywords()
{
    // Every entry is upper case because lookups upper-case the word first.
    static const QSet<QString> words {"ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "BEGIN", "BETWEEN",
        "BY", "CASE", "CHECK", "COLUMN", "COMMIT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "DEFAULT",
        "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "ESCAPE", "EXCEPT", "EXISTS", "FETCH", "FIRST",
        "FOR", "FOREIGN", "FROM", "FULL", "GRANT", "GROUP", "HAVING", "IN", "INDEX", "INNER", "INSERT",
        "INTERSECT", "INTO", "IS", "JOIN", "KEY", "LEFT", "LIKE", "LIMIT", "NOT", "NULL", "OF", "OFFSET",
        "ON", "ONLY", "OPTIMIZE", "OR", "ORDER", "OUTER", "PRIMARY", "READ", "REFERENCES", "RIGHT",
        "ROLLBACK", "ROW", "ROWS", "SELECT", "SET", "TABLE", "THEN", "TO", "UNION", "UNIQUE", "UPDATE",
        "USING", "VALUES", "VIEW", "WHEN", "WHERE", "WITH"};
    return words;
}

const QSet<QString> &Functions()
{
    // Some names, "LEFT" among them, are in both sets; highlightBlock settles which format wins.
    static const QSet<QString> words {"ABS", "AVG", "CAST", "CEILING", "CHAR", "CHAR_LENGTH", "COALESCE",
        "CONCAT", "COUNT", "CURDATE", "CURTIME", "DATE", "DAY", "DAYS", "DECIMAL", "DIGITS", "FLOOR", "HEX",
        "HOUR", "IFNULL", "INT", "INTEGER", "LCASE", "LEFT", "LENGTH", "LOCATE", "LOWER", "LTRIM", "MAX",
        "MICROSECOND", "MIN", "MINUTE", "MOD", "MONTH", "NOW", "NULLIF", "POSITION", "REPLACE", "ROUND",
        "RTRIM", "SECOND", "SIGN", "SUBSTR", "SUBSTRING", "SUM", "TIME", "TIMESTAMP", "TRIM", "UCASE",
        "UPPER", "VALUE", "VARCHAR", "YEAR", "ZONED"};
    return words;
}

bool IsWordStart(QChar c)
{
    // Digits may follow but never start a word, so "1abc" colours as the number "1" followed by
    // the word "abc".
    return c.isLetter() || c == u'_' || c == u'#' || c == u'@' || c == u'$';
}

bool IsWordPart(QChar c)
{
    return IsWordStart(c) || c.isDigit();
}

bool IsSymbol(QChar c)
{
    return QStringView(u"()[]=<>+-*/,;.|!&%:?^").contains(c);
}

} // namespace

TSqlHighlighter::TSqlHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    FKeyword.setForeground(KeywordColor);
    FKeyword.setFontWeight(QFont::Bold);
    FFunction.setForeground(FunctionColor);
    FString.setForeground(StringColor);
    FQuotedName.setForeground(QuotedNameColor);
    FNumber.setForeground(NumberColor);
    FSymbol.setForeground(SymbolColor);
}

bool TSqlHighlighter::IsKeyword(const QString &word)
{
    return Keywords().contains(word.toUpper());
}

bool TSqlHighlighter::IsFunction(const QString &word)
{
    return Functions().contains(word.toUpper());
}

// Formatting starts at `start`, scanning at `body`; for a literal carried over from the previous
// block both are 0. It returns the position after the closing quote, or the line length when the
// literal stays open.
qsizetype TSqlHighlighter::QuotedRun(const QString &text, qsizetype start, qsizetype body, QChar quote,
    const QTextCharFormat &format, TBlockState openState)
{
    const qsizetype length = text.size();
    qsizetype i = body;
    while (i < length) {
        if (text[i] != quote) {
            ++i;
            continue;
        }
        // A doubled quote stands for one quote character inside the literal.
        if (i + 1 < length && text[i + 1] == quote) {
            i += 2;
            continue;
        }
        setFormat(int(start), int(i + 1 - start), format);
        return i + 1;
    }
    setFormat(int(start), int(length - start), format);
    // The open state makes the next block start inside the same literal.
    setCurrentBlockState(openState);
    return length;
}

void TSqlHighlighter::highlightBlock(const QString &text)
{
    // InCode is the default; QuotedRun overwrites it when a literal is still open at the end of
    // the line, and QSyntaxHighlighter re-highlights the next block whenever this state changes.
    setCurrentBlockState(InCode);
    const qsizetype length = text.size();
    qsizetype pos = 0;
    // A literal left open by the previous block is finished first with its own quote character and
    // format.
    if (previousBlockState() == InString)
        pos = QuotedRun(text, 0, 0, u'\'', FString, InString);
    else if (previousBlockState() == InQuotedName)
        pos = QuotedRun(text, 0, 0, u'"', FQuotedName, InQuotedName);

    while (pos < length) {
        const QChar c = text[pos];
        if (c == u'\'') {
            pos = QuotedRun(text, pos, pos + 1, c, FString, InString);
        } else if (c == u'"') {
            pos = QuotedRun(text, pos, pos + 1, c, FQuotedName, InQuotedName);
        } else if (IsWordStart(c)) {
            qsizetype end = pos + 1;
            while (end < length && IsWordPart(text[end]))
                ++end;
            const QString word = text.mid(pos, end - pos);
            // A name that is both ("LEFT") is a function only where a call follows.
            qsizetype next = end;
            while (next < length && text[next].isSpace())
                ++next;
            const bool call = next < length && text[next] == u'(';
            // "LEFT JOIN" colours as a keyword and "LEFT (name, 3)" as a function; "COUNT", which
            // is no keyword, is a function even without a following parenthesis.
            if (IsFunction(word) && (call || !IsKeyword(word)))
                setFormat(int(pos), int(end - pos), FFunction);
            else if (IsKeyword(word))
                setFormat(int(pos), int(end - pos), FKeyword);
            pos = end;
        } else if (c.isDigit() || (c == u'.' && pos + 1 < length && text[pos + 1].isDigit())) {
            qsizetype end = pos + 1;
            // Dots are taken as well, so "1.2.3" is one number, but letters are not: in "1e5" only
            // "1" is coloured.
            while (end < length && (text[end].isDigit() || text[end] == u'.'))
                ++end;
            setFormat(int(pos), int(end - pos), FNumber);
            pos = end;
        } else if (IsSymbol(c)) {
            setFormat(int(pos), 1, FSymbol);
            ++pos;
        } else {
            // Whitespace and any other character keep the default format.
            ++pos;
        }
    }
}

} // namespace lumora
