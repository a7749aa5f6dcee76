// CalApp: start-up of the calibration program. The program `calibrate`
// holds no code of its own: its start-up calls this library's main.
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CalGuts.h"

namespace {

// -privMap VALUE sets *privateColormap from the following argument; CalGuts reads that resource as
// a Boolean that defaults to False.
XrmOptionDescRec cmdOptions[] = {
    {const_cast<char *>("-privMap"), const_cast<char *>("*privateColormap"), XrmoptionSepArg, nullptr},
};

// Fallback resources used when no resource file supplies them; the list ends with nullptr.
String basicResources[] = {
    const_cast<char *>("CalApp*background:\tlightgray"),
    const_cast<char *>("CalApp*fontList:\t-*-helvetica-bold-o-normal--*-120-*-*-*-*-iso8859-1"),
    nullptr,
};

const char kUsage[] = "Usage: %s [-privMap True] [toolkit options such as -display NAME]\n";
const char kHelp[] =
    "Calibrates the display: base gamma, gamma trim, and per channel the black\n"
    "point, colour balance and white point, shown on a gamma swatch and a\n"
    "21-step gray ramp. File > Write System Settings saves them for this\n"
    "display as $HOME/.HOST:DISPLAY.SCREEN.lgc, which other programs read\n"
    "through the library; Save and Open use any settings file.\n"
    "  -privMap True   use a colormap of the window's own (writable visuals)\n"
    "Exit status 0 after File > Exit, 1 when the display cannot be calibrated.\n";

void ExitCB(Widget, XtPointer, XtPointer) { ShowDialog(calWidgets.exitMessageBox); }

void SaveSessionCB(Widget, XtPointer, XtPointer)
{
    fputs("The session manager is saving a session ...\n", stdout);
    fputs(" ... (New Application) should save itself now!\n", stdout);
    fflush(stdout);
}

}  // namespace

Widget CalAppStart(int *argc, char **argv, XtAppContext *app)
{
    // XtVaAppInitialize removes the toolkit options and -privMap from argv and lowers *argc, so
    // any argument left over is one nobody recognises.
    Widget topLevel = XtVaAppInitialize(app, "CalApp", cmdOptions, XtNumber(cmdOptions), argc, argv, basicResources,
                                        nullptr);
    if (*argc > 1) {
        fprintf(stderr, kUsage, argv[0]);
        exit(1);
    }
    Display *display = XtDisplay(topLevel);
    Screen *screen = XtScreen(topLevel);
    calWidgets.topLevel = topLevel;
    // The toolkit's shell is never shown; it parents the about and error
    // boxes and takes the session manager's messages.
    XtVaSetValues(topLevel, XmNx, 0, XmNy, 0, XmNwidth, WidthOfScreen(screen), XmNheight, HeightOfScreen(screen),
                  XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(topLevel);

    // Reads the resources and sets the default adjustments before any dialog is built.
    InitializeGuts(topLevel);

    Widget shell = CreateMainWindowShell(display);
    CreateFileSelectionDialog(shell);
    CreateExitDialog(shell);
    CreateAboutShell(topLevel);
    CreateFileErrorDialog(topLevel);
    // Closing the main window from the window manager opens the exit confirmation box instead.
    XmAddWMProtocolCallback(shell, XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False), ExitCB,
                            nullptr);
    XmAddWMProtocolCallback(topLevel, XmInternAtom(display, const_cast<char *>("WM_SAVE_YOURSELF"), False),
                            SaveSessionCB, nullptr);
    // PostRealizeInit creates its GC and pixmap on the main window, so the shell must be realized
    // before it is called.
    XtRealizeWidget(shell);

    PostRealizeInit();
    return shell;
}

int CalAppMain(int argc, char **argv)
{
    // Help is recognised only as the sole argument and handled before the toolkit starts, so it
    // needs no display.
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-help") == 0)) {
        printf(kUsage, argv[0]);
        fputs(kHelp, stdout);
        return 0;
    }
    XtAppContext app;
    CalAppStart(&argc, argv, &app);
    XtAppMainLoop(app);
    return 0;
}

#ifndef CALIBCORE_NO_MAIN
// Defining CALIBCORE_NO_MAIN builds the library without this entry point, for programs that call
// CalAppMain themselves.
CALIBCORE_API int main(int argc, char **argv) { return CalAppMain(argc, argv); }
#endif
