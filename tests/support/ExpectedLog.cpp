/*
 * Parses and compares the expected texts the tests check logs against. readSession turns a session
 * file of "init", "report" and "pauses" lines into a Session. find looks for a file in a
 * ':'-separated list of folders. readLog loads a scenario's lines with "@NAME@" values put in.
 * difference compares logged lines with expected ones through lineMatches, where a trailing '*'
 * means a prefix match. No function keeps state between calls.
 */
#include "ExpectedLog.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace expected {

bool readSession(const std::string &path, Session *out, std::string *why)
{
    std::ifstream in(path);
    if (!in) {
        *why = path + ": cannot be read";
        return false;
    }
    *out = Session();
    bool sawInit = false;
    bool sawPauses = false;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Everything from the first '#' on is dropped, and a line left blank is skipped.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string key;
        if (!(words >> key)) {
            continue;
        }
        bool ok = false;
        // A second init line matches no branch, so ok stays false and the read fails.
        if (key == "init" && !sawInit) {
            sawInit = ok = static_cast<bool>(words >> out->init);
        } else if (key == "report") {
            std::string cmd;
            size_t length = 0;
            char *end = nullptr;
            if (words >> cmd >> length) {
                // Base 0 takes "0x1F", "031" or "31"; the whole word must be a number of at most
                // 0xFF, and the length at least 2 (command byte and report ID).
                unsigned long c = std::strtoul(cmd.c_str(), &end, 0);
                ok = *end == '\0' && c <= 0xFF && length >= 2;
                out->reports.emplace_back(static_cast<unsigned>(c), length);
            }
        } else if (key == "pauses" && !sawPauses) {
            unsigned long ms = 0;
            while (words >> ms) {
                out->pausesMs.push_back(ms);
            }
            // The loop stops at the first word that is no number; only reaching the line's end
            // counts, so "pauses 5 x" fails.
            sawPauses = ok = words.eof();
        }
        std::string rest;
        // Any word left over makes the line wrong, e.g. "init 2 3".
        if (!ok || words >> rest) {
            *why = path + ":" + std::to_string(n) + ": cannot read '" + line + "'";
            return false;
        }
    }
    if (!sawInit || !sawPauses || out->reports.empty()) {
        *why = path + ": needs an init line, a report line at least and a pauses line";
        return false;
    }
    return true;
}

std::string find(const std::string &dirs, const std::string &name)
{
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        std::ifstream in(dir + "/" + name);
        if (in) {
            return dir + "/" + name;
        }
    }
    return "";
}

bool readLog(const std::string &dir, const std::string &scenario, const Values &values, Lines *out)
{
    std::ifstream in(dir + "/" + scenario + ".txt");
    if (!in) {
        return false;
    }
    out->clear();
    std::string line;
    while (std::getline(in, line)) {
        for (const auto &v : values) {
            const std::string name = "@" + v.first + "@";
            // Searching on after the put-in value keeps a value that holds "@NAME@" from being
            // replaced again without end.
            for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + v.second.size())) {
                line.replace(at, name.size(), v.second);
            }
        }
        out->push_back(line);
    }
    // Reaching the end of the file sets eof and fail but not bad, so only a read error gives
    // false.
    return !in.bad();
}

bool lineMatches(const std::string &got, const std::string &want)
{
    if (!want.empty() && want.back() == '*') {
        // For want "abc*", the first 3 bytes of got must be "abc"; a got shorter than that fails.
        return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    }
    return got == want;
}

std::string difference(const Lines &got, const Lines &want)
{
    // Taking the longer count makes extra lines on either side show, paired with "(none)".
    size_t n = got.size() > want.size() ? got.size() : want.size();
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < n; ++i) {
        same = lineMatches(got[i], want[i]);
    }
    if (same) {
        return "";
    }
    std::string text;
    char line[64];
    for (size_t i = 0; i < n; ++i) {
        bool m = i < got.size() && i < want.size() && lineMatches(got[i], want[i]);
        snprintf(line, sizeof line, "%s %3zu got  [", m ? " " : "!", i);
        text += line + (i < got.size() ? got[i] : "(none)") + "]\n";
        if (!m) {
            snprintf(line, sizeof line, "! %3zu want [", i);
            text += line + (i < want.size() ? want[i] : "(none)") + "]\n";
        }
    }
    return text;
}

} // namespace expected
