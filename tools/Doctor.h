// nembrel-camera doctor: why the camera does nothing for this user, and what fixes it. A table of
// checks, run in order, each giving findings from one table of messages; the command's lines,
// its --json objects and the field engineer's guide (nembrel-camera-doctor-guide) are all made
// from these two tables.
#pragma once

#include <cstddef>
#include <cstdio>

#include "ExitCodes.h"

// The order matters: report() indexes its text leads by this value. In a tally only kProblem sets
// the exit code and only kNotSeen sets notSeen. kOk and kNote findings are counted but leave the
// code at kExitOk.
enum class Verdict { kOk, kProblem, kNote, kNotSeen };

// Every message a check can give: its name, check, verdict, exit code (for a problem), text and
// fix. A text's <words> are filled in when it is given; the guide shows them as they are.
#define NEMBREL_DOCTOR_MESSAGES(X)                                                                                     \
    X(UsbFound, "usb", kOk, kExitOk, "<model> camera (USB id <id>) on the bus at <port>: <maker> / <product>", "")     \
    X(UsbNone, "usb", kProblem, kExitNotOnBus, "no camera on the USB bus (looked for <ids>)",                          \
      "plug the camera into a USB port of the computer itself, not a hub or a front panel, or try another cable; "     \
      "in a virtual machine, pass the camera's USB device through")                                                    \
    X(UsbUnknown, "usb", kProblem, kExitNotOnBus,                                                                      \
      "the device at <port> (USB id <id>: <maker> / <product>) has a camera maker's vendor id but is no model this "   \
      "version knows",                                                                                                 \
      "check the camera's model: this version drives <models>; a newer version of the packages may know it")           \
    X(UsbGone, "usb", kProblem, kExitNotOnBus, "the device at <port> went away while it was read (<what>)",            \
      "plug the camera in firmly (a loose cable, or a hub that loses power), wait a few seconds and run "              \
      "'nembrel-camera doctor' again")                                                                                 \
    X(UsbNotSeen, "usb", kNotSeen, kExitNotSeen, "<path> cannot be read (<error>)",                                    \
      "in a container, give it the host's /sys; or run 'sudo nembrel-camera doctor' to see what this user cannot")     \
    X(HidNode, "hid", kOk, kExitOk, "<port>: interface <interface> is bound to <driver>; its hidraw node is <node>",   \
      "")                                                                                                              \
    X(HidNoInterface, "hid", kProblem, kExitNoNode, "<port>: no HID interface of the camera is bound to a driver",     \
      "sudo modprobe usbhid, then unplug the camera and plug it in again")                                             \
    X(HidNoHidraw, "hid", kProblem, kExitNoNode,                                                                       \
      "<port>: interface <interface> is bound to <driver>, but has no hidraw "                                         \
      "node",                                                                                                          \
      "sudo modprobe hidraw, then unplug the camera and plug it in again")                                             \
    X(HidNodeMissing, "hid", kProblem, kExitNoNode,                                                                    \
      "<port>: the kernel made <name> (device <dev>), but <node> is missing",                                          \
      "sudo udevadm trigger --subsystem-match=hidraw; in a container, pass <node> through")                            \
    X(HidNodeWrong, "hid", kProblem, kExitNoNode, "<node> is not the camera's node (<what>)",                          \
      "sudo udevadm trigger --subsystem-match=hidraw (udev makes the node again)")                                     \
    X(HidGone, "hid", kProblem, kExitNotOnBus, "<port> went away while it was read (<what>)",                          \
      "plug the camera in firmly (a loose cable, or a hub that loses power), wait a few seconds and run "              \
      "'nembrel-camera doctor' again")                                                                                 \
    X(AccessOk, "access", kOk, kExitOk,                                                                                \
      "<user> may read and write <node> <how> (owner <owner>, group <group>, mode "                                    \
      "<mode>)",                                                                                                       \
      "")                                                                                                              \
    X(AccessRuleMissing, "access", kProblem, kExitRuleNotApplied,                                                      \
      "<node> is root's alone (owner <owner>, group <group>, mode <mode>, no ACL for a user): no udev rule for the "   \
      "cameras is installed",                                                                                          \
      "sudo apt install nembrel-camera (it installs the rule), or copy 70-nembrel-camera.rules to "                    \
      "/etc/udev/rules.d/; then unplug the camera and plug it in again")                                               \
    X(AccessRuleNotApplied, "access", kProblem, kExitRuleNotApplied,                                                   \
      "<node> is root's alone (owner <owner>, group <group>, mode <mode>, no ACL for a user): udev did not apply the " \
      "rule to it",                                                                                                    \
      "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw")                                \
    X(AccessNotInGroup, "access", kProblem, kExitUserNotAllowed,                                                       \
      "<user> is not in the group <group> that may use <node> (mode <mode>), and <seat>",                              \
      "sudo usermod -aG <group_arg> \"$USER\", then log out and in (or log in at the computer's own screen)")          \
    X(AccessNotYet, "access", kProblem, kExitUserNotAllowed,                                                           \
      "<user> is in the group <group> in /etc/group, but this login is not: it began before the user was added",       \
      "log out and in again (or restart the computer), then run 'nembrel-camera doctor' again")                        \
    X(AccessSeatNoAcl, "access", kProblem, kExitUserNotAllowed,                                                        \
      "<user> has a session at <seat>, but the ACL of <node> does not name this user, and the group <group> is not "   \
      "this user's",                                                                                                   \
      "make that session the active one (switch to it at the screen), or sudo usermod -aG <group_arg> \"$USER\", "     \
      "then "                                                                                                          \
      "log out and in")                                                                                                \
    X(AccessDenied, "access", kProblem, kExitUserNotAllowed,                                                           \
      "<user> may not read and write <node>: <how> (owner <owner>, group <group>, mode <mode>)",                       \
      "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw, so that the rule gives the "    \
      "node its group and mode again")                                                                                 \
    X(AccessGone, "access", kProblem, kExitNotOnBus, "<node> went away while it was read (<what>)",                    \
      "plug the camera in firmly (a loose cable, or a hub that loses power), wait a few seconds and run "              \
      "'nembrel-camera doctor' again")                                                                                 \
    X(AccessAclNotSeen, "access", kNotSeen, kExitNotSeen, "the ACL of <node> cannot be read",                          \
      "sudo getfacl <node> shows it")                                                                                  \
    X(RuleApplied, "rule", kOk, kExitOk,                                                                               \
      "<rule> has a line for each model, and udev's record of <node> has its tag "                                     \
      "uaccess",                                                                                                       \
      "")                                                                                                              \
    X(RuleInstalled, "rule", kOk, kExitOk, "<rule> has a line for each model", "")                                     \
    X(RuleMissing, "rule", kProblem, kExitRuleNotApplied,                                                              \
      "no 70-nembrel-camera.rules in /etc/udev/rules.d, /run/udev/rules.d, /usr/lib/udev/rules.d or "                  \
      "/lib/udev/rules.d",                                                                                             \
      "sudo apt install nembrel-camera (or copy 70-nembrel-camera.rules to /etc/udev/rules.d/), then sudo udevadm "    \
      "control --reload && sudo udevadm trigger --subsystem-match=hidraw")                                             \
    X(RuleLacksModel, "rule", kProblem, kExitRuleNotApplied, "<rule> has no line for the <model> model (USB id <id>)", \
      "sudo apt install --reinstall nembrel-camera (or copy this version's 70-nembrel-camera.rules over it), then "    \
      "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw")                                \
    X(RuleNotSeen, "rule", kNotSeen, kExitNotSeen, "<rule> cannot be read (<error>): its lines are not known here",    \
      "run 'sudo nembrel-camera doctor' to see what this user cannot")                                                 \
    X(RuleNotApplied, "rule", kProblem, kExitRuleNotApplied,                                                           \
      "<rule> is installed, but udev's record of <node> lacks its tag uaccess: the rule was not applied to it",        \
      "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=hidraw")                                \
    X(RuleNoRecord, "rule", kNote, kExitOk,                                                                            \
      "udev has no record of <node> here (<what>): udev may not run (a container)", "")                                \
    X(DiscoveryChosen, "discovery", kOk, kExitOk,                                                                      \
      "entry <entry> of <count>, <path> (<model> camera): init() gives "                                               \
      "<order>",                                                                                                       \
      "")                                                                                                              \
    X(DiscoveryNoDevices, "discovery", kProblem, kExitNoCameraChosen,                                                  \
      "the HID layer lists no device at all: init() gives 0",                                                          \
      "see the checks above; in a container or a virtual machine, pass the camera's /dev/hidraw node through")         \
    X(DiscoveryNoCamera, "discovery", kProblem, kExitNoCameraChosen,                                                   \
      "none of the <count> entries of the HID layer is a camera: init() gives -1",                                     \
      "see the checks above: the camera must be on the bus with a hidraw node")                                        \
    X(DiscoveryPassedOver, "discovery", kProblem, kExitNoCameraChosen,                                                 \
      "<path> has the <model> camera's ids but usage page <page>, which discovery passes over: init() gives -1",       \
      "use the camera library's own hidapi (its hidraw backend), as the packages install it")                          \
    X(DiscoveryNoHidLayer, "discovery", kProblem, kExitFilesMismatch, "the HID library could not be loaded (<what>)",  \
      "sudo apt install --reinstall libnembrel-jni")                                                                   \
    X(LogOk, "log", kOk, kExitOk, "the library could write its log <file> (<how>)", "")                                \
    X(LogNoAccess, "log", kProblem, kExitNoLog,                                                                        \
      "the library could not write its log <file>: <reason>; the camera works, without a log",                         \
      "start the host in a folder this user may write (its working directory), or let this user write <dir>")          \
    X(LogNotOurs, "log", kProblem, kExitNoLog,                                                                         \
      "the library would not write its log <file>: <reason>; it keeps no log rather than write a file another user "   \
      "chose",                                                                                                         \
      "look at it (ls -l): remove it if it is not the log, or start the host in a folder of its own")                  \
    X(LogNoFolder, "log", kProblem, kExitNoLog, "the library could not write its log <file>: <reason>",                \
      "create the folder, or start the host in a folder that exists")                                                  \
    X(LogFailed, "log", kProblem, kExitNoLog, "the library could not write its log <file>: <reason>",                  \
      "check the file system (mounted read-only? full?), or start the host in another folder")                         \
    X(FileOk, "files", kOk, kExitOk, "<role> <file>: <origin>", "")                                                    \
    X(FileMissing, "files", kProblem, kExitFilesMismatch, "<role> <file> is missing",                                  \
      "sudo apt install --reinstall <package>")                                                                        \
    X(FileRefused, "files", kProblem, kExitFilesMismatch, "<role> <file> would not be loaded: <why>",                  \
      "make it and its folders root's and closed to others, or sudo apt install --reinstall <package>")                \
    X(FileOtherVersion, "files", kProblem, kExitFilesMismatch,                                                         \
      "<role> <file> is of <package> <version>, the tool of version <tool>",                                           \
      "sudo apt install --reinstall libnembrel-jni libnembrel-java nembrel-camera, all of one version")                \
    X(FileNotPackaged, "files", kProblem, kExitFilesMismatch,                                                          \
      "<role> <file> belongs to no package, while the tool is nembrel-camera <tool>: a file of another install",       \
      "sudo apt install --reinstall <package>")                                                                        \
    X(FileJarMissing, "files", kNote, kExitOk, "the host classes' jar <file> is not there (a host may bring its own)", \
      "")                                                                                                              \
    X(FileShadow, "files", kProblem, kExitFilesMismatch,                                                               \
      "another <name> at <file>, in the Java runtime's library path: a host may load it instead of <expected>",        \
      "remove it (sudo rm <file>) unless a host needs it; a host may name its file with -Dnembrel.library=")

