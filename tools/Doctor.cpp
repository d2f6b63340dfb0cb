/*
 * Runs the doctor checks and turns their findings into text lines or JSON. kDoctorMessages is
 * expanded from the message macro, so its rows follow DoctorMessage's order and report() can index
 * it with the enum. runChecks calls each check between beginCheck and endCheck. A check reports
 * through report(), which fills the row's <words> with fillWords, prints the finding and adds it
 * to the tally of the whole run and to that of the current check. finish prints the closing
 * verdict or closes the JSON object. chooseDoctorOptions stores --log-dir and --json in file-level
 * variables that runDoctor reads, so it has to be called before the command runs.
 */
#include "Doctor.h"

#include <cerrno>
#include <cstring>

#include "NembrelVersion.h"

// #name turns each enumerator's name into the row's name string, and the verdict is qualified with
// Verdict::, so the macro rows can use the short names kOk and kProblem.
const DoctorMessageRow kDoctorMessages[] = {
#define NEMBREL_DOCTOR_ROW(name, check, verdict, code, text, fix) {#name, check, Verdict::verdict, code, text, fix},
    NEMBREL_DOCTOR_MESSAGES(NEMBREL_DOCTOR_ROW)
#undef NEMBREL_DOCTOR_ROW
};

namespace {

const char *verdictWord(Verdict v)
{
    // These words appear in the JSON "verdict" field and in the guide. The empty string is reached
    // only for a value outside the four enumerators.
    switch (v) {
    case Verdict::kOk:
        return "ok";
    case Verdict::kProblem:
        return "problem";
    case Verdict::kNote:
        return "note";
    case Verdict::kNotSeen:
        return "not-seen";
    }
    return "";
}

// A JSON string's contents: the texts are printable already, but a quote, a backslash or a
// control character must still be escaped.
void jsonText(FILE *out, const char *s)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            std::fprintf(out, "\\%c", *p);
        } else if (*p < 0x20 || *p == 0x7f) {
            std::fprintf(out, "\\u%04x", *p);
        } else {
            std::fputc(*p, out);
        }
    }
}

// A table cell: a <word> would be taken for HTML, a bar for the cell's end.
void markdownCell(FILE *out, const char *text)
{
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '<') {
            std::fputs("&lt;", out);
        } else if (*p == '>') {
            std::fputs("&gt;", out);
        } else if (*p == '|') {
            std::fputs("\\|", out);
        } else {
            std::fputc(*p, out);
        }
    }
}

} // namespace

namespace {

// The bytes of the unit that starts at s (len bytes left): an escape of printable() or a UTF-8
// character, which a shortened text keeps whole or not at all.
size_t unitLength(const char *s, size_t len)
{
    // For example, a backslash and x followed by two hex digits is 4 bytes, and a UTF-8 lead byte
    // of 0xc0 to 0xdf is 2. A continuation byte or an ASCII byte counts as 1. The result is capped
    // at len, so a unit cut short at the end of the text is never read past.
    size_t unit = 1;
    auto c = static_cast<unsigned char>(s[0]);
    if (c == '\\' && len > 1) {
        unit = s[1] == 'x' ? 4 : s[1] == 'u' ? 6 : s[1] == 'U' ? 10 : 2;
    } else if (c >= 0xc0) {
        unit = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    }
    return unit < len ? unit : len;
}

} // namespace

