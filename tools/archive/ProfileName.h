// The row table of a user profile in the archive (the profile-name rule itself is the model's).
#pragma once

#include "client/model/ProfileName.h"

#include <string>
#include <string_view>

namespace lumora {

// The profile upper-cased, checked to be valid and to be no name the database itself uses; raises
// EConvertError otherwise. The result is safe to use as the name of the user's row table.
std::string RowTableName(std::string_view profile);

} // namespace lumora
