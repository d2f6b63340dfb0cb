/*
 * Holds the tool's table of commands and its table of options, looks commands up by name, and
 * prints --help and --version from those tables. Each command row names what it loads and the
 * function that runs it, and that function gets the command's one argument. printHelp walks both
 * tables and kExitCodes and sends every text through printWrapped, which wraps at kWidth columns
 * under a fixed indent. The list of camera commands in the log paragraph is built by names() from
 * each row's loads field, so it follows the table. printVersion shows the library files that
 * libraryFile() and kToolPaths give for this run.
 */
#include "Commands.h"

#include <cstring>

#include "CameraSession.h"
#include "DeviceList.h"
#include "Doctor.h"
#include "CameraModels.h"
#include "ExitCodes.h"
#include "FileVersion.h"
#include "LibraryFile.h"
#include "NembrelVersion.h"
#include "Printable.h"
#include "ToolPaths.h"
#include "VersionLibrary.h"

namespace {

// The right margin of every text printHelp wraps: a word that would end past column 92 starts a
// new line.
constexpr size_t kWidth = 92;

// The argument is ignored: listing goes through the HID layer alone and needs no library of its
// own.
int runList(const char *) { return listDevices(); }

int runVersion(const char *path)
{
    // A null export means the version library's entry point is not there, so the command fails
    // with kExitFailed and printFileVersion is not called.
    if (versionExport() == nullptr) {
        return kExitFailed;
    }
    return printFileVersion(path);
}

// The argument is ignored, and the exit code is kExitOk whatever the stream does.
int runHelp(const char *)
{
    printHelp(stdout);
    return kExitOk;
}

// The camera commands, by their names, as one line of text ("session, status, ...").
void names(bool cameraCommands, char *out, size_t n)
{
    // The number of bytes already in out, so each snprintf appends at out + used with only the
    // room that is left.
    size_t used = 0;
    // Terminated before the loop, so out is an empty string when no row matches or when the first
    // name does not fit.
    out[0] = '\0';
    for (size_t i = 0; i < kCommandCount; ++i) {
        // Keeps a row only when whether it loads the camera library matches cameraCommands: true
        // gives session through release, false gives list, doctor, version and help.
        if ((kCommands[i].loads == Loads::kCameraLibrary) != cameraCommands) {
            continue;
        }
        // The ", " separator goes only before a name that follows another, so the list has no
        // leading comma.
        int w = std::snprintf(out + used, n - used, "%s%s", used > 0 ? ", " : "", kCommands[i].name);
        // On truncation snprintf returns the length it wanted, which is at least the room left.
        // The list stops there, and used never passes n, but the part of the name that fit stays
        // in out.
        if (w < 0 || static_cast<size_t>(w) >= n - used) {
            break;
        }
        used += static_cast<size_t>(w);
    }
}

} // namespace

// Rows appear in --help in this order, and findCommand returns the first row of a name. A null
// argument means the command takes none. The loads value decides what is loaded before run is
// called, and for the camera rows it also puts them in the camera list of the help text.
const Command kCommands[] = {
    {"list", nullptr, Loads::kHidLayer,
     "list the HID devices (vendor, product, usage page, path, manufacturer) and mark with * the camera "
     "that discovery would choose",
     runList},
    {"session", nullptr, Loads::kCameraLibrary,
     "the host's whole session: init, selectDevice, openDevice, getStatus, toggleLight, toggleZoom, "
     "freeze, unfreeze, save, resume, unselect",
     cameraSession},
    {"status", nullptr, Loads::kCameraLibrary, "read the camera's status byte and name its bits", cameraStatus},
    {"light", nullptr, Loads::kCameraLibrary, "toggle the light", cameraLight},
    {"zoom", nullptr, Loads::kCameraLibrary, "toggle the zoom", cameraZoom},
    {"freeze", nullptr, Loads::kCameraLibrary, "freeze the picture", cameraFreeze},
    {"unfreeze", nullptr, Loads::kCameraLibrary, "unfreeze the picture", cameraUnfreeze},
    {"save", nullptr, Loads::kCameraLibrary, "send the save command", cameraSave},
    {"resume", nullptr, Loads::kCameraLibrary, "send the resume command", cameraResume},
    {"release", nullptr, Loads::kCameraLibrary, "power the camera off and release it", cameraRelease},
    {"doctor", nullptr, Loads::kHidLayer,
     "say why the camera would not work for this user, and how to fix it: the USB bus, the HID interface and "
     "its node, the node's permissions, the udev rule, discovery, the log's folder and the files loaded, one "
     "line each; it opens no device and changes nothing",
     runDoctor},
    {"version", "PATH", Loads::kVersionLibrary, "print the file version of PATH (a.b.c.d) through libPellimor",
     runVersion},
    {"help", nullptr, Loads::kNothing, "this text (also -h, --help)", runHelp},
};
// Counted from the array itself, so adding a row needs no other edit unless the count passes
// kMaxCommands, which stops the build at the assertion below.
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];
static_assert(sizeof kCommands / sizeof kCommands[0] <= kMaxCommands, "kMaxCommands is too small");

