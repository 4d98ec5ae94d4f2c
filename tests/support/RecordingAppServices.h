// Application services that record the errors they are asked to show instead of showing them.
#pragma once

#include "platform/core/AppServices.h"

#include <string>
#include <vector>

namespace lumora::test {

class TRecordingAppServices : public IAppServices
{
public:
    void ShowError(const std::string &message) override { Errors.push_back(message); }

    std::vector<std::string> Errors;
};

} // namespace lumora::test
