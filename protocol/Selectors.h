// Selector numbers of every module kind, from one list.
#pragma once

#include <cstdint>

// X(kind, value, name)
#define LG_SELECTORS(X)                         \
    X(filter, 0, filterSelectorAbout)           \
    X(filter, 1, filterSelectorParameters)      \
    X(filter, 2, filterSelectorPrepare)         \
    X(filter, 3, filterSelectorStart)           \
    X(filter, 4, filterSelectorContinue)        \
    X(filter, 5, filterSelectorFinish)          \
    X(format, 0, formatSelectorAbout)           \
    X(format, 1, formatSelectorReadPrepare)     \
    X(format, 2, formatSelectorReadStart)       \
    X(format, 3, formatSelectorReadContinue)    \
    X(format, 4, formatSelectorReadFinish)      \
    X(format, 5, formatSelectorOptionsPrepare)  \
    X(format, 6, formatSelectorOptionsStart)    \
    X(format, 7, formatSelectorOptionsContinue) \
    X(format, 8, formatSelectorOptionsFinish)   \
    X(format, 9, formatSelectorEstimatePrepare) \
    X(format, 10, formatSelectorEstimateStart)  \
    X(format, 11, formatSelectorEstimateContinue) \
    X(format, 12, formatSelectorEstimateFinish) \
    X(format, 13, formatSelectorWritePrepare)   \
    X(format, 14, formatSelectorWriteStart)     \
    X(format, 15, formatSelectorWriteContinue)  \
    X(format, 16, formatSelectorWriteFinish)    \
    X(acquire, 0, acquireSelectorAbout)         \
    X(acquire, 1, acquireSelectorStart)         \
    X(acquire, 2, acquireSelectorContinue)      \
    X(acquire, 3, acquireSelectorFinish)        \
    X(acquire, 4, acquireSelectorPrepare)       \
    X(export_, 0, exportSelectorAbout)           \
    X(export_, 1, exportSelectorStart)           \
    X(export_, 2, exportSelectorContinue)        \
    X(export_, 3, exportSelectorFinish)          \
    X(export_, 4, exportSelectorPrepare)         \
    X(parser, 0, parserSelectorAbout)           \
    X(parser, 1, parserSelectorCanRead)         \
    X(parser, 2, parserSelectorOpen)            \
    X(parser, 3, parserSelectorOpenAlternate)   \
    X(parser, 4, parserSelectorGetStreamInfo)   \
    X(parser, 5, parserSelectorParseStream)     \
    X(parser, 6, parserSelectorClose)

// Each X row becomes one enumerator, named by its third column and valued by its second. The enum
// is unnamed and unscoped, so numbers repeat across kinds: filterSelectorAbout,
// formatSelectorAbout and parserSelectorAbout are all 0. A selector number means something only
// together with its module kind.
enum : int16_t {
#define LG_SELECTOR_ENUM(kind, value, name) name = value,
    LG_SELECTORS(LG_SELECTOR_ENUM)
#undef LG_SELECTOR_ENUM
};

// export_ carries a trailing underscore because export is a C++ keyword; the enumerators are
// spelled exactly like the first column of LG_SELECTORS, which SelectorName pastes after
// ModuleKind::.
enum class ModuleKind { filter, format, acquire, export_, parser };

// Turns a kind and a number back into the enumerator's spelling by testing the rows in list order.
// Returns null when no row matches, for example filter 6, since filter selectors stop at 5. The
// result is a string literal and needs no freeing.
inline const char *SelectorName(ModuleKind kind, int selector)
{
// Each row expands to one if that compares both kind and value and returns the stringized name.
// The list has no two rows with the same kind and value, so at most one test can succeed.
#define LG_SELECTOR_NAME(k, value, name)             \
    if (ModuleKind::k == kind && selector == value) \
        return #name;
    LG_SELECTORS(LG_SELECTOR_NAME)
#undef LG_SELECTOR_NAME
    return nullptr;
}