// A shortName of 0 means the option has only its long form. An argument that is not null is shown
// as --name=ARG in the help. The simulate text takes the model names from a macro when the program
// is compiled.
const ToolOption kToolOptions[] = {
    {"simulate", 0, "MODEL", kOptionSimulate,
     "run against the simulated camera (" NEMBREL_CAMERA_NAMES_OR ") instead of the real HID devices; its "
     "pauses take no time (also --simulate MODEL)"},
    {"camera-library", 0, "PATH", kOptionCameraLibrary, "load the camera library from PATH instead of its usual file"},
    {"version-library", 0, "PATH", kOptionVersionLibrary,
     "load the version library from PATH instead of its usual file"},
    {"simulated-camera", 0, "PATH", kOptionSimulatorLibrary,
     "load the simulated camera from PATH instead of its usual file"},
    {"log-dir", 0, "DIR", kOptionLogDir,
     "doctor: look at DIR instead of the working directory for the camera library's log"},
    {"json", 0, nullptr, kOptionJson, "doctor: the findings as one JSON object, with an object per check"},
    {"verbose", 'v', nullptr, kOptionVerbose, "name on stderr each library file the tool loads"},
    {"help", 'h', nullptr, kOptionHelp, "this text"},
    {"version", 0, nullptr, kOptionVersion, "print the version and the library files the tool loads, and exit"},
};
// Counted like kCommandCount, and checked against kMaxToolOptions at compile time for the same
// reason.
const size_t kToolOptionCount = sizeof kToolOptions / sizeof kToolOptions[0];
static_assert(sizeof kToolOptions / sizeof kToolOptions[0] <= kMaxToolOptions, "kMaxToolOptions is too small");

