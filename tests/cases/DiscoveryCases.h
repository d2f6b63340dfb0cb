// Discovery: one table of HID device lists and what init() gives for each. The camera library's
// test runs each list through init() (its result, model flags, chosen entry and log), the tool's
// test through `list` (the entry it marks and the result it names).
#ifndef TESTS_CASES_DISCOVERY_CASES_H
#define TESTS_CASES_DISCOVERY_CASES_H

#include <ostream>
#include <vector>

#include "CameraIds.h"

struct DiscoveryEntry {
    unsigned short vendor, product, usagePage;
};

constexpr DiscoveryEntry kPanasonicEntry{kPanasonicVendor, kPanasonicProduct, 0xFF00};
constexpr DiscoveryEntry kSomiaEntry{kSomiaVendor, kSomiaProduct, 0xFF00};
constexpr DiscoveryEntry kMouseEntry{0x046D, 0xC077, 1};

struct DiscoveryCase {
    const char *name;
    std::vector<DiscoveryEntry> devices;
    int result; // init(): the chosen entry's position (+1000 for the Somia model), 0 or -1
};

inline void PrintTo(const DiscoveryCase &c, std::ostream *os) { *os << c.name; }

inline const std::vector<DiscoveryCase> &discoveryCases()
{
    static const std::vector<DiscoveryCase> cases = {
        {"NoDevices", {}, 0},
        {"FiveDevicesNoCamera", {kMouseEntry, kMouseEntry, kMouseEntry, kMouseEntry, kMouseEntry}, -1},
        {"PanasonicThird", {kMouseEntry, kMouseEntry, kPanasonicEntry}, 3},
        {"SomiaFirstWithADeviceBehind", {kSomiaEntry, kMouseEntry}, 1001},
        {"UsagePage0PassedOverButCounted", {{kPanasonicVendor, kPanasonicProduct, 0}, kPanasonicEntry}, 2},
        {"UsagePage1PassedOverButCounted", {{kSomiaVendor, kSomiaProduct, 1}, kSomiaEntry}, 1002},
        {"UsagePage2IsEnough", {{kPanasonicVendor, kPanasonicProduct, 2}}, 1},
        {"ASecondCameraOfUsagePage2Behind", {kPanasonicEntry, {kSomiaVendor, kSomiaProduct, 2}}, 1},
        {"OnlyACameraOfUsagePage0", {kMouseEntry, {kPanasonicVendor, kPanasonicProduct, 0}}, -1},
        {"BothModelsPanasonicFirst", {kMouseEntry, kPanasonicEntry, kSomiaEntry}, 2},
        {"BothModelsSomiaFirst", {kMouseEntry, kSomiaEntry, kPanasonicEntry}, 1002},
        {"CrossedIdentities",
         {{kPanasonicVendor, kSomiaProduct, 0xFF00}, {kSomiaVendor, kPanasonicProduct, 0xFF00}},
         -1},
    };
    return cases;
}

#endif
