// Removal of a trailing DB2 isolation clause for back ends that do not know it.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// "select ... with NC" (NC, UR, CS, RS or RR in any case, blanks and one ";" allowed after it) loses the
// clause and the blanks before it. A clause that stands inside an unclosed quoted literal is kept.
std::string StripIsolationClause(std::string_view statement);

} // namespace lumora