// A linear search by exact, case-sensitive name. An unknown name gives null. name must not be
// null, because it goes straight to strcmp.
const Command *findCommand(const char *name)
{
    for (const Command &c : kCommands) {
        if (std::strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// column follows the output column from the lead onward. The lead is printed, padded with blanks
// up to indent, and then the words are laid out. For example, the lead "  session" is 9 wide, so 9
// blanks bring the text to column 18. Each later line starts with indent blanks.
void printWrapped(FILE *out, const char *lead, size_t indent, const char *text, size_t width)
{
    size_t column = std::strlen(lead);
    std::fputs(lead, out);
    // A lead at least as wide as indent leaves no blank before the text, so the text starts on the
    // next line instead. The lead "  --simulated-camera=PATH" is 25 wide, which is past indent 20,
    // so its help goes below it. An empty lead never breaks.
    if (column > 0 && column + 1 > indent) {
        std::fputc('\n', out);
        column = 0;
    }
    for (; column < indent; ++column) {
        std::fputc(' ', out);
    }
    bool first = true;
    // A word is a run of non-blank bytes. Runs of blanks are skipped, so several blanks print as
    // one and leading blanks vanish.
    for (const char *p = text; *p != '\0';) {
        while (*p == ' ') {
            ++p;
        }
        size_t len = std::strcspn(p, " ");
        // Only trailing blanks leave an empty word here: the blanks were skipped and the string
        // ended.
        if (len == 0) {
            break;
        }
        // The first word never breaks, so a word longer than the line prints whole. For the
        // others, if column is 88, a 4-byte word needs 88 + 1 + 4 = 93, which is more than 92, so
        // it goes to a new line at indent.
        if (!first && column + 1 + len > width) {
            std::fprintf(out, "\n%*s", static_cast<int>(indent), "");
            column = indent;
        } else if (!first) {
            std::fputc(' ', out);
            ++column;
        }
        std::fwrite(p, 1, len, out);
        column += len;
        p += len;
        first = false;
    }
    // Every call ends its line, so an empty text still prints the lead, with its padding, alone on
    // a line.
    std::fputc('\n', out);
}

void printHelp(FILE *out)
{
    std::fputs("Usage: nembrel-camera [OPTION]... COMMAND [ARGUMENT]\n\n", out);
    printWrapped(out, "", 0,
                 "Drives the intraoral camera through libNembrel, the library the imaging host loads, and prints "
                 "each call's result and what it means.",
                 kWidth);
    std::fputs("\nCommands:\n", out);
    for (const Command &c : kCommands) {
        // 64 bytes is enough for the names and arguments in the table; snprintf cuts a longer lead
        // short and keeps it terminated.
        char lead[64];
        std::snprintf(lead, sizeof lead, "  %s%s%s", c.name, c.argument != nullptr ? " " : "",
                      c.argument != nullptr ? c.argument : "");
        // The command texts start at column 18. A command whose lead reaches 18 gets its text on
        // the next line.
        printWrapped(out, lead, 18, c.help, kWidth);
    }
    std::fputc('\n', out);
    printWrapped(out, "", 0,
                 "Each camera command first finds the camera (init) and opens it (selectDevice); all but release "
                 "also power it on (openDevice) and read the status reports the camera has queued (getStatus). "
                 "They leave it powered on: only 'release' and 'session' power it off.",
                 kWidth);
    std::fputs("\nOptions (anywhere on the line; '--' ends them):\n", out);
    for (const ToolOption &o : kToolOptions) {
        char lead[64];
        // The short form leaves out the argument. In this table only help and verbose have a short
        // name, and neither takes an argument.
        if (o.shortName != 0) {
            std::snprintf(lead, sizeof lead, "  -%c, --%s", o.shortName, o.name);
        } else {
            std::snprintf(lead, sizeof lead, "  --%s%s%s", o.name, o.argument != nullptr ? "=" : "",
                          o.argument != nullptr ? o.argument : "");
        }
        printWrapped(out, lead, 20, o.help, kWidth);
    }
    // Room for the fixed sentence plus both lists, each of which names() caps at 255 bytes and a
    // terminator.
    char text[1024];
    char camera[256];
    char others[256];
    names(true, camera, sizeof camera);
    names(false, others, sizeof others);
    std::snprintf(text, sizeof text,
                  "The camera commands (%s) load the camera library, which writes every step to HIDWrapperJ.log "
                  "in the working directory; they print where the log is, or why none could be written. %s and "
                  "usage errors leave no log.",
                  camera, others);
    std::fputc('\n', out);
    printWrapped(out, "", 0, text, kWidth);
    std::fputc('\n', out);
    printWrapped(out, "", 0,
                 "Libraries are loaded from the files that --version names, never from beside the tool, and only "
                 "if nobody but root and this user can change them or the folders on their way.",
                 kWidth);
    std::fputs("\nExit codes:\n", out);
    for (const ExitCodeMeaning &e : kExitCodes) {
        char lead[16];
        std::snprintf(lead, sizeof lead, "  %d", static_cast<int>(e.code));
        // Two blanks after the code, however many digits it has.
        size_t indent = std::strlen(lead) + 2 > 5 ? std::strlen(lead) + 2 : 5;
        printWrapped(out, lead, indent, e.meaning, kWidth);
    }
}

void printVersion(FILE *out)
{
    std::fprintf(out, "nembrel-camera %s\n", NEMBREL_VERSION);
    // Each lead is padded to the same width, and the fprintf below adds one blank, so the paths of
    // all three lines start in one column.
    static const struct {
        const char *lead;
        ToolLibrary which;
    } kFiles[] = {{"camera library:  ", ToolLibrary::kCamera},
                  {"version library: ", ToolLibrary::kVersion},
                  {"simulated camera:", ToolLibrary::kSimulator}};
    for (const auto &f : kFiles) {
        char shown[4096];
        // printable() escapes the path into shown before it reaches the terminal, in a buffer of
        // 4096 bytes.
        std::fprintf(out, "%s %s\n", f.lead, printable(libraryFile(f.which), shown, sizeof shown));
    }
    char hid[4096];
    // A path that starts with '/' is a full path. Any other value is a bare name, which the
    // dynamic loader looks up in its usual folders.
    std::fprintf(out, "HID library:      %s%s\n", printable(kToolPaths.hid, hid, sizeof hid),
                 kToolPaths.hid[0] == '/' ? " (the camera library's own hidapi)"
                                          : " (by name, from the system's library folders)");
}
