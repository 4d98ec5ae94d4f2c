// TcsQuery: the dataset through which the program runs SQL.
#pragma once

#include "data/dataset/csDB.h"

namespace lumora {

class TcsQuery : public TcsDataset
{
public:
    static constexpr const char *About = "6.3.7";
};

} // namespace lumora
