// The GIF reader on arbitrary bytes, through its entry and the host's
// driver (as FuzzFormatReader does, with one more step). Inputs whose
// logical screen comes out above a quarter of a million pixels are passed
// over: they only make the host fill a large document (the reader's
// handling of sizes has its own tests).
#include "FuzzFormatReaders.h"

#include "../plugins/File_Format/GIF/test/GIFScreenProbe.h"

extern "C" void GIFEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static intptr_t cell = 0;
    static const std::string path = "/tmp/lg-fuzz-gifformat-" + std::to_string(getpid());
    static const bool cleanup = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)cleanup;
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    if (giftest::TooLargeToProbe(path)) return 0;
    lghost::FormatEntry entry;
    entry.name = "gifformat";
    entry.symbol = "main_entry";
    entry.proc = GIFEntry;
    entry.dataCell = &cell;
    lghost::Document doc;
    lghost::FormatRunReport report = lghost::ReadFormatFile(entry, path, doc, {});
    // What was read must be a consistent document.
    if (report.ok() && !doc.validate().empty()) __builtin_trap();
    if (!report.ok() && report.result == 0 && report.hostError.empty() && !report.cancelled) __builtin_trap();
    return 0;
}
