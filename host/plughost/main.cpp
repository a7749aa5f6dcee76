// plughost: runs the suite's modules on real files from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "ridedu/files/Folders.h"

namespace {

// Printed on standard output for an explicit help request, or on standard error when no command is
// given.
const char *kUsage =
    "usage: plughost COMMAND [ARGUMENTS]\n"
    "\n"
    "Runs the editor's plug-in modules on image files.\n"
    "\n"
    "commands:\n"
    "  list                  list the modules found, with their kinds and entries\n"
    "  about MODULE          show a module's about box (selector 0 of any module kind)\n"
    "  filter MODULE IN OUT  run a filter module on an image\n"
    "  settings MODULE       list a filter's settings by name (--reset forgets them)\n"
    "  open IN OUT           open an image (JPEG, PNG, netpbm, module formats), write it out\n"
    "  save IN OUT           save an image as OUT's format (.jpg through the JPEG encoder)\n"
    "  acquire MODULE OUT    bring a new image in through an acquire module\n"
    "  export MODULE IN      hand an image to an export module\n"
    "  parse FILE OUT        draw a Vectorforge drawing as PNG, SVG or PDF (or a trace)\n"
    "  native IN OUT         write an image as a native document or displacement map\n"
    "  convert IN... --to EXT  convert many images (or folders of them) at once\n"
    "\n"
    "Every command reads any image 'open' reads and writes any format 'save' writes.\n"
    "Modules are looked up in the folders of $PLUGHOST_PLUGINS (colon-separated),\n"
    "then in the plugins folder beside this program (the build's plugins, or the\n"
    "installed lib/lumograph/plugins).\n"
    "Large pictures are read, copied, drawn and written on several threads (at most 4);\n"
    "$PLUGHOST_THREADS sets how many (1: only the main one).\n"
    "'plughost COMMAND --help' tells more about each command; 'plughost --version'\n"
    "prints the version.\n";

} // namespace

int main(int argc, char **argv)
{
    // argv[0] is dropped, so args[0] is the command word.
    std::vector<std::string> args(argv + 1, argv + argc);
    // --version is recognised only as the first word.
    if (!args.empty() && args[0] == "--version") {
        std::printf("plughost %s\n", LG_VERSION);
        return 0;
    }
    // No arguments at all is an error (status 2, usage on standard error); an explicit help
    // request succeeds (status 0, usage on standard output).
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // Modules keep their own files (lighting styles) in the default folder:
    // a per-user one, not wherever plughost happens to run
    // (RIDEDU_DEFAULT_FOLDER still names another, for tests).
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        ridedu::files::SetDefaultFolder(std::string(x) + "/plughost");
    else if (const char *h = std::getenv("HOME"); h && *h == '/')
        ridedu::files::SetDefaultFolder(std::string(h) + "/.local/share/plughost");
    // By this point the default folder follows XDG_DATA_HOME, or else HOME, each used only when it
    // is an absolute path; with neither, the folder is left as it was.
    std::string command = args[0];
    // The command word is left out, so each Cmd function parses only its own arguments from the
    // reader.
    plughost::ArgReader in(std::vector<std::string>(args.begin() + 1, args.end()));
    // Only UsageError is caught here; any other exception propagates out of main.
    try {
        if (command == "list") return plughost::CmdList(in);
        if (command == "about") return plughost::CmdAbout(in);
        if (command == "filter") return plughost::CmdFilter(in);
        if (command == "open") return plughost::CmdOpen(in);
        if (command == "save") return plughost::CmdSave(in);
        if (command == "acquire") return plughost::CmdAcquire(in);
        if (command == "export") return plughost::CmdExport(in);
        if (command == "settings") return plughost::CmdSettings(in);
        if (command == "parse") return plughost::CmdParse(in);
        if (command == "native") return plughost::CmdNative(in);
        if (command == "convert") return plughost::CmdConvert(in);
        // An unknown command returns status 2, the same as missing arguments, which keeps it apart
        // from the status 1 of a command's UsageError.
        std::fprintf(stderr, "plughost: unknown command '%s' (try 'plughost --help')\n", command.c_str());
        return 2;
    } catch (const plughost::UsageError &e) {
        // The command name comes first in the message, for example "plughost save: --page needs a
        // value".
        std::fprintf(stderr, "plughost %s: %s\n", command.c_str(), e.message.c_str());
        return 1;
    }
}