// Walks text a byte at a time. At '<', it finds the next '>' and compares the name between them
// with each key in values. A match copies that key's value (a null value counts as empty) and
// skips past the '>'. An unknown <word> or a lone '<' is copied as it is. So with values {"port",
// "1-1.2", null}, "<port>: x" becomes "1-1.2: x".
void fillWords(const char *text, const char *const *values, char *out, size_t n)
{
    size_t used = 0;
    bool full = false;
    // Copies whole units only. When one does not fit in n - 1 bytes, full stays true and every
    // later byte is dropped, so the text ends before that unit and leaves room for the terminator.
    auto put = [&](const char *s, size_t len) {
        for (size_t at = 0; !full && at < len;) {
            size_t unit = unitLength(s + at, len - at);
            full = used + unit > n - 1;
            if (!full) {
                std::memcpy(out + used, s + at, unit);
                used += unit;
                at += unit;
            }
        }
    };
    // Checked before any put, where n - 1 would wrap. With n of 0 nothing is written, not even a
    // terminator.
    if (n == 0) {
        return;
    }
    for (const char *p = text; *p != '\0';) {
        // The name ends at the first '>' after the '<', so a key cannot contain '>'.
        const char *close = *p == '<' ? std::strchr(p, '>') : nullptr;
        const char *value = nullptr;
        // values may itself be null. The pairs end at the first null key.
        for (const char *const *v = values; close != nullptr && v != nullptr && v[0] != nullptr; v += 2) {
            size_t len = std::strlen(v[0]);
            // close - p - 1 is the length between the brackets, so "<port>" matches the key "port"
            // but not "po".
            if (static_cast<size_t>(close - p - 1) == len && std::strncmp(p + 1, v[0], len) == 0) {
                value = v[1] != nullptr ? v[1] : "";
                break;
            }
        }
        if (value != nullptr) {
            put(value, std::strlen(value));
            p = close + 1;
        } else {
            put(p, 1);
            ++p;
        }
    }
    out[used] = '\0';
}

// Only the first problem's code is kept; later problems leave it alone. A kNotSeen finding sets
// notSeen for good. Every finding, kOk and kNote included, raises reported.
void DoctorRun::Tally::add(const DoctorMessageRow &row)
{
    if (row.verdict == Verdict::kProblem && first == 0) {
        first = row.code;
    }
    notSeen = notSeen || row.verdict == Verdict::kNotSeen;
    ++reported;
}

int DoctorRun::Tally::code() const
{
    // A problem's code wins over everything else. Without one, any not-seen finding gives
    // kExitNotSeen. A run of only ok and note findings gives kExitOk.
    if (first != 0) {
        return first;
    }
    return notSeen ? kExitNotSeen : kExitOk;
}

void DoctorRun::runChecks(const DoctorCheck *checks, size_t count)
{
    // Opens the root object and its checks array. finish closes both, so it must follow runChecks.
    if (json_) {
        std::fprintf(out_, "{\"version\": \"%s\", \"checks\": [", NEMBREL_VERSION);
    }
    for (size_t i = 0; i < count; ++i) {
        beginCheck(checks[i]);
        checks[i].run(*this);
        endCheck();
    }
}

void DoctorRun::beginCheck(const DoctorCheck &check)
{
    // Reset for each check, so a check's JSON status and exit code count its own findings only.
    check_ = Tally();
    if (json_) {
        // Every check object but the first is preceded by a comma. checksBegun_ tells which one is
        // first.
        std::fprintf(out_, "%s\n{\"check\": \"%s\", \"looks_at\": \"", checksBegun_ == 0 ? "" : ",", check.name);
        jsonText(out_, check.looksAt);
        std::fputs("\", \"findings\": [", out_);
    }
    ++checksBegun_;
}

void DoctorRun::endCheck()
{
    if (!json_) {
        return;
    }
    // A check with nothing to look at (no camera from the checks before it) found nothing.
    const char *status = check_.reported == 0 ? "skipped"
                         : check_.first != 0  ? "problem"
                         : check_.notSeen     ? "not-seen"
                                              : "ok";
    // A check with no findings closes its array right away, as "[]", with no newline inside.
    std::fprintf(out_, "%s], \"status\": \"%s\", \"exit_code\": %d}", check_.reported == 0 ? "" : "\n  ", status,
                 check_.code());
}

