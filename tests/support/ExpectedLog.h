// The log texts a scenario is expected to write, kept as data in tests/camera/expected/
// <scenario>.txt and read by the session tests and by the real-stack driver (realstack/sessions.cpp)
// alike.
//
// A file holds one expected text a line: the log's line without its time stamp, taken as it
// stands (trailing spaces and empty lines included). "@NAME@" stands for a value the reader is
// given (the device path, say). A line that ends in '*' matches any text that starts with what
// comes before the '*'.
#ifndef TESTS_SUPPORT_EXPECTEDLOG_H
#define TESTS_SUPPORT_EXPECTEDLOG_H

#include <string>
#include <utility>
#include <vector>

namespace expected {

using Lines = std::vector<std::string>;
// The values put in for "@NAME@": {"NAME", value}.
using Values = std::vector<std::pair<std::string, std::string>>;

// A model's whole session as the host runs it (<model>.session, one item a line, '#' starts a
// comment): "init N", what init gives with one other device before the camera; "report CMD
// LENGTH", a report the camera receives (its command byte, its length with the report ID), one
// a line in their order; "pauses MS...", every pause.
struct Session {
    int init = 0;
    std::vector<std::pair<unsigned, size_t>> reports;
    std::vector<unsigned long> pausesMs;
};

// Reads a session file; false, with the line that is wrong in *why, when it cannot.
bool readSession(const std::string &path, Session *out, std::string *why);

// The path of name in the first of dirs (folders separated by ':') that holds it; "" for none.
std::string find(const std::string &dirs, const std::string &name);

// The lines of dir/<scenario>.txt with the values put in; false when it cannot be read.
bool readLog(const std::string &dir, const std::string &scenario, const Values &values, Lines *out);

// Whether a logged text matches an expected one.
bool lineMatches(const std::string &got, const std::string &want);

// Empty when the texts match the expected ones line for line; else every line, the ones that
// differ marked with '!' and followed by the one expected.
std::string difference(const Lines &got, const Lines &want);

} // namespace expected

#endif
