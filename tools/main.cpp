// nembrel-camera: the camera and the version library from the command line, without the host.
#include <getopt.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "Doctor.h"
#include "ExitCodes.h"
#include "LibraryFile.h"
#include "Printable.h"
#include "CameraModels.h"
#include "Simulate.h"
#include "Suggest.h"

namespace {

// Returns kExitUsage so that every caller can hand the result straight back from main.
int usage(const char *what)
{
    std::fprintf(stderr, "nembrel-camera: %s\nRun 'nembrel-camera --help' for the commands.\n", what);
    return kExitUsage;
}

// A usage error about a word the user typed, with the nearest known word when there is one.
int usageAbout(const char *what, const char *word, const char *const *known)
{
    // The typed word passes through printable() so control characters cannot reach the terminal; a
    // long word is cut to fit.
    char shown[256];
    char text[512];
    const char *near = nearestWord(word, known);
    std::snprintf(text, sizeof text, "%s '%s'%s%s%s", what, printable(word, shown, sizeof shown),
                  near != nullptr ? "; did you mean '" : "", near != nullptr ? near : "",
                  near != nullptr ? "'?" : "");
    return usage(text);
}

// An unknown option: the word as typed (without any "=value"), and the nearest long option.
int unknownOption(const char *typed, int shortOption)
{
    char word[64];
    if (shortOption != 0) {
        std::snprintf(word, sizeof word, "-%c", shortOption);
    } else {
        size_t len = std::strcspn(typed, "=");
        // Drops any "=value" and keeps at most 63 characters, so "--foo=1" is reported as "--foo".
        std::snprintf(word, sizeof word, "%.*s", static_cast<int>(len < 63 ? len : 63), typed);
    }
    // A prefix of several long options (getopt_long takes any other prefix as the option).
    if (shortOption == 0 && std::strncmp(word, "--", 2) == 0 && word[2] != '\0') {
        char text[512];
        int w = std::snprintf(text, sizeof text, "ambiguous option '%s' (", word);
        int matches = 0;
        for (size_t k = 0; k < kToolOptionCount && w > 0 && static_cast<size_t>(w) < sizeof text; ++k) {
            if (std::strncmp(kToolOptions[k].name, word + 2, std::strlen(word + 2)) == 0) {
                w += std::snprintf(text + w, sizeof text - static_cast<size_t>(w), "%s--%s",
                                   matches++ > 0 ? ", " : "", kToolOptions[k].name);
            }
        }
        // Two bytes must remain for ")" and the terminator; without them the plain unknown-option
        // message is used.
        if (matches > 1 && w > 0 && static_cast<size_t>(w) + 2 <= sizeof text) {
            std::snprintf(text + w, sizeof text - static_cast<size_t>(w), ")");
            return usage(text);
        }
    }
    // The names get their "--" so nearestWord compares them with the word as typed, dashes
    // included.
    char names[kMaxToolOptions][32];
    const char *words[kMaxToolOptions + 1];
    for (size_t k = 0; k < kToolOptionCount; ++k) {
        std::snprintf(names[k], sizeof names[k], "--%s", kToolOptions[k].name);
        words[k] = names[k];
    }
    words[kToolOptionCount] = nullptr;
    return usageAbout("unknown option", word, words);
}

// An option given without what it takes.
int missingArgument(int id)
{
    if (id == kOptionSimulate) {
        return usage("--simulate takes a model: " NEMBREL_CAMERA_NAMES_OR);
    }
    char text[128];
    for (size_t k = 0; k < kToolOptionCount; ++k) {
        const ToolOption &o = kToolOptions[k];
        if (o.id == id && o.argument != nullptr) {
            std::snprintf(text, sizeof text, "--%s takes %s", o.name, o.argument);
            return usage(text);
        }
    }
    return usage("an option lacks its argument");
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the locale from the environment; printable() depends on it for the UTF-8 test and
    // iswprint.
    std::setlocale(LC_ALL, "");
    // getopt_long's tables, from the one table of options.
    option longOptions[kMaxToolOptions + 1];
    // The leading ':' makes getopt_long return ':' for a missing argument instead of '?', so
    // missingArgument and unknownOption can be told apart.
    char shortOptions[2 * kMaxToolOptions + 2] = ":";
    size_t s = 1;
    for (size_t k = 0; k < kToolOptionCount; ++k) {
        const ToolOption &o = kToolOptions[k];
        // With a null flag, getopt_long returns val, so the switch sees each option's id whether
        // it was given long or short.
        longOptions[k] = {o.name, o.argument != nullptr ? required_argument : no_argument, nullptr, o.id};
        if (o.shortName != 0) {
            shortOptions[s++] = o.shortName;
            if (o.argument != nullptr) {
                shortOptions[s++] = ':';
            }
        }
    }
    shortOptions[s] = '\0';
    longOptions[kToolOptionCount] = {nullptr, 0, nullptr, 0};

    const char *model = nullptr;
    bool help = false;
    bool version = false;
    const char *logDir = nullptr;
    bool json = false;
    // Silences getopt's own messages; the tool writes its own through usage().
    opterr = 0;
    for (;;) {
        int previous = optind;
        int id = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case kOptionHelp:
            help = true;
            break;
        case kOptionVerbose:
            setVerbose(true);
            break;
        case kOptionVersion:
            version = true;
            break;
        case kOptionSimulate:
            model = optarg;
            break;
        case kOptionCameraLibrary:
            chooseLibraryFile(ToolLibrary::kCamera, optarg);
            break;
        case kOptionVersionLibrary:
            chooseLibraryFile(ToolLibrary::kVersion, optarg);
            break;
        case kOptionSimulatorLibrary:
            chooseLibraryFile(ToolLibrary::kSimulator, optarg);
            break;
        case kOptionLogDir:
            logDir = optarg;
            break;
        case kOptionJson:
            json = true;
            break;
        case ':':
            return missingArgument(optopt);
        default:
            // optopt is 0 for an unknown long option and the letter for an unknown short one.
            return unknownOption(argv[optind > previous ? optind - 1 : previous], optopt);
        }
    }
    // Help and version win once parsing succeeds, even with no command or a bad --simulate model.
    if (help) {
        printHelp(stdout);
        return kExitOk;
    }
    if (version) {
        printVersion(stdout);
        return kExitOk;
    }
    // Checked here so that a bad model is a usage error before anything is loaded.
    if (model != nullptr && !isSimulatedModel(model)) {
        char shown[128];
        char text[256];
        std::snprintf(text, sizeof text, "--simulate takes " NEMBREL_CAMERA_NAMES_OR ", not '%s'",
                      printable(model, shown, sizeof shown));
        return usage(text);
    }
    if (optind >= argc) {
        return usage("no command given");
    }
    const char *name = argv[optind];
    const char *argument = optind + 1 < argc ? argv[optind + 1] : nullptr;
    // Words beyond the command and its argument: with argc 5 and optind 2, extra is 1.
    int extra = argc - optind - 2;
    const Command *command = findCommand(name);
    if (command == nullptr) {
        const char *known[kMaxCommands + 1];
        for (size_t k = 0; k < kCommandCount; ++k) {
            known[k] = kCommands[k].name;
        }
        known[kCommandCount] = nullptr;
        return usageAbout("unknown command", name, known);
    }
    bool takesArgument = command->argument != nullptr;
    // A command with an argument needs exactly one word after it; any other command needs none.
    if (takesArgument ? (argument == nullptr || extra > 0) : argument != nullptr) {
        char text[256];
        if (takesArgument) {
            // "PATH" as a word of the sentence.
            char what[32];
            size_t k = 0;
            // The argument's name is lowercased to sit in the sentence and cut to 31 characters.
            for (; command->argument[k] != '\0' && k + 1 < sizeof what; ++k) {
                what[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(command->argument[k])));
            }
            what[k] = '\0';
            std::snprintf(text, sizeof text, "'%s' takes one %s", command->name, what);
        } else {
            std::snprintf(text, sizeof text, "'%s' takes no argument", command->name);
        }
        return usage(text);
    }
    // Taken by doctor alone: elsewhere they would be dropped without a word.
    if ((logDir != nullptr || json) && std::strcmp(command->name, "doctor") != 0) {
        return usage("--log-dir and --json are options of 'doctor' only");
    }
    // An empty name (a script's unset variable) would have the log looked for in "/".
    if (logDir != nullptr && logDir[0] == '\0') {
        return usage("--log-dir takes a folder, not an empty name");
    }
    chooseDoctorOptions(logDir, json);
    // Only commands that load the HID layer or the camera library are simulated, and simulate()
    // must run before run(), because the simulated camera has to be in the process-wide scope
    // before the camera library loads.
    bool hid = command->loads == Loads::kHidLayer || command->loads == Loads::kCameraLibrary;
    if (model != nullptr && hid) {
        int rc = simulate(model);
        if (rc != kExitOk) {
            return rc;
        }
        // With --json the banner is left out, so stdout carries only the JSON.
        if (!json) {
            std::printf("(simulated %s camera)\n", model);
        }
    }
    return command->run(argument);
}
