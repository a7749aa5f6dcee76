// Drives a format module's real entry through the host's format driver on
// arbitrary bytes: the bytes go into a file the module reads through the
// host's file routines.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/FormatDriver.h"

inline void FuzzFormatReader(const char *name, PluginEntryProc proc, const uint8_t *data, size_t size)
{
    static intptr_t cell = 0;
    static const std::string path = "/tmp/lg-fuzz-" + std::string(name) + "-" + std::to_string(getpid());
    // The file goes when the run ends.
    static const bool cleanup = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)cleanup;
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return;
    }
    lghost::FormatEntry entry;
    entry.name = name;
    entry.symbol = "main_entry";
    entry.proc = proc;
    entry.dataCell = &cell;
    lghost::Document doc;
    lghost::FormatRunReport report = lghost::ReadFormatFile(entry, path, doc, {});
    // What was read must be a consistent document.
    if (report.ok() && !doc.validate().empty()) __builtin_trap();
    if (!report.ok() && report.result == 0 && report.hostError.empty() && !report.cancelled) __builtin_trap();
}