// Each enumerator comes from one X row of the macro, in the same order. Its value is therefore its
// row's index in kDoctorMessages, and Count is the number of rows. A new message needs only a new
// X line.
enum class DoctorMessage {
// Takes the name alone from each row and drops the other fields.
#define NEMBREL_DOCTOR_ENUM(name, check, verdict, code, text, fix) name,
    NEMBREL_DOCTOR_MESSAGES(NEMBREL_DOCTOR_ENUM)
#undef NEMBREL_DOCTOR_ENUM
        Count
};

// One row per message, built from the macro in Doctor.cpp.
struct DoctorMessageRow {
    // The enumerator's name as a string, printed as "message" in --json.
    const char *name;
    // Printed in a 9-column field on text lines, and in the guide's first column.
    const char *check;
    // Chooses the text lead, the JSON verdict word, and how the tallies count the finding.
    Verdict verdict;
    // Read only for kProblem: the tallies and the JSON exit_code ignore it for any other verdict.
    ExitCode code;
    // May hold <words>. report() fills them through fillWords; the guide prints them as they are.
    const char *text;
    // An empty string means no fix. Text output then prints no fix line, and JSON prints an empty
    // "fix".
    const char *fix;
};
// Sized by Count, and the definition is expanded from the same macro, so there is exactly one row
// for each enumerator.
extern const DoctorMessageRow kDoctorMessages[static_cast<size_t>(DoctorMessage::Count)];

