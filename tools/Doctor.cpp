#include "Doctor.h"

#include <cstring>

const DoctorMessageRow kDoctorMessages[] = {
#define NEMBREL_DOCTOR_ROW(name, check, verdict, code, text, fix) {#name, check, Verdict::verdict, code, text, fix},
    NEMBREL_DOCTOR_MESSAGES(NEMBREL_DOCTOR_ROW)
#undef NEMBREL_DOCTOR_ROW
};

namespace {

const char *verdictWord(Verdict v)
{
    switch (v) {
    case Verdict::kOk:
        return "ok";
    case Verdict::kProblem:
        return "problem";
    case Verdict::kNote:
        return "note";
    case Verdict::kNotSeen:
        return "not seen";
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

const DoctorCheck *checkNamed(const char *name)
{
    for (size_t i = 0; i < kDoctorCheckCount; ++i) {
        if (std::strcmp(kDoctorChecks[i].name, name) == 0) {
            return &kDoctorChecks[i];
        }
    }
    return nullptr;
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

void fillWords(const char *text, const char *const *values, char *out, size_t n)
{
    size_t used = 0;
    bool full = false;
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
    if (n == 0) {
        return;
    }
    for (const char *p = text; *p != '\0';) {
        const char *close = *p == '<' ? std::strchr(p, '>') : nullptr;
        const char *value = nullptr;
        for (const char *const *v = values; close != nullptr && v != nullptr && v[0] != nullptr; v += 2) {
            size_t len = std::strlen(v[0]);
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

void DoctorRun::report(DoctorMessage message, const char *const *values)
{
    const DoctorMessageRow &row = kDoctorMessages[static_cast<int>(message)];
    char text[4096];
    char fix[2048];
    fillWords(row.text, values, text, sizeof text);
    fillWords(row.fix, values, fix, sizeof fix);
    if (row.verdict == Verdict::kProblem && first_ == 0) {
        first_ = row.code;
    }
    notSeen_ = notSeen_ || row.verdict == Verdict::kNotSeen;
    const DoctorCheck *check = checkNamed(row.check);
    if (json_) {
        std::fputs(reported_ == 0 ? "[\n" : ",\n", out_);
        std::fprintf(out_, "{\"check\": \"%s\", \"looks_at\": \"", row.check);
        jsonText(out_, check != nullptr ? check->looksAt : "");
        std::fprintf(out_, "\", \"verdict\": \"%s\", \"message\": \"%s\", \"exit_code\": %d, \"text\": \"",
                     verdictWord(row.verdict), row.name, row.verdict == Verdict::kProblem ? row.code : 0);
        jsonText(out_, text);
        std::fputs("\", \"fix\": \"", out_);
        jsonText(out_, fix);
        std::fputs("\"}", out_);
    } else {
        static const char *const kLead[] = {"OK      ", "PROBLEM ", "note    ", "NOT SEEN"};
        std::fprintf(out_, "%s %-9s %s\n", kLead[static_cast<int>(row.verdict)], row.check, text);
        if (fix[0] != '\0') {
            std::fprintf(out_, "%18s fix: %s\n", "", fix);
        }
    }
    ++reported_;
}

int DoctorRun::exitCode() const
{
    if (first_ != 0) {
        return first_;
    }
    return notSeen_ ? kExitNotSeen : kExitOk;
}

void DoctorRun::finish()
{
    if (json_) {
        std::fputs(reported_ == 0 ? "[]\n" : "\n]\n", out_);
        return;
    }
    int rc = exitCode();
    for (const ExitCodeMeaning &e : kExitCodes) {
        if (e.code == rc) {
            std::fprintf(out_, "%s (exit code %d)\n",
                         rc == kExitOk ? "The camera would work for this user." : e.meaning, rc);
        }
    }
}

namespace {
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
    DoctorRun run(stdout, gJson, gLogDir);
    for (size_t i = 0; i < kDoctorCheckCount; ++i) {
        kDoctorChecks[i].run(run);
    }
    run.finish();
    std::fflush(stdout);
    return run.exitCode();
}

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
