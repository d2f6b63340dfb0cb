// nembrel-camera-manual IN OUT: the manual page, with its commands, options, exit codes and
// library files written from the tool's own tables in place of the marker lines of IN
// (".\" nembrel-camera: commands" and the like). Run by the build; not installed.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "ExitCodes.h"
#include "LibraryFile.h"
#include "ToolPaths.h"

namespace {

// Text for roff: a backslash as \e, a hyphen that starts a word (an option) as \-, a line that
// would start with a control character guarded with \&.
void roff(FILE *out, const char *text)
{
    if (text[0] == '.' || text[0] == '\'') {
        std::fputs("\\&", out);
    }
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\\') {
            std::fputs("\\e", out);
        } else if (*p == '-' && (p == text || p[-1] == ' ' || p[-1] == '-' || p[-1] == '(')) {
            std::fputs("\\-", out);
        } else {
            std::fputc(*p, out);
        }
    }
}

// A help text as a sentence: its first letter in capitals, a full stop at the end.
void sentence(FILE *out, const char *text)
{
    char first[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), '\0'};
    roff(out, first);
    if (text[0] != '\0') {
        roff(out, text + 1);
    }
    std::fputs(".\n", out);
}

void commands(FILE *out)
{
    for (size_t i = 0; i < kCommandCount; ++i) {
        const Command &c = kCommands[i];
        std::fputs(".TP\n", out);
        if (c.argument != nullptr) {
            std::fprintf(out, ".BI %s \" %s\"\n", c.name, c.argument);
        } else {
            std::fprintf(out, ".B %s\n", c.name);
        }
        sentence(out, c.help);
    }
}

void options(FILE *out)
{
    for (size_t i = 0; i < kToolOptionCount; ++i) {
        const ToolOption &o = kToolOptions[i];
        std::fputs(".TP\n", out);
        if (o.argument != nullptr) {
            std::fprintf(out, ".BI \\-\\-%s= %s\n", o.name, o.argument);
        } else if (o.shortName != 0) {
            std::fputs(".B \\-", out);
            std::fputc(o.shortName, out);
            std::fputs(", \\-\\-", out);
            roff(out, o.name);
            std::fputc('\n', out);
        } else {
            std::fputs(".B \\-\\-", out);
            roff(out, o.name);
            std::fputc('\n', out);
        }
        sentence(out, o.help);
    }
}

void exitCodes(FILE *out)
{
    for (const ExitCodeMeaning &e : kExitCodes) {
        std::fprintf(out, ".TP\n.B %d\n", static_cast<int>(e.code));
        sentence(out, e.meaning);
    }
}

void libraries(FILE *out)
{
    static const ToolLibrary kLoaded[] = {ToolLibrary::kCamera, ToolLibrary::kVersion, ToolLibrary::kSimulator};
    for (ToolLibrary which : kLoaded) {
        std::fputs(".TP\n.I ", out);
        roff(out, libraryFile(which));
        std::fputc('\n', out);
        char text[256];
        std::snprintf(text, sizeof text, "%s, loaded from this file only", libraryRole(which));
        sentence(out, text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nembrel-camera-manual IN OUT\n");
        return 2;
    }
    FILE *in = std::fopen(argv[1], "r");
    FILE *out = in != nullptr ? std::fopen(argv[2], "w") : nullptr;
    if (out == nullptr) {
        std::perror("nembrel-camera-manual");
        return 1;
    }
    static const struct {
        const char *marker;
        void (*write)(FILE *);
    } kSections[] = {{".\\\" nembrel-camera: commands\n", commands},
                     {".\\\" nembrel-camera: options\n", options},
                     {".\\\" nembrel-camera: exit codes\n", exitCodes},
                     {".\\\" nembrel-camera: libraries\n", libraries}};
    char line[4096];
    int used = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        bool replaced = false;
        for (const auto &s : kSections) {
            if (std::strcmp(line, s.marker) == 0) {
                s.write(out);
                replaced = true;
                ++used;
            }
        }
        if (!replaced) {
            std::fputs(line, out);
        }
    }
    bool ok = used == static_cast<int>(sizeof kSections / sizeof kSections[0]) && std::ferror(in) == 0;
    std::fclose(in);
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "nembrel-camera-manual: %s lacks a marker line, or could not be written\n", argv[1]);
        // A page cut short or without a section must not be taken as built by the next build.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
