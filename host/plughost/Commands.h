// plughost's sub-commands and the option parsing they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/JpegDocument.h"
#include "harness/ModuleLoader.h"
#include "harness/WriteConvert.h"
#include "protocol/Types.h"

namespace plughost {

// A failure the user caused or must know about: printed, exit status 1.
struct UsageError {
    std::string message;
};

// Options common to the commands that run a module.
struct RunOptions {
    std::optional<uint32_t> seed;
    std::optional<int64_t> memoryBudget;
    std::vector<std::string> doSteps;  // --do, in order
    std::optional<std::string> scriptFile;
    bool interactive = false;          // --interactive: a window on the X display
    bool display = false;              // --display: modules' X shells on $DISPLAY
    std::optional<int64_t> abortAt;    // --abort-at: the module's abort poll that answers "stop"
};

class ArgReader {
public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}
    bool done() const { return i_ >= args_.size(); }
    const std::string &peek() const { return args_[i_]; }
    std::string next() { return args_[i_++]; }
    std::string value(const std::string &option);  // the word after an option
private:
    std::vector<std::string> args_;
    size_t i_ = 0;
};

bool ParseRunOption(const std::string &arg, ArgReader &in, RunOptions &run);
// Seeds, budgets, and installs the script that answers the module's
// dialogs (an empty one without --do or --script), or with --interactive
// the window on the X display that a person answers them in.
void ApplyRunOptions(const RunOptions &run);
// After a run: a script that stopped it is an error; steps the run never
// reached are worth a warning. A person who closed the interactive window
// cancelled the run.
void CheckScriptOutcome(const std::string &command);
// Only the first half: a stopped run or a closed window, for the steps of a
// command before its last.
void CheckScriptStopped();
int64_t ParseInteger(const std::string &text, const std::string &what, int64_t min, int64_t max);
std::vector<int64_t> ParseList(const std::string &text, size_t count, const std::string &what, int64_t min,
                               int64_t max);

// How an image is written: through a named format module, or by the
// extension of its name (JPEG at a quality).
struct WriteChoice {
    std::string formatModule;  // --format
    int jpegQuality = lghost::kDefaultJpegQuality;
    bool verbose = false;      // tell a module's size estimate
    int tiffCompression = 5;   // --compression of a TIFF OUT (libtiff's code; 5 is LZW)
    // How a document the writer does not take is converted (--colors,
    // --dither; --mode where a command gives it this meaning).
    lghost::WriteConversion conversion;
    // Where the lines said of a conversion go (colours reduced); null:
    // standard error.
    std::vector<std::string> *toldOut = nullptr;
};
// --format, --jpeg-quality, --compression, --colors, --dither; and how IN
// is read: --page, --auto-orient.
bool ParseWriteOption(const std::string &arg, ArgReader &in, WriteChoice &choice);
// --mode of the commands that write what they read: the mode OUT is
// written in (grey, rgb, cmyk, lab or indexed).
int16_t ParseWriteMode(const std::string &word);
extern const char *kWriteConversionHelp;

// Reads an image argument as `open` does (a module's cancellation, a
// failure or a script stopped by a dialog become a UsageError; OUT, when
// given, is named as not written). With `verbose` tells on standard error
// which module read it. With `keepPacked` the document may come back
// packed (lghost::Document::packed), for the filter driver and the writers.
lghost::Document ReadImageArgument(const std::string &path, const std::string &outPath = {}, bool verbose = false,
                                   bool keepPacked = false);
// Writes an image argument as `save` does.
void WriteImageArgument(lghost::Document &doc, const std::string &path, const WriteChoice &choice);

int CmdList(ArgReader &in);
int CmdAbout(ArgReader &in);
int CmdFilter(ArgReader &in);
int CmdOpen(ArgReader &in);
int CmdSave(ArgReader &in);
int CmdAcquire(ArgReader &in);
int CmdExport(ArgReader &in);
int CmdSettings(ArgReader &in);
int CmdParse(ArgReader &in);
int CmdNative(ArgReader &in);
int CmdConvert(ArgReader &in);

extern const char *kRunOptionsHelp;
extern const char *kImageFilesHelp;

// The settings a filter run hands over: the stored record, or the declared
// defaults when none is stored (or it has the wrong size, or --set names
// fields), with the assignments ("NAME=VALUE") applied. Null when the
// module's dialog makes the record. Refuses unknown names and values out
// of range before anything runs.
Handle StartingSettings(const lghost::ModuleDescription &desc, const lghost::ModuleEntryInfo &entry, bool showDialog,
                        const std::vector<std::string> &assignments);

}  // namespace plughost
