// rezc: compiles a resource source file into a resource file (the classic
// resource-fork layout), or into an AppleDouble companion holding that fork
// and Finder type and creator.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ridedu/resources/AppleDouble.h"
#include "ridedu/resources/ResourceFork.h"
#include "rezc_lib/Compiler.h"
#include "rezc_lib/FileIO.h"
#include "ridedu/files/MacRoman.h"

namespace {

// Exit status 1 is for a failed compile or write; status 2, returned by Usage, is for a bad
// command line.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// The help text is printed on stdout for -h, and on stderr after the message for any command-line
// error.
const char kUsage[] =
    "usage: rezc [-o OUT] [--appledouble [--type TYPE] [--creator CRTR]] [-I DIR]... [--depfile FILE] SOURCE.r\n"
    "\n"
    "Compiles a resource source file (see docs/resource-text-format.md) into a\n"
    "resource file. The output is the same bytes for the same input.\n"
    "\n"
    "  -o OUT          output file (default: SOURCE with .r replaced by .rsrc)\n"
    "  --appledouble   write an AppleDouble file holding the resources as its\n"
    "                  resource fork, with Finder type and creator\n"
    "  --type TYPE     four-character file type for --appledouble (default ?\?\?\?)\n"
    "  --creator CRTR  four-character creator for --appledouble (default ?\?\?\?)\n"
    "  -I DIR          also look in DIR for included and imported files\n"
    "  --depfile FILE  write the files read as a make rule for OUT\n"
    "  -h, --help      show this help\n";

int Usage(const std::string &message)
{
    std::fprintf(stderr, "rezc: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// Converts the UTF-8 text to Mac Roman and accepts exactly four resulting bytes, packed first byte
// highest, e.g. "APPL" gives 0x4150504C; on failure `code` is left as it was.
bool ParseCode(const std::string &text, uint32_t &code)
{
    std::string bytes, error;
    if (!ridedu::text::AppendUtf8AsMacRoman(text, bytes, error) || bytes.size() != 4) return false;
    code = 0;
    for (char c : bytes) code = (code << 8) | uint8_t(c);
    return true;
}

std::string MakeEscaped(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string output, source, depfile;
    bool appleDouble = false, typeGiven = false, creatorGiven = false;
    uint32_t type = ridedu::appledouble::kUnknownCode, creator = ridedu::appledouble::kUnknownCode;
    rezc::CompileOptions options;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value by advancing i, so the loop skips it;
        // gives null when the option is the last argument.
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            const char *v = value();
            if (!v) return Usage(arg + " needs a file name");
            output = v;
        } else if (arg == "--appledouble") {
            appleDouble = true;
        } else if (arg == "--type" || arg == "--creator") {
            const char *v = value();
            if (!v) return Usage(arg + " needs a four-character code");
            // A reference to whichever of type or creator this option sets, so one parse serves
            // both.
            uint32_t &code = arg == "--type" ? type : creator;
            if (!ParseCode(v, code)) return Usage(arg + " \"" + v + "\" is not four Mac Roman characters");
            (arg == "--type" ? typeGiven : creatorGiven) = true;
        } else if (arg == "-I") {
            const char *v = value();
            if (!v) return Usage("-I needs a folder");
            options.includeDirs.push_back(v);
        } else if (arg.rfind("-I", 0) == 0) {
            options.includeDirs.push_back(arg.substr(2));
        } else if (arg == "--depfile") {
            const char *v = value();
            if (!v) return Usage("--depfile needs a file name");
            depfile = v;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return Usage("unknown option " + arg);
        } else if (source.empty()) {
            source = arg;
        } else {
            return Usage("more than one source file given");
        }
    }
    if (source.empty()) return Usage("no source file given");
    // Checked after the loop, so --type may come before or after --appledouble.
    if ((typeGiven || creatorGiven) && !appleDouble) return Usage("--type and --creator apply only with --appledouble");
    if (output.empty()) {
        // "foo.r" becomes "foo.rsrc" and "foo" becomes "foo.rsrc"; a source named just ".r" fails
        // the size test and becomes ".r.rsrc".
        const bool dotR = source.size() > 2 && source.compare(source.size() - 2, 2, ".r") == 0;
        output = (dotR ? source.substr(0, source.size() - 2) : source) + ".rsrc";
    }

    rezc::CompileOutput compiled;
    std::string error;
    if (!rezc::CompileFile(source, options, compiled, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitError;
    }
    // An empty result means serializing failed, with the reason in error.
    std::vector<uint8_t> bytes = ridedu::rsrc::SerializeResourceFork(compiled.file, &error);
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: error: %s\n", source.c_str(), error.c_str());
        return kExitError;
    }
    if (appleDouble) {
        ridedu::appledouble::AppleDoubleFile file;
        // finderInfo is optional, so it is created here; type and creator keep kUnknownCode unless
        // given.
        file.finderInfo.emplace();
        file.finderInfo->type = type;
        file.finderInfo->creator = creator;
        file.resourceFork = std::move(bytes);
        bytes = ridedu::appledouble::SerializeAppleDouble(file);
        // An empty result here means the fork did not fit the AppleDouble layout.
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: error: the resources are too large for an AppleDouble file\n", source.c_str());
            return kExitError;
        }
    }
    // The output is written before the depfile, so a depfile is written only when its output was.
    if (!rezc::WriteFileReplacing(output, bytes, error)) {
        std::fprintf(stderr, "rezc: error: %s\n", error.c_str());
        return kExitError;
    }
    if (!depfile.empty()) {
        // The rule reads "OUT: \", then one indented dependency per line, the source first, each
        // line but the last ending in a backslash continuation.
        std::string rule = MakeEscaped(output) + ":";
        for (const std::string &dep : compiled.dependencies) rule += " \\\n  " + MakeEscaped(dep);
        rule += "\n";
        if (!rezc::WriteFileReplacing(depfile, std::vector<uint8_t>(rule.begin(), rule.end()), error)) {
            std::fprintf(stderr, "rezc: error: %s\n", error.c_str());
            return kExitError;
        }
    }
    return 0;
}
