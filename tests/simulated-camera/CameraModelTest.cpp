// The camera model on its own: what it answers to every command byte, powered or not, and the
// report and record lines it builds at the edges of their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Protocol.h"
#include "camera-model.h"

namespace {

using CameraModel = ::testing::Test;

struct Camera {
    camera_model m{};
    std::vector<std::vector<unsigned char>> sent;

    explicit Camera(const nembrel_camera_model *model, unsigned char state = 0)
    {
        m.model = model;
        m.state = state;
        m.send = [](void *context, const unsigned char *bytes, size_t n) {
            static_cast<Camera *>(context)->sent.emplace_back(bytes, bytes + n);
            return 0;
        };
        m.context = this;
    }
    // The status report the camera sends for a state: the byte, then zeros.
    std::vector<unsigned char> status(unsigned char s) const
    {
        std::vector<unsigned char> r(camera_input_length(&m), 0);
        r[0] = s;
        return r;
    }
};

const nembrel_camera_model *model(int i)
{
    return &nembrel_camera_models[i];
}

TEST_F(CameraModel, AnUnpoweredCameraAnswersOnlyPowerOnAndExtendedMode)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE("command " + std::to_string(c));
        Camera cam(model(0));
        const int acted = camera_command(&cam.m, static_cast<unsigned char>(c));
        if (c == kCmdPowerOn) {
            EXPECT_EQ(acted, 1);
            // The state it woke in, then the new one.
            EXPECT_EQ(cam.sent, (std::vector<std::vector<unsigned char>>{cam.status(0), cam.status(kStatusPower)}));
        } else if (c == kCmdExtended) {
            EXPECT_EQ(acted, 1);
            EXPECT_EQ(cam.sent, (std::vector<std::vector<unsigned char>>{
                                    cam.status(kStatusPower | kStatusExtended | kStatusLight)}));
        } else {
            EXPECT_EQ(acted, 0);
            EXPECT_TRUE(cam.sent.empty());
            EXPECT_EQ(cam.m.state, 0);
            EXPECT_EQ(cam.m.saves, 0u);
        }
    }
}

// A powered camera, from a state with every status bit set and from one with only power: each
// command's new state, with bits outside the state word never reaching it and power kept.
TEST_F(CameraModel, APoweredCameraTakesEachCommandsStateAndPowerOnlyFromThePowerCommands)
{
    for (unsigned char from : {static_cast<unsigned char>(0x1F), static_cast<unsigned char>(kStatusPower)}) {
        for (int c = 0; c < 256; ++c) {
            SCOPED_TRACE("from " + std::to_string(from) + ", command " + std::to_string(c));
            Camera cam(model(0), from);
            unsigned char want;
            switch (c) {
            case kCmdPowerOn:
                want = from | kStatusPower;
                break;
            case kCmdExtended:
                want = from | kStatusPower | kStatusExtended | kStatusLight;
                break;
            case kCmdPowerOff:
            case kCmdRelease:
                want = 0;
                break;
            case kCmdFreeze:
                want = from | kStatusFreezed;
                break;
            case kCmdUnfreeze:
                want = from & static_cast<unsigned char>(~kStatusFreezed);
                break;
            case kCmdSave:
                want = from;
                break;
            default:
                want = static_cast<unsigned char>((c & kStateWordMask) | kStatusPower);
                break;
            }
            EXPECT_EQ(camera_command(&cam.m, static_cast<unsigned char>(c)), 1);
            EXPECT_EQ(cam.m.state, want);
            ASSERT_FALSE(cam.sent.empty());
            EXPECT_EQ(cam.sent.back(), cam.status(want));
        }
    }
}

TEST_F(CameraModel, SaveCountsAndSendsTheModelsNoticeFirst)
{
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        SCOPED_TRACE(model(i)->name);
        Camera cam(model(i), kStatusPower | kStatusFreezed);
        EXPECT_EQ(camera_command(&cam.m, kCmdSave), 1);
        EXPECT_EQ(camera_command(&cam.m, kCmdSave), 1);
        EXPECT_EQ(cam.m.saves, 2u);
        std::vector<std::vector<unsigned char>> want;
        for (int n = 0; n < 2; ++n) {
            if (model(i)->notice_length > 0) {
                std::vector<unsigned char> notice(model(i)->notice_length, 0);
                notice[0] = kNoticeByte;
                want.push_back(notice);
            }
            want.push_back(cam.status(kStatusPower | kStatusFreezed));
        }
        EXPECT_EQ(cam.sent, want);
    }
    // No way to answer: the state still changes.
    Camera quiet(model(0), kStatusPower);
    quiet.m.send = nullptr;
    EXPECT_EQ(camera_command(&quiet.m, kCmdFreeze), 1);
    EXPECT_EQ(quiet.m.state, kStatusPower | kStatusFreezed);
}

TEST_F(CameraModel, TheStatusReportKeepsToItsRoomAndItsLongestLength)
{
    Camera cam(nullptr, 0x1F); // no model: the first of the table's length
    const size_t own = nembrel_camera_models[0].input_length;
    EXPECT_EQ(camera_input_length(&cam.m), own);
    struct Row {
        size_t length; // set by hand; 0: the model's own
        size_t room;
        size_t want;
    } rows[] = {
        {0, 512, own},
        {0, own, own},
        {0, own - 1, own - 1},
        {0, 1, 1},
        {0, 0, 0},
        {CAMERA_MAX_INPUT_LENGTH, 512, CAMERA_MAX_INPUT_LENGTH},
        {CAMERA_MAX_INPUT_LENGTH + 1, 512, CAMERA_MAX_INPUT_LENGTH},
        {CAMERA_MAX_INPUT_LENGTH - 1, 512, CAMERA_MAX_INPUT_LENGTH - 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("length " + std::to_string(r.length) + ", room " + std::to_string(r.room));
        cam.m.input_length = r.length;
        std::vector<unsigned char> out(513, 0xAA);
        EXPECT_EQ(camera_status_report(&cam.m, out.data(), r.room), r.want);
        if (r.want > 0) {
            EXPECT_EQ(out[0], 0x1F);
        }
        for (size_t i = 1; i < r.want; ++i) {
            ASSERT_EQ(out[i], 0) << i;
        }
        EXPECT_EQ(out[r.want], 0xAA) << "written past the report";
    }
}

// The record's line holds whole bytes only, and never more than its room.
TEST_F(CameraModel, TheReportLineHoldsWholeBytesInItsRoom)
{
    const unsigned char bytes[] = {0x00, 0x13, 0xff};
    struct Row {
        size_t room;
        const char *want;
    } rows[] = {
        {64, "write 3 00 13 ff"}, {17, "write 3 00 13 ff"}, // exactly the line and its NUL
        {16, "write 3 00 13"},    {11, "write 3 00"},       {10, "write 3"}, {4, "wri"}, {1, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("room " + std::to_string(r.room));
        char line[80];
        std::memset(line, 'x', sizeof line);
        camera_report_line(line, r.room, bytes, sizeof bytes);
        EXPECT_STREQ(line, r.want);
        EXPECT_EQ(line[r.room], 'x') << "written past the room";
    }
}

} // namespace
