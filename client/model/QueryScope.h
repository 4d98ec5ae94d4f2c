// The model's one query kept open for the lifetime of a scope and closed again on every path.
#pragma once

#include "data/dataset/csTables.h"

namespace lumora {

class TQueryScope
{
public:
    explicit TQueryScope(TcsQuery &query)
        : FQuery(query)
    {
        FQuery.Open();
    }
    ~TQueryScope()
    {
        try {
            FQuery.Close();
        } catch (...) {
            // Closing only frees the result; an error here must not hide the one that unwinds.
        }
    }
    TQueryScope(const TQueryScope &) = delete;
    TQueryScope &operator=(const TQueryScope &) = delete;

private:
    TcsQuery &FQuery;
};

} // namespace lumora
