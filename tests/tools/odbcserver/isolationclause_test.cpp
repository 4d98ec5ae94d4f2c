// Removal of a trailing DB2 isolation clause.
#include "tools/odbcserver/IsolationClause.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Removes the clause only when it ends the statement: a "with" word, then one of NC, UR, CS, RS or
// RR in any case, then optional blanks and a semicolon. The blanks before "with" go as well, and
// tabs and CR count as blanks. Text inside an unclosed quote is never taken as the clause, while a
// doubled quote inside a literal closes it normally. A parenthesis may touch "with", and the
// clause alone leaves an empty statement.
TEST(IsolationClauseTest, RemovesOnlyATrailingClause)
{
    const struct
    {
        const char *statement, *result, *catches;
    } cases[] = {
        {"delete from T where A=1 with NC", "delete from T where A=1", "the usual clause"},
        {"select * from T with ur", "select * from T", "any letter case"},
        {"select * from T WITH Cs ;", "select * from T", "blanks and a semicolon after it"},
        {"select * from T with RS;", "select * from T", "a semicolon right after it"},
        {"select * from T\twith  RR \r", "select * from T", "tabs and double blanks count as blanks"},
        {"select * from T", "select * from T", "no clause"},
        {"select * from T with XX", "select * from T with XX", "an unknown level is not a clause"},
        {"select * from T withNC", "select * from T withNC", "no blank between with and level"},
        {"select * from T xwith NC", "select * from T xwith NC", "with must be a word of its own"},
        {"select * from T with SYNC", "select * from T with SYNC", "a level must be a word of its own"},
        {"select * from T with NC where 1=1", "select * from T with NC where 1=1", "not at the end"},
        {"select 'with NC", "select 'with NC", "inside an unclosed literal"},
        {"select \"with NC", "select \"with NC", "inside an unclosed quoted identifier"},
        {"select 'it''s' from T with NC", "select 'it''s' from T", "doubled quotes close again"},
        {"select ')' from (select 1)with NC", "select ')' from (select 1)", "after a parenthesis"},
        {"with NC", "", "the clause alone"},
        {"NC", "NC", "shorter than a clause"},
        {"", "", "empty statement"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripIsolationClause(c.statement), c.result) << c.catches;
}

} // namespace
} // namespace lumora
