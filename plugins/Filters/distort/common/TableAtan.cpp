// The arc tangent table of TableATan2.
#include "TableAtan.h"

namespace distort {

AtanTable::AtanTable()
{
    for (int k = 0; k < 1026; ++k) v[k] = std::atan(k / 1024.0);
}

const AtanTable kAtanTable;

}  // namespace distort
