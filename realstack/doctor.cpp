// The doctor script of realstack-driver (realstack/cases): nembrel-camera doctor, as the tool was
// built, run as an ordinary user of the guest against the USB gadget camera on the real kernel
// stack. The guest has no udev: where a case has the rule installed, the driver does what the
// rule's line for the camera says (its GROUP and MODE, read from the rule file) to the hidraw
// node the kernel made, as udev would when the camera appears.
#include <grp.h>
#include <poll.h>

#include "driver.h"

namespace realstack {

namespace {

// One user of the guest, with the groups a login would give it.
struct User {
    const char *name;
    uid_t uid;
    gid_t groups[2]; // the primary group first; 0 for none
};
constexpr gid_t kPlugdev = 46; // Debian's
constexpr User kAlice = {"alice", 1000, {1000, kPlugdev}};
constexpr User kBob = {"bob", 1001, {1001, 0}};
const char *const kEtcGroup = "root:x:0:\nplugdev:x:46:alice\nalice:x:1000:\nbob:x:1001:\n";
const char *const kEtcPasswd = "root:x:0:0:root:/:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\n"
                               "bob:x:1001:1001::/home/bob:/bin/sh\n";

// A doctor case: the cases list names it in its log column.
struct Setup {
    const char *name;
    bool plugged;         // the camera is plugged in when doctor starts
    bool rule;            // the rule is installed (and applied to the camera's node)
    const User *user;     // who runs doctor
    const char *unplugAt; // the call and file ("openat:idProduct") at which the camera is pulled out, or null
    int exitCode;
    Lines problems; // the findings that are problems or not seen, in order
};
const Setup kSetups[] = {
    {"plugged", true, true, &kAlice, nullptr, 0, {}},
    {"no-rule", true, false, &kAlice, nullptr, 8, {"AccessRuleMissing", "RuleMissing"}},
    {"not-in-group", true, true, &kBob, nullptr, 9, {"AccessNotInGroup"}},
    {"unplugged", false, true, &kAlice, nullptr, 6, {"UsbNone", "DiscoveryNoDevices"}},
    // Pulled out as the usb check reads the camera's product id, as the hid check reads its
    // interface's class, and as the access check reads the node's ACL.
    {"unplug-in-usb", true, true, &kAlice, "openat:idProduct", 6, {"UsbGone", "DiscoveryNoDevices"}},
    {"unplug-in-hid", true, true, &kAlice, "openat:bInterfaceClass", 6, {"HidGone", "DiscoveryNoDevices"}},
    {"unplug-in-access", true, true, &kAlice, "lgetxattr:hidraw0", 6, {"AccessGone", "DiscoveryNoDevices"}},
};

bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// A quoted value of the rule line: KEY="value" (for GROUP and MODE) or KEY=="value" (a match).
std::string ruleValue(const std::string &line, const std::string &key)
{
    size_t at = line.find(key + "\"");
    if (at == std::string::npos) {
        return "";
    }
    at += key.size() + 1;
    size_t end = line.find('"', at);
    return end == std::string::npos ? "" : line.substr(at, end - at);
}

// What udev does with the installed rule as the camera's node appears: the group and mode of the
// line for the camera's USB ids.
void applyRule(const std::string &rule, const nembrel_camera_model &model, const std::string &node)
{
    char vendor[8];
    char product[8];
    snprintf(vendor, sizeof vendor, "%04x", model.vendor);
    snprintf(product, sizeof product, "%04x", model.product);
    for (const std::string &line : readLines(rule)) {
        if (line.empty() || line[0] == '#' || ruleValue(line, "ATTRS{idVendor}==") != vendor ||
            ruleValue(line, "ATTRS{idProduct}==") != product) {
            continue;
        }
        std::string groupName = ruleValue(line, "GROUP=");
        std::string mode = ruleValue(line, "MODE=");
        const group *g = getgrnam(groupName.c_str());
        check(g != nullptr && !mode.empty(), "the rule's line for %s gives group %s (%s), mode %s", model.title,
              groupName.c_str(), g != nullptr ? "known" : "not in /etc/group", mode.c_str());
        if (g != nullptr && !mode.empty()) {
            check(chown(node.c_str(), 0, g->gr_gid) == 0 &&
                      chmod(node.c_str(), static_cast<mode_t>(strtoul(mode.c_str(), nullptr, 8))) == 0,
                  "%s given group %s and mode %s, as udev would", node.c_str(), groupName.c_str(), mode.c_str());
        }
        return;
    }
    check(false, "%s has a line for %s", rule.c_str(), model.title);
}

// The USB device of these ids in sysfs ("1-1"), or "".
std::string usbPort(const nembrel_camera_model &model)
{
    std::string port;
    DIR *d = opendir("/sys/bus/usb/devices");
    while (d != nullptr && port.empty()) {
        const dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        std::string dir = std::string("/sys/bus/usb/devices/") + e->d_name;
        Lines v = readLines(dir + "/idVendor");
        Lines p = readLines(dir + "/idProduct");
        char vendor[8];
        char product[8];
        snprintf(vendor, sizeof vendor, "%04x", model.vendor);
        snprintf(product, sizeof product, "%04x", model.product);
        if (!v.empty() && !p.empty() && v[0] == vendor && p[0] == product) {
            port = e->d_name;
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return port;
}

struct DoctorOutput {
    int exitCode = -1; // -1: it did not exit (a signal, or it hung and was killed)
    Lines out;
};

// Runs `tool doctor ARGS` as the user, in a folder of the user's own (the host's working
// directory, where the log goes). With unplugAt, the preloaded library asks for the unplug at that
// file's opening, and unplug() is called before doctor goes on.
DoctorOutput runDoctor(const std::string &tool, const std::string &preload, const Setup &s, bool json,
                       const std::function<void()> &unplug)
{
    DoctorOutput run;
    std::string home = std::string("home-") + s.user->name + (json ? "" : "-text");
    mkdir(home.c_str(), 0700);
    check(chown(home.c_str(), s.user->uid, s.user->groups[0]) == 0, "%s is %s's", home.c_str(), s.user->name);
    std::string outFile = json ? "doctor.json" : "doctor.txt";
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int ask[2];
    int done[2];
    if (out < 0 || pipe(ask) != 0 || pipe(done) != 0) {
        check(false, "doctor's output file and pipes: %s", strerror(errno));
        return run;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // As a login of the user would be: its groups, then its ids, and nothing of root's left.
        gid_t groups[2];
        size_t n = 0;
        for (gid_t g : s.user->groups) {
            if (g != 0) {
                groups[n++] = g;
            }
        }
        if (setgroups(n, groups) != 0 || setgid(s.user->groups[0]) != 0 || setuid(s.user->uid) != 0 || setuid(0) == 0 ||
            chdir(home.c_str()) != 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
            _exit(126);
        }
        close(ask[0]);
        close(done[1]);
        std::string askEnv = "REALSTACK_UNPLUG_ASK=" + std::to_string(ask[1]);
        std::string doneEnv = "REALSTACK_UNPLUG_DONE=" + std::to_string(done[0]);
        std::string atEnv = std::string("REALSTACK_UNPLUG_AT=") + (s.unplugAt != nullptr ? s.unplugAt : "");
        std::string preloadEnv = "LD_PRELOAD=" + preload;
        std::string userEnv = std::string("USER=") + s.user->name;
        std::vector<char *> env = {const_cast<char *>("PATH=/bin"), &userEnv[0]};
        if (s.unplugAt != nullptr) {
            env.insert(env.end(), {&preloadEnv[0], &atEnv[0], &askEnv[0], &doneEnv[0]});
        }
        env.push_back(nullptr);
        const char *argv[] = {tool.c_str(), "doctor", json ? "--json" : nullptr, nullptr};
        execve(tool.c_str(), const_cast<char *const *>(argv), env.data());
        _exit(127);
    }
    close(out);
    close(ask[1]);
    close(done[0]);
    if (s.unplugAt != nullptr && json) {
        pollfd p = {ask[0], POLLIN, 0};
        char c = 0;
        bool asked = poll(&p, 1, 20000) == 1 && read(ask[0], &c, 1) == 1;
        check(asked, "doctor reached %s, where the camera is pulled out", s.unplugAt);
        if (asked) {
            unplug();
            check(write(done[1], &c, 1) == 1, "doctor goes on after the unplug");
        }
    }
    close(ask[0]);
    close(done[1]);
    // No hang: doctor is over in seconds, whatever it finds.
    double deadline = now() + 20;
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && now() < deadline) {
        sleepMs(20);
    }
    if (got == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        check(false, "doctor ended within 20 s");
    }
    run.exitCode = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readLines(outFile);
    return run;
}

// The value of "key": "value" in a line of --json's output (a finding's line has one of each).
std::string jsonField(const std::string &line, const std::string &key)
{
    std::string lead = "\"" + key + "\": \"";
    size_t at = line.find(lead);
    if (at == std::string::npos) {
        return "";
    }
    at += lead.size();
    size_t end = line.find('"', at);
    return end == std::string::npos ? "" : line.substr(at, end - at);
}

} // namespace

void runDoctorCase(const Case &c, const std::string &gadgetBinary, const std::string &tool, const std::string &preload)
{
    usb = true;
    const Setup *s = nullptr;
    for (const Setup &setup : kSetups) {
        s = c.log == setup.name ? &setup : s;
    }
    if (s == nullptr || tool.empty() || (s->unplugAt != nullptr && preload.empty())) {
        check(false, "a doctor setup \"%s\" (realstack/doctor.cpp), --doctor-tool and, to unplug, --doctor-preload",
              c.log.c_str());
        return;
    }
    const nembrel_camera_model &model = *nembrel_camera_model_at(nembrel_camera_model_named(c.model.c_str()));
    mkdir("/etc", 0755);
    check(writeFile("/etc/group", kEtcGroup) && writeFile("/etc/passwd", kEtcPasswd), "/etc/group and /etc/passwd");
    // The rule where the package installs it, or none.
    const std::string installed = "/usr/lib/udev/rules.d/70-nembrel-camera.rules";
    unlink(installed.c_str());
    if (s->rule) {
        Lines rule = readLines(gData + "/70-nembrel-camera.rules");
        std::string text;
        for (const std::string &l : rule) {
            text += l + "\n";
        }
        for (const char *dir : {"/usr", "/usr/lib", "/usr/lib/udev", "/usr/lib/udev/rules.d"}) {
            mkdir(dir, 0755);
        }
        check(!rule.empty() && writeFile(installed, text), "the rule installed in %s", installed.c_str());
    }

    Camera cam;
    std::string port;
    std::string node;
    if (s->plugged) {
        cam.start(gadgetBinary, c.model.c_str(), c.options);
        node = waitForCamera(model.vendor, model.product, true, false);
        port = usbPort(model);
        check(!node.empty() && !port.empty(), "the camera on the bus at %s, its node %s", port.c_str(), node.c_str());
        if (s->rule && !node.empty()) {
            applyRule(installed, model, node);
        }
    }
    auto unplug = [&] {
        check(cam.stop(), "camera unplugged itself on SIGTERM");
        std::string gone = "/sys/bus/usb/devices/" + port;
        for (int i = 0; i < 500 && access(gone.c_str(), F_OK) == 0; ++i) {
            sleepMs(10);
        }
        waitForHidraw(false);
        for (int i = 0; i < 500 && access(node.c_str(), F_OK) == 0; ++i) {
            sleepMs(10);
        }
        check(access(gone.c_str(), F_OK) != 0 && access(node.c_str(), F_OK) != 0, "%s and %s are gone", gone.c_str(),
              node.c_str());
    };
    double t0 = now();
    DoctorOutput json = runDoctor(tool, preload, *s, true, unplug);
    printf("  doctor took %.1f s\n", now() - t0);
    Lines problems;
    bool whole = false;
    for (const std::string &line : json.out) {
        printf("doctor --json| %s\n", line.c_str());
        std::string verdict = jsonField(line, "verdict");
        if (verdict == "problem" || verdict == "not-seen") {
            problems.push_back(jsonField(line, "message"));
        }
        whole = whole || line.find("], \"exit_code\": " + std::to_string(s->exitCode) + ", \"meaning\"") == 0;
    }
    expectEq(json.exitCode, s->exitCode, "doctor's exit code");
    check(whole, "the report ends with the exit code %d", s->exitCode);
    expectLines(problems, s->problems, "doctor's problems");
    if (s->unplugAt == nullptr) {
        // What the field engineer reads, for the guide.
        DoctorOutput text = runDoctor(tool, preload, *s, false, unplug);
        for (const std::string &line : text.out) {
            printf("doctor| %s\n", line.c_str());
        }
        expectEq(text.exitCode, s->exitCode, "doctor's exit code, without --json");
    }
    if (cam.pid > 0) {
        check(cam.stop(), "camera ended cleanly");
    }
    check(access(installed.c_str(), F_OK) != 0 || unlink(installed.c_str()) == 0, "the rule removed again");
}

} // namespace realstack
