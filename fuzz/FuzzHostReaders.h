// What every read by the host's own readers must give: a consistent
// document, or a failure that says why.
#pragma once

#include <string>

#include "harness/Document.h"

inline void CheckHostRead(bool ok, const lghost::Document &doc, const std::string &error)
{
    if (ok && !doc.validate().empty()) __builtin_trap();
    if (!ok && error.empty()) __builtin_trap();
}