void DoctorRun::report(DoctorMessage message, const char *const *values)
{
    // The enum's value is used as the index, which holds because the macro builds the enum and the
    // table in the same order.
    const DoctorMessageRow &row = kDoctorMessages[static_cast<int>(message)];
    char text[4096];
    char fix[2048];
    // Text that is too long is shortened as fillWords describes, and the finding is still printed.
    fillWords(row.text, values, text, sizeof text);
    fillWords(row.fix, values, fix, sizeof fix);
    if (json_) {
        // One line per finding, its name and verdict first: a script may read it line by line.
        std::fprintf(out_, "%s\n  {\"message\": \"%s\", \"verdict\": \"%s\", \"exit_code\": %d, \"text\": \"",
                     check_.reported == 0 ? "" : ",", row.name, verdictWord(row.verdict),
                     row.verdict == Verdict::kProblem ? row.code : 0);
        jsonText(out_, text);
        std::fputs("\", \"fix\": \"", out_);
        jsonText(out_, fix);
        std::fputs("\"}", out_);
    } else {
        // Indexed by Verdict's value, so the order must stay kOk, kProblem, kNote, kNotSeen. Each
        // lead is 8 wide.
        static const char *const kLead[] = {"OK      ", "PROBLEM ", "note    ", "NOT SEEN"};
        std::fprintf(out_, "%s %-9s %s\n", kLead[static_cast<int>(row.verdict)], row.check, text);
        if (fix[0] != '\0') {
            // 18 blanks and one more bring "fix:" to column 19, which is where the text starts on
            // the line above: 8 for the lead, a blank, 9 for the check, and a blank.
            std::fprintf(out_, "%18s fix: %s\n", "", fix);
        }
    }
    // The run's tally gives the final exit code; the check's tally gives that check's status in
    // JSON.
    all_.add(row);
    check_.add(row);
}

int DoctorRun::exitCode() const
{
    return all_.code();
}

void DoctorRun::finish()
{
    int rc = exitCode();
    const char *meaning = "";
    // Looks rc up in kExitCodes. A code with no entry leaves the meaning empty, and kExitOk gets
    // its own sentence in place of the table's.
    for (const ExitCodeMeaning &e : kExitCodes) {
        if (e.code == rc) {
            meaning = rc == kExitOk ? "The camera would work for this user." : e.meaning;
        }
    }
    if (json_) {
        // Closes the checks array and the root object that runChecks opened.
        std::fprintf(out_, "\n], \"exit_code\": %d, \"meaning\": \"", rc);
        jsonText(out_, meaning);
        std::fputs("\"}\n", out_);
        return;
    }
    std::fprintf(out_, "%s (exit code %d)\n", meaning, rc);
}

namespace {
// Set only by chooseDoctorOptions. While it is null, DoctorRun is given no log folder.
const char *gLogDir = nullptr;
bool gJson = false;
} // namespace

void chooseDoctorOptions(const char *logDir, bool json)
{
    gLogDir = logDir;
    gJson = json;
}

bool doctorJson()
{
    return gJson;
}

int runDoctor(const char *)
{
    // Each call builds a fresh run, so tallies never carry over from one run to another.
    DoctorRun run(stdout, gJson, gLogDir);
    run.runChecks(kDoctorChecks, kDoctorCheckCount);
    run.finish();
    // A report lost (a full disk, a closed pipe) must not pass for its findings: 0 would say the
    // camera works.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "nembrel-camera: doctor: the report could not be written (%s)\n",
                     errno != 0 ? std::strerror(errno) : "write error");
        return kExitFailed;
    }
    return run.exitCode();
}

// Writes the guide in Markdown: first a table of the checks in the order they run, then a row for
// each message in table order. The looksAt texts go out without markdownCell escaping; text and
// fix are escaped.
void printDoctorGuide(FILE *out)
{
    std::fputs("| check | what it looks at |\n|---|---|\n", out);
    for (size_t i = 0; i < kDoctorCheckCount; ++i) {
        std::fprintf(out, "| `%s` | %s |\n", kDoctorChecks[i].name, kDoctorChecks[i].looksAt);
    }
    std::fputs("\nWhat each check may say, and the fix it prints (exit code of a problem in brackets):\n\n"
               "| check | says | fix |\n|---|---|---|\n",
               out);
    for (const DoctorMessageRow &row : kDoctorMessages) {
        std::fprintf(out, "| `%s` | %s", row.check, verdictWord(row.verdict));
        if (row.verdict == Verdict::kProblem) {
            std::fprintf(out, " (%d)", row.code);
        }
        std::fputs(": ", out);
        markdownCell(out, row.text);
        std::fputs(" | ", out);
        markdownCell(out, row.fix);
        std::fputs(" |\n", out);
    }
}
