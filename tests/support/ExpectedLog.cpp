#include "ExpectedLog.h"

#include <cstdio>
#include <fstream>

namespace expected {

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
            for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + v.second.size())) {
                line.replace(at, name.size(), v.second);
            }
        }
        out->push_back(line);
    }
    return !in.bad();
}

bool lineMatches(const std::string &got, const std::string &want)
{
    if (!want.empty() && want.back() == '*') {
        return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    }
    return got == want;
}

std::string difference(const Lines &got, const Lines &want)
{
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
