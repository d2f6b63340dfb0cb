// nembrel-camera: the camera and the version library from the command line, without the host.
#include <getopt.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "CameraSession.h"
#include "DeviceList.h"
#include "ExitCodes.h"
#include "FileVersion.h"
#include "NembrelVersion.h"
#include "Printable.h"
#include "Simulate.h"
#include "Suggest.h"

namespace {

const char kHelp[] =
    "Usage: nembrel-camera [--simulate=panasonic|somia] COMMAND [ARGUMENT]\n"
    "\n"
    "Drives the intraoral camera through libNembrel, the library the imaging host loads, and\n"
    "prints each call's result and what it means.\n"
    "\n"
    "Commands:\n"
    "  list            list the HID devices (vendor, product, usage page, path, manufacturer)\n"
    "                  and mark with * the camera that discovery would choose\n"
    "  session         the host's whole session: init, selectDevice, openDevice, getStatus,\n"
    "                  toggleLight, toggleZoom, freeze, unfreeze, save, resume, unselect\n"
    "  status          read the camera's status byte and name its bits\n"
    "  light           toggle the light\n"
    "  zoom            toggle the zoom\n"
    "  freeze          freeze the picture\n"
    "  unfreeze        unfreeze the picture\n"
    "  save            send the save command\n"
    "  resume          send the resume command\n"
    "  release         power the camera off and release it\n"
    "  version PATH    print the file version of PATH (a.b.c.d) through libPellimor\n"
    "  help            this text (also -h, --help)\n"
    "\n"
    "Each camera command first finds the camera (init) and opens it (selectDevice); all but\n"
    "release also power it on (openDevice) and read the status reports the camera has queued\n"
    "(getStatus). They leave it powered on: only 'release' and 'session' power it off.\n"
    "\n"
    "Options (anywhere on the line; '--' ends them):\n"
    "  --simulate=MODEL, --simulate MODEL\n"
    "                    run against the simulated camera (panasonic or somia) instead of the\n"
    "                    real HID devices; its pauses take no time\n"
    "  -h, --help        this text\n"
    "  --version         print the version and exit\n"
    "\n"
    "The camera commands load the camera library, which writes every step to HIDWrapperJ.log\n"
    "in the working directory; they print where the log is, or why none could be written.\n"
    "list, version, help and usage errors leave no log.\n"
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  a camera command failed, the file has no readable version, or the camera library\n"
    "     could not be loaded\n"
    "  2  unknown command or option\n"
    "  3  no camera found (no HID devices, or none that is a camera)\n"
    "  4  a camera was found but could not be opened (the message says why)\n"
    "  5  --simulate: the simulated camera library was not found, or did not take the place\n"
    "     of the HID layer\n";

int usage(const char *what)
{
    std::fprintf(stderr, "nembrel-camera: %s\nRun 'nembrel-camera --help' for the commands.\n", what);
    return kExitUsage;
}

// A usage error about a word the user typed, with the nearest known word when there is one.
int usageAbout(const char *what, const char *word, const char *const *known)
{
    char shown[256];
    char text[512];
    const char *near = nearestWord(word, known);
    std::snprintf(text, sizeof text, "%s '%s'%s%s%s", what, printable(word, shown, sizeof shown),
                  near != nullptr ? "; did you mean '" : "", near != nullptr ? near : "",
                  near != nullptr ? "'?" : "");
    return usage(text);
}

enum OptionId { kOptionHelp = 'h', kOptionSimulate = 256, kOptionVersion };

// One row per option: "did you mean" and the parser both read this table.
const option kOptions[] = {
    {"help", no_argument, nullptr, kOptionHelp},
    {"simulate", required_argument, nullptr, kOptionSimulate},
    {"version", no_argument, nullptr, kOptionVersion},
    {nullptr, 0, nullptr, 0},
};

// The words a command line may hold, for "did you mean".
const char *const kOtherCommands[] = {"list", "version", "help", nullptr};

bool among(const char *word, const char *const *list)
{
    for (const char *const *c = list; *c != nullptr; ++c) {
        if (std::strcmp(word, *c) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    // getopt_long reorders argv; --simulate runs the tool again with the line as it was given.
    char *given[256];
    if (argc < 1 || static_cast<size_t>(argc) >= sizeof given / sizeof given[0]) {
        return usage("too many arguments");
    }
    std::memcpy(given, argv, static_cast<size_t>(argc + 1) * sizeof argv[0]);

    const char *model = nullptr;
    bool help = false;
    opterr = 0;
    for (;;) {
        int previous = optind;
        int id = getopt_long(argc, argv, ":h", kOptions, nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case kOptionHelp:
            help = true;
            break;
        case kOptionSimulate:
            model = optarg;
            break;
        case kOptionVersion:
            std::printf("nembrel-camera %s\n", NEMBREL_VERSION);
            return kExitOk;
        case ':':
            return usage("--simulate takes a model: panasonic or somia");
        default: {
            // The word as typed (without any "=value"), to name it and to find the nearest option.
            char word[64];
            if (optopt != 0) {
                std::snprintf(word, sizeof word, "-%c", optopt);
            } else {
                const char *a = argv[optind > previous ? optind - 1 : previous];
                size_t len = std::strcspn(a, "=");
                std::snprintf(word, sizeof word, "%.*s", static_cast<int>(len < 63 ? len : 63), a);
            }
            // The long options as typed, for "did you mean".
            char names[sizeof kOptions / sizeof kOptions[0]][32];
            const char *words[sizeof kOptions / sizeof kOptions[0]];
            size_t k = 0;
            for (const option &o : kOptions) {
                if (o.name != nullptr) {
                    std::snprintf(names[k], sizeof names[k], "--%s", o.name);
                    words[k] = names[k];
                    ++k;
                }
            }
            words[k] = nullptr;
            return usageAbout("unknown option", word, words);
        }
        }
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (model != nullptr && !isSimulatedModel(model)) {
        char shown[128];
        char text[256];
        std::snprintf(text, sizeof text, "--simulate takes panasonic or somia, not '%s'",
                      printable(model, shown, sizeof shown));
        return usage(text);
    }
    if (optind >= argc) {
        return usage("no command given");
    }
    const char *command = argv[optind];
    const char *argument = optind + 1 < argc ? argv[optind + 1] : nullptr;
    int extra = argc - optind - 2;
    if (std::strcmp(command, "help") == 0) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    bool camera = among(command, kCameraCommands);
    if (!camera && !among(command, kOtherCommands)) {
        const char *known[32];
        size_t k = 0;
        for (const char *const *list : {kCameraCommands, kOtherCommands}) {
            for (const char *const *c = list; *c != nullptr && k + 1 < sizeof known / sizeof known[0]; ++c) {
                known[k++] = *c;
            }
        }
        known[k] = nullptr;
        return usageAbout("unknown command", command, known);
    }
    bool takesArgument = std::strcmp(command, "version") == 0;
    if (takesArgument ? (argument == nullptr || extra > 0) : argument != nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, takesArgument ? "'%s' takes one path" : "'%s' takes no argument",
                      command);
        return usage(text);
    }
    if (std::strcmp(command, "version") == 0) {
        return printFileVersion(argument);
    }
    if (model != nullptr) {
        int rc = simulate(model, given);
        if (rc != kExitOk) {
            return rc;
        }
        std::printf("(simulated %s camera)\n", model);
    }
    if (std::strcmp(command, "list") == 0) {
        return listDevices();
    }
    return runCommand(command);
}
