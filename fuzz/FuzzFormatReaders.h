// Drives a format module's real entry through the host's format driver on
// arbitrary bytes: the bytes go into a file the module reads through the
// host's file routines.
#pragma once

#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "harness/FormatDriver.h"

inline std::string FuzzFormatFile(const char *name, const uint8_t *data, size_t size)
{
    return fuzzfile::Write(std::string("input.") + name, data, size);
}

inline void FuzzFormatRead(const char *name, PluginEntryProc proc, const std::string &path)
{
    static intptr_t cell = 0;
    lghost::FormatEntry entry;
    entry.name = name;
    entry.symbol = "main_entry";
    entry.proc = proc;
    entry.dataCell = &cell;
    lghost::Document doc;
    lghost::FormatRunReport report = lghost::ReadFormatFile(entry, path, doc, {});
    // What was read must be a consistent document, and a failure must say why.
    if (report.ok() && !doc.validate().empty()) __builtin_trap();
    if (!report.ok() && report.result == 0 && report.hostError.empty() && !report.cancelled) __builtin_trap();
}

inline void FuzzFormatReader(const char *name, PluginEntryProc proc, const uint8_t *data, size_t size)
{
    const std::string path = FuzzFormatFile(name, data, size);
    if (!path.empty()) FuzzFormatRead(name, proc, path);
}