// Declared early because DoctorCheck's run takes a DoctorRun reference before the class is
// defined.
class DoctorRun;

// One check: its name, what it looks at, and the function that looks.
struct DoctorCheck {
    // Printed as "check" in --json and in the guide's table of checks.
    const char *name;
    // JSON-escaped in --json, but printed as is in the guide.
    const char *looksAt;
    // Gives its findings through run.report(). A check that reports nothing shows as "skipped" in
    // --json.
    void (*run)(DoctorRun &run);
};
// The order of the entries is the order the checks run in, and later checks read the camera and
// rule fields that earlier ones fill in.
extern const DoctorCheck kDoctorChecks[];
// The number of entries in kDoctorChecks, passed with it to runChecks and used by the guide's
// loop.
extern const size_t kDoctorCheckCount;

// A check's findings, printed as they come (a line each, or a JSON object within its check's
// object), and the exit code: that of the first problem; kExitNotSeen when there is none but
// something could not be seen. The same rule gives each check's own code in --json.
class DoctorRun {
public:
    // Prints nothing until runChecks. logDir may be null, which is what runDoctor passes when no
    // --log-dir was given.
    DoctorRun(FILE *out, bool json, const char *logDir) : out_(out), json_(json), logDir_(logDir) {}
    // Returns the --log-dir value as given, or null.
    const char *logDir() const { return logDir_; }

