// Time per call and bytes read per call of the version query on real PE files, a small one and a
// large one by default, so that a cost that grows with the file's size would show; beside it,
// the same system calls with nothing parsed (syscall_floor.c).
// Usage: fileversion_bench [--calls N] [FILE...]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "PeVersionReader.h"
#include "PellimorInternal.h"
#include "syscall_floor.h"

namespace {

const char *const kDefaultFiles[] = {
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/version.dll",
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/mshtml.dll",
};

// One pass of the reader alone, for the bytes and reads it takes.
bool measureReads(const char *path, unsigned long long *bytes, unsigned *reads)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    bool ok = fstat(fd, &info) == 0;
    if (ok) {
        ByteReader reader = ByteReader::overFile(fd, static_cast<std::uint64_t>(info.st_size));
        std::uint32_t ms = 0, ls = 0;
        readPeFileVersion(reader, &ms, &ls);
        *bytes = reader.fileBytes();
        *reads = reader.fileReads();
    }
    close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    long calls = 20000;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::strtol(argv[++i], nullptr, 10);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        for (const char *f : kDefaultFiles) {
            if (access(f, R_OK) == 0)
                files.push_back(f);
        }
    }
    if (files.empty() || calls <= 0) {
        std::printf("no PE files to measure (wine's DLLs are missing): give some as arguments\n");
        return 77;
    }
    // Each round times the whole query as the export runs it, the naive floor and the floor of
    // the lookup's own system calls, one after the other, so that a busy moment of the machine
    // falls on all three alike. The best round of each is shown, and the lookup's worst round.
    std::printf("%-10s %8s %8s %8s %8s %8s %8s %8s %6s %16s  %s\n", "size", "us/call", "worst", "naive", "calls",
                "parse", "above", "x naive", "reads", "version", "file");
    for (const char *path : files) {
        struct stat info = {};
        unsigned long long bytes = 0;
        unsigned reads = 0;
        if (stat(path, &info) != 0 || !measureReads(path, &bytes, &reads)) {
            std::printf("cannot read %s\n", path);
            return 1;
        }
        unsigned parts[4] = {0, 0, 0, 0};
        constexpr int kRounds = 7;
        std::vector<unsigned char> content(static_cast<std::size_t>(info.st_size));
        FILE *whole = std::fopen(path, "rb");
        const bool loaded = whole != nullptr && std::fread(content.data(), 1, content.size(), whole) == content.size();
        if (whole != nullptr)
            std::fclose(whole);
        if (!loaded) {
            std::printf("cannot read %s\n", path);
            return 1;
        }
        double us = 1e18, worst = 0, naiveUs = 1e18, callsUs = 1e18, parseUs = 1e18;
        const long perRound = calls / kRounds > 0 ? calls / kRounds : 1;
        auto time = [perRound](const auto &fn) {
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < perRound; ++i) {
                fn();
            }
            const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
            return spent.count() / static_cast<double>(perRound);
        };
        for (int round = 0; round < kRounds; ++round) {
            const double lookup = time([&] { GetFileVersionParts(path, &parts[0], &parts[1], &parts[2], &parts[3]); });
            us = std::min(us, lookup);
            worst = std::max(worst, lookup);
            naiveUs = std::min(naiveUs, time([&] { syscall_floor(path, reads, bytes); }));
            callsUs = std::min(callsUs, time([&] { syscall_floor_lookup(path, reads, bytes); }));
            parseUs = std::min(parseUs, time([&] {
                                   ByteReader reader = ByteReader::overMemory(content.data(), content.size());
                                   std::uint32_t ms = 0, ls = 0;
                                   readPeFileVersion(reader, &ms, &ls);
                               }));
        }
        char version[32];
        std::snprintf(version, sizeof version, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
        std::printf("%-10lld %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %6u %16s  %s\n",
                    static_cast<long long>(info.st_size), us, worst, naiveUs, callsUs, parseUs, us - callsUs,
                    us / naiveUs, reads, version, path);
    }
    std::printf("us/call: the best of 7 rounds (worst: the worst round); naive: open, fstat, the same preads, "
                "close; calls: the lookup's own system calls with nothing parsed; parse: the reader over the file "
                "in memory; above: us/call less calls\n");
    return 0;
}
