#include "UnplugSweep.h"

#include <cstdio>
#include <fstream>

#include "Nembrel.h"
#include "NembrelJni.h"

namespace sweep {

namespace {

struct Step {
    const char *name;
    int (*call)();
};

int freezeCall()
{
    return static_cast<int>(NEMBREL_JNI(freeze)(nullptr, nullptr));
}
int unfreezeCall()
{
    return static_cast<int>(NEMBREL_JNI(unfreeze)(nullptr, nullptr));
}
int saveCall()
{
    return static_cast<int>(NEMBREL_JNI(save)(nullptr, nullptr));
}

// The session during which the camera is pulled out; the host lets its user pause before
// resume, whose read takes the oldest answer waiting.
const Step kSession[] = {{"init", init},
                         {"selectDevice", selectDevice},
                         {"openDevice", openDevice},
                         {"toggleLight", toggleLight},
                         {"toggleZoom", toggleZoom},
                         {"freeze", freezeCall},
                         {"unfreeze", unfreezeCall},
                         {"save", saveCall},
                         {"resume", resume}};
// With the camera back, the host goes on with the handle it kept...
const Step kKeptHandle[] = {
    {"init", init}, {"selectDevice", selectDevice}, {"openDevice", openDevice}, {"toggleLight", toggleLight}};
// ...then recovers: a release, and the camera found, selected and opened again. The log was
// closed by the release, so these calls leave no line.
const Step kRecovery[] = {{"unselect", unselect},         {"init", init},
                          {"selectDevice", selectDevice}, {"openDevice", openDevice},
                          {"toggleLight", toggleLight},   {"unselect", unselect}};

void replaceAll(std::string &line, const std::string &from, const std::string &to)
{
    if (from.empty()) {
        return;
    }
    for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
        line.replace(at, from.size(), to);
    }
}

// The log's texts without their time stamps ("Fri Dec 11 15:47:30 2026" and a tab).
Lines logTexts()
{
    Lines texts;
    std::ifstream in("HIDWrapperJ.log");
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        texts.push_back(tab == 24 ? line.substr(25) : line);
    }
    return texts;
}

template <size_t N> void steps(Rig &rig, const Step (&list)[N], Lines &out, bool settleBeforeResume = false)
{
    for (const Step &s : list) {
        bool plugged = rig.pluggedIn();
        if (settleBeforeResume && std::string(s.name) == "resume") {
            rig.settle();
        }
        out.push_back(std::string(s.name) + " " + std::to_string(s.call()));
        if (plugged && !rig.pluggedIn()) {
            out.push_back("  (the camera was pulled out during " + std::string(s.name) + ")");
        }
    }
}

} // namespace

Lines run(Rig &rig, bool somia, int n, int *sessionCalls)
{
    Lines out;
    out.push_back(n > 0 ? "== the camera pulled out before device call " + std::to_string(n)
                        : "== the camera pulled out after the session");
    std::string path = rig.start(somia, n);
    steps(rig, kSession, out, true);
    if (sessionCalls != nullptr) {
        *sessionCalls = rig.deviceCalls();
    }
    if (rig.pluggedIn()) {
        rig.unplug();
    }
    std::string path2 = rig.plugIn();
    out.push_back("-- plugged back in; the host goes on with its handle");
    steps(rig, kKeptHandle, out);
    out.push_back("-- the host releases the camera and opens it again");
    steps(rig, kRecovery, out);
    out.push_back("-- log");
    Lines log = logTexts();
    out.insert(out.end(), log.begin(), log.end());
    out.push_back("-- received");
    Lines got = rig.received();
    out.insert(out.end(), got.begin(), got.end());
    rig.finish();
    for (std::string &line : out) {
        replaceAll(line, path, "@PATH@");
        if (path2 != path) {
            replaceAll(line, path2, "@PATH2@");
        }
    }
    return out;
}

Lines sweep(Rig &rig, bool somia)
{
    int calls = 0;
    Lines all = run(rig, somia, 0, &calls);
    for (int n = 1; n <= calls; ++n) {
        Lines one = run(rig, somia, n);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

std::string expectedName(bool somia)
{
    return somia ? "unplug-sweep-somia" : "unplug-sweep-panasonic";
}

} // namespace sweep