    // Runs every check, each between its begin and end.
    void runChecks(const DoctorCheck *checks, size_t count);
    // values: pairs of a <word> and its text (already made printable), ended by a null.
    void report(DoctorMessage message, const char *const *values);
    // The run's exit code under Tally's rule. It is final only after every check has run.
    int exitCode() const;
    // Must be called after runChecks. It prints the meaning of the exit code and, in --json,
    // closes the object that runChecks opened.
    void finish();

    // What the checks found for the later ones.
    static constexpr int kMaxCameras = 4;
    // The array is zero-initialised, so an entry that was never filled has empty strings and
    // nodeOk false.
    struct Camera {
        int model;       // CameraModel
        char port[64];   // "1-1.2"
        char hidraw[32]; // "hidraw0", or ""
        unsigned major, minor;
        bool nodeOk;   // the node is there and is the camera's
        char node[96]; // "/dev/hidraw0" (without the test's root)
    } cameras[kMaxCameras] = {};
    // The number of entries filled in cameras; it starts at 0.
    int cameraCount = 0;
    // The empty string means no rule file has been recorded.
    char rule[128] = ""; // the rule file udev reads, or ""
    // false until a check sets it.
    bool ruleComplete = false;

private:
    // The exit code, as a whole or for one check: that of its first problem, else kExitNotSeen
    // when something was not seen.
    struct Tally {
        // The exit code of the first kProblem finding, or 0 while there has been none.
        int first = 0;
        // true once any kNotSeen finding has been added.
        bool notSeen = false;
        // The number of findings added. For a check's tally, 0 marks it skipped in --json and
        // means its first finding needs no comma before it.
        int reported = 0;
        // Called by report() for every finding, on both tallies.
        void add(const DoctorMessageRow &row);
        // Gives the code described above the struct.
        int code() const;
    };
    // Resets check_ and, in --json, opens the check's object and its findings array.
    void beginCheck(const DoctorCheck &check);
    // In --json, closes the findings array and adds the check's status and exit code. In text mode
    // it does nothing.
    void endCheck();

    // Receives every line and JSON fragment. runDoctor passes stdout.
    FILE *out_;
    // Chooses JSON or text for every method that prints.
    bool json_;
    const char *logDir_;
    // Covers every finding of the run and gives exitCode().
    Tally all_;
    // Covers only the current check. beginCheck resets it.
    Tally check_;
    // The number of checks begun so far. In --json, every check after the first is preceded by a
    // comma.
    int checksBegun_ = 0;
};

// Fills a text's <words> from values into out (n bytes, always terminated). A text too long is
// shortened before a whole character or escape, and ends there.
void fillWords(const char *text, const char *const *values, char *out, size_t n);

// --log-dir and --json, from the command line.
void chooseDoctorOptions(const char *logDir, bool json);
// Returns the --json value stored by chooseDoctorOptions, or false if it has not been called.
bool doctorJson();

// The command: runs every check, prints, returns the exit code.
int runDoctor(const char *);

// The guide's section on doctor, in Markdown (the guide holds a copy; a test compares them).
void printDoctorGuide(FILE *out);
