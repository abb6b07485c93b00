// The automatic magazine correction against an emulated NMR-25 whose moves arrive at
// their targets and whose scans touch there: the jig file, the labels, a whole run with
// the offsets it writes and its log, and the ways a run ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "devapi/models/nmr25/CorrectionControl.h"
#include "devapi/models/nmr25/NMR25ServiceAPI.h"
#include "tests/devapi/nmr25/Nmr25Machine.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/tecuma/TempFolder.h"

using devsim::MachineEmulator;

namespace {

class RecordingKeepAwake : public halvik::KeepAwake {
public:
    void Begin(const std::string&) override {
        ++begun;
        if (onBegin) onBegin();
    }
    void End() override { ++ended; }
    int begun = 0;
    int ended = 0;
    // Runs once the run has begun on the machine, after the jig file was checked.
    std::function<void()> onBegin;
};

const char kJig[] = R"([jig]
VERSION=1.0
MACHINE=NMR-25
[detection_pin]
DIAMETER=4000
MOVE_SPEED=3600
TOUCH_SPEED=120
RELEASE_SPEED=60
RELEASE_LENGTH=1000
REPEAT=1
)";

// Each label approaches, then scans once; the machine touches at the scan's target, the
// pin's centre lies a radius (2000) further along.
const char kLabels[] = R"(
[M1_X1_DECENTERING]
MOVE_ABSOLUTE=X160000 Y344000 Z0
SCAN_ABSOLUTE=X170000
[M1_Y1_DECENTERING]
MOVE_ABSOLUTE=X171000 Y330000 Z0
SCAN_ABSOLUTE=Y336000
[M1_Y1_DECENTERING_180]
MOVE_ABSOLUTE=X171000 Y330000 Z0
SCAN_ABSOLUTE=Y336010
[M1_X1_DECENTERING_180]
MOVE_ABSOLUTE=X160000 Y344000 Z0
SCAN_ABSOLUTE=X169990
[M1_X1]
MOVE_ABSOLUTE=X150000 Y344000 Z0
SCAN_ABSOLUTE=X169000
[M1_X2]
move_absolute=x190000 y344000 z0
scan_absolute=x173000 ; from the right
[M1_Y1]
MOVE_ABSOLUTE=X171000 Y320000 Z0
SCAN_ABSOLUTE=Y335000
[M1_Y2]
MOVE_ABSOLUTE=X171000 Y365000 Z0
SCAN_ABSOLUTE=Y353000
[M1_Z]
MOVE_ABSOLUTE=X171000 Y344000 Z10000
SCAN_ABSOLUTE=Z-2000
[M2_X1]
MOVE_ABSOLUTE=X310000 Y344000 Z0
SCAN_ABSOLUTE=X325000
[M2_X2]
MOVE_ABSOLUTE=X345000 Y344000 Z0
SCAN_ABSOLUTE=X329000
[M2_Y1]
MOVE_ABSOLUTE=X327000 Y320000 Z0
SCAN_ABSOLUTE=Y335000
[M2_Y2]
MOVE_ABSOLUTE=X327000 Y365000 Z0
SCAN_ABSOLUTE=Y353000
[M2_Z]
MOVE_ABSOLUTE=X327000 Y344000 Z10000
SCAN_ABSOLUTE=Z-1000
)";

std::string WriteFile(const TempFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A ready machine at a safe height, its tool sensor and detection pin where they belong.
void ArrangeMachine(MachineEmulator& m) {
    m.SetStoredInt32s(0x252, {0, 0, 200000, 0, 0, 0});
    m.SetStoredInt32s(0x25B, {-1000000, -1000000, 0, -1000000, -1000000, -1000000, 1000000, 1000000, 400000, 1000000,
                              1000000, 1000000});
    m.SetStoredInt32s(0x3FE1, {0, 0, 21600});
    m.SetStoredInt32s(0x3A01, {70800});
    m.SetStoredInt32s(0x3606, {111, 222, 333});
}

std::vector<int32_t> Stocker(const MachineEmulator& m, int index) {
    const std::vector<uint8_t> bytes = m.Stored(static_cast<uint16_t>(0x3600 + index));
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The commands received, without the cancel-byte reads that follow every wait.
std::vector<uint16_t> Codes(const MachineEmulator& m) {
    std::vector<uint16_t> codes;
    for (const auto& c : m.Commands()) {
        if (c.code != 0x3FD8) codes.push_back(c.code);
    }
    return codes;
}

std::vector<uint16_t> Tail(const std::vector<uint16_t>& codes, size_t n) {
    return std::vector<uint16_t>(codes.end() - static_cast<std::ptrdiff_t>(std::min(n, codes.size())), codes.end());
}

struct CorrectionSetup {
    explicit CorrectionSetup(bool byteSwapped = false) : f(byteSwapped) {
        ArrangeMachine(f.machine);
        ini = WriteFile(folder, "jig.ini", std::string(kJig) + kLabels);
    }
    int Correct(const char* iniPath, int kind = CORRECTION_KIND_MAGAZINE, CorrectionCancel cancel = nullptr, int user = 0,
            bool clearFirst = false) {
        CorrectionControl control(f.controller, keepAwake);
        return control.Execute(iniPath, log.c_str(), kind, cancel, user, clearFirst);
    }

    Nmr25Machine f;
    RecordingKeepAwake keepAwake;
    TempFolder folder{"nmr25-correction"};
    std::string ini;
    std::string log = folder.Path() + "/correction.log";
};

struct CorrectionRun : testing::Test, CorrectionSetup {};

const std::vector<uint16_t> kCleanUp = {0x3680, 0x3681, 0x3FDF};
const std::vector<uint16_t> kEnd = {0x3FD9, 0x276};

}  // namespace

// The expected offsets, worked from kLabels and ArrangeMachine (tool sensor Z 21600, tool
// length 70800, so headSideOffsetZ = 0, toolLengthOffset = 0, base = 0; pin radius 2000;
// one contact per scan, at the scan's target; absolute Z is lifted by 135000):
//   decentering  x0 = 170000 + 2000 = 172000, x180 = 169990 + 2000 = 171990 -> dX = (172000 - 171990) / 2 = 5
//                y0 = 336000 + 2000 = 338000, y180 = 336010 + 2000 = 338010 -> dY = (338000 - 338010) / 2 = -5
//   block 1      X1 = 169000 + 2000, X2 = 173000 - 2000 -> xc = ((5 + 171000) + (5 + 171000)) / 2 = 171005
//                Y1 = 335000 + 2000 -> ya = -5 + 337000 = 336995; base Y shifts by ya - 337000 = -5
//                Y2 = (353000 - 5) - 2000 -> yb = -5 + 350995 = 350990; M1.Y = (336995 + 350990) / 2 = 343992
//                Z = -2000 + 135000 = 133000 -> M1 = (171005, 343992, 133000)
//   block 2      the same with X 327000 and Z -1000 -> M2 = (327005, 343992, 134000)
//   offsets      X = 171005 - 171000 = 5, Y = 343992 - 344000 = -8
//                tool sensor Z = (133000 + 134000) / 2 - 70800 - 2800 + 0 = 59900
//                place i: kz = (134000 - 133000) / 156000, t(i) = 23000 + 22000 (i - 1),
//                Z(i) = trunc(kz t(i) + 133000 - 0 - 73600): 59547.4, 59688.5, 59829.5, 59970.5, 60111.5, 60252.6
TEST_F(CorrectionRun, MeasuresTheMagazineAndWritesEveryOffset) {
    ASSERT_TRUE(f.connected);
    ASSERT_EQ(Correct(ini.c_str(), CORRECTION_KIND_MAGAZINE, [](int) { return 0; }, 0, true), CORRECTION_RESULT_SUCCESS)
        << Contents(log);

    EXPECT_EQ(Stocker(f.machine, 0), (std::vector<int32_t>{5, -8, 59900})) << "the tool sensor";
    const int32_t placeZ[] = {59547, 59688, 59829, 59970, 60111, 60252};
    for (int place = 1; place <= 6; ++place) {
        EXPECT_EQ(Stocker(f.machine, place), (std::vector<int32_t>{5, -8, placeZ[place - 1]})) << "place " << place;
    }
    const auto codes = Codes(f.machine);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes[0], 0x276);
    EXPECT_EQ(f.machine.Commands()[0].payload, std::vector<uint8_t>{2}) << "into correction mode";
    EXPECT_EQ(codes[1], 0x3FDA);
    EXPECT_EQ(codes[2], 0x3FE7) << "clear first: the done flag cleared";
    std::vector<uint16_t> tail = kCleanUp;
    tail.push_back(0x3FE7);
    tail.insert(tail.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(Tail(codes, tail.size()), tail);
    EXPECT_EQ(f.machine.Stored(0x3FE7), (std::vector<uint8_t>{1, 0, 0, 0})) << "the magazine is marked corrected";
    EXPECT_EQ(f.machine.Commands().back().payload, std::vector<uint8_t>{0xFF}) << "out of correction mode";
    EXPECT_EQ(keepAwake.begun, 1);
    EXPECT_EQ(keepAwake.ended, 1);

    const std::string text = Contents(log);
    for (const char* line : {" ExecuteMagazineCorrection(): Start.\r\n", " MAGAZINE-CORRECTION_data_were_cleared.\r\n",
                             " toolSensorZ = 21600\r\n", " selectToolLengthOffset = 0\r\n",
                             " decenteringOffset = 5 -5\r\n", " <RESULT> M1_X1: 171000 344000 135000\r\n",
                             " magazineSideOffsetZ = 59900\r\n", " TOOL-SENSOR-OFFSET : 5 -8 59900\r\n",
                             " STOCKER-OFFSET #6: 5 -8 60252\r\n",
                             " ExecuteMagazineCorrection(): Finished. (0:CORRECTION_RESULT_SUCCESS)\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// How a run ends early: its code, and whether the pin is put back before the end.
TEST_F(CorrectionRun, EndsEarlyWithItsCode) {
    struct Case {
        const char* name;
        std::function<void(CorrectionSetup&)> arrange;
        int code;
        bool cleanUp;
    };
    const Case cases[] = {
        {"sensor Z below range", [](CorrectionSetup& r) { r.f.machine.SetStoredInt32s(0x3FE1, {0, 0, 16599}); },
         CORRECTION_RESULT_INVALID_VALUE, false},
        {"sensor Z above range", [](CorrectionSetup& r) { r.f.machine.SetStoredInt32s(0x3FE1, {0, 0, 26601}); },
         CORRECTION_RESULT_INVALID_VALUE, false},
        {"sensor Z at the top of the range", [](CorrectionSetup& r) { r.f.machine.SetStoredInt32s(0x3FE1, {0, 0, 26600}); },
         CORRECTION_RESULT_SUCCESS, true},
        {"tool too long", [](CorrectionSetup& r) { r.f.machine.SetStoredInt32s(0x3A01, {72801}); },
         CORRECTION_RESULT_DETECTION_PIN_UNDETECTED, true},
        {"tool at the longest", [](CorrectionSetup& r) { r.f.machine.SetStoredInt32s(0x3A01, {72800}); },
         CORRECTION_RESULT_SUCCESS, true},
        {"Y contacts too far apart",
         [](CorrectionSetup& r) {
             std::string labels = kLabels;
             labels.replace(labels.find("Y353000"), 7, "Y353300");
             r.ini = WriteFile(r.folder, "wide.ini", std::string(kJig) + labels);
         },
         CORRECTION_RESULT_DETECTION_PIN_ERROR, true},
        {"machine busy", [](CorrectionSetup& r) { r.f.machine.SetStateWord(3); }, CORRECTION_RESULT_MACHINE_BUSY, false},
        {"jig of another version",
         [](CorrectionSetup& r) {
             std::string jig = kJig;
             jig.replace(jig.find("1.0"), 3, "1.00");
             r.ini = WriteFile(r.folder, "old.ini", jig + kLabels);
         },
         CORRECTION_RESULT_INIFILE_VERSION_ERROR, false},
        {"scan hits at once",
         [](CorrectionSetup& r) {
             devsim::CommandRow scan{.code = 0x264, .payloadBytes = 28, .handler = [](devsim::Exchange& e) { e.fail = true; }};
             r.f.machine.AddCommand(scan);
             r.f.machine.SetStoredInt32s(0x3503, {-1, 0, 0, 0, 0, 0, 0});
         },
         CORRECTION_RESULT_SCAN_HIT_FIRST, false},
        {"cover opens while measuring",
         [](CorrectionSetup& r) {
             r.f.machine.AddCommand({.code = 0x3FE2, .payloadBytes = 0, .handler = [](devsim::Exchange& e) {
                                         e.machine.state |= 0x20000;
                                     }});
         },
         CORRECTION_RESULT_COVER_OPEN, false},
        {"machine cancels",
         [](CorrectionSetup& r) {
             r.f.machine.AddCommand({.code = 0x3FE2, .payloadBytes = 0, .handler = [](devsim::Exchange& e) {
                                         e.machine.values[0x3FD8] = {0};
                                     }});
         },
         CORRECTION_RESULT_MACHINE_CANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionSetup run;
        ASSERT_TRUE(run.f.connected);
        c.arrange(run);
        EXPECT_EQ(run.Correct(run.ini.c_str()), c.code) << Contents(run.log);
        const auto codes = Codes(run.f.machine);
        EXPECT_EQ(Tail(codes, 2), kEnd) << "the machine always leaves correction mode";
        const auto beforeEnd = std::vector<uint16_t>(codes.begin(), codes.end() - 2);
        const bool cleanedUp = Tail(beforeEnd, 4) == std::vector<uint16_t>{0x3680, 0x3681, 0x3FDF, 0x3FE7} ||
                               Tail(beforeEnd, 3) == kCleanUp;
        EXPECT_EQ(cleanedUp, c.cleanUp);
        if (c.code == CORRECTION_RESULT_COVER_OPEN) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), 0x273), codes.end()) << "the move was cancelled";
        }
        EXPECT_EQ(run.keepAwake.begun, run.keepAwake.ended);
    }
}

TEST_F(CorrectionRun, TheCallersCancelStopsTheMoveAndPutsThePinBack) {
    ASSERT_TRUE(f.connected);
    static int asked = 0;
    asked = 0;
    // Cancels from the tenth question on, for the caller's value 7 only.
    const int code = Correct(ini.c_str(), CORRECTION_KIND_MAGAZINE, [](int user) { return user == 7 && ++asked >= 10 ? 1 : 0; }, 7);
    EXPECT_EQ(code, CORRECTION_RESULT_USER_CANCEL);
    const auto codes = Codes(f.machine);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x273), codes.end()) << "the job was cancelled";
    std::vector<uint16_t> tail = {0x291, 0x3680, 0x3681, 0x3FDF, 0x3FD9, 0x276};
    EXPECT_EQ(Tail(codes, tail.size()), tail);
}

// A jig file the run could not follow to its end is refused before the machine hears of
// the correction: nothing is sent, stocker place 6 keeps its Z, no pin is taken.
TEST_F(CorrectionRun, RefusesAJigFileItCannotFollowBeforeTouchingTheMachine) {
    struct Case {
        const char* name;
        std::function<std::string(CorrectionSetup&)> path;  // empty: a null path
        const char* logged;
    };
    const Case cases[] = {
        {"null path", [](CorrectionSetup&) { return std::string(); }, "INIFILE = (none)"},
        {"missing file", [](CorrectionSetup& r) { return r.folder.Path() + "/missing.ini"; }, "missing.ini"},
        // Unreadable even for root: a directory, and a FIFO with no writer, which a plain
        // read would wait on for ever.
        {"directory", [](CorrectionSetup& r) { return r.folder.Path(); }, "INIFILE = "},
        {"FIFO without a writer",
         [](CorrectionSetup& r) {
             const std::string fifo = r.folder.Path() + "/jig.fifo";
             EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "jig.fifo"},
        {"endless device", [](CorrectionSetup&) { return std::string("/dev/zero"); }, "INIFILE = /dev/zero"},
        // No disk used; read line by line it took gigabytes and many seconds.
        {"huge sparse file",
         [](CorrectionSetup& r) {
             const std::string huge = r.folder.Path() + "/huge.ini";
             EXPECT_EQ(truncate(WriteFile(r.folder, "huge.ini", std::string(kJig) + kLabels).c_str(), off_t{6} << 30), 0);
             return huge;
         },
         "huge.ini"},
        {"no label section", [](CorrectionSetup& r) { return WriteFile(r.folder, "short.ini", kJig); },
         "LABEL = M1_X1_DECENTERING"},
        {"last label missing",
         [](CorrectionSetup& r) {
             std::string labels = kLabels;
             labels.erase(labels.find("[M2_Z]"));
             return WriteFile(r.folder, "no-m2z.ini", std::string(kJig) + labels);
         },
         "LABEL = M2_Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionSetup run;
        ASSERT_TRUE(run.f.connected);
        const std::string path = c.path(run);
        EXPECT_EQ(run.Correct(path.empty() ? nullptr : path.c_str()), CORRECTION_RESULT_INIFILE_LOAD_ERROR);
        EXPECT_EQ(Codes(run.f.machine), std::vector<uint16_t>{}) << "nothing sent";
        EXPECT_EQ(Stocker(run.f.machine, 6), (std::vector<int32_t>{111, 222, 333})) << "place 6 unchanged";
        EXPECT_EQ(run.keepAwake.begun, 0);
        const std::string text = Contents(run.log);
        EXPECT_NE(text.find("ERROR (CORRECTION_RESULT_INIFILE_LOAD_ERROR)"), std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
}

// The jig file is read once, when it is checked: swapped for a FIFO once the run has begun
// on the machine, it is never opened again, and the run follows what was checked to its
// end (a reopen would wait on the FIFO for good: this test's time-out).
TEST_F(CorrectionRun, AJigFileSwappedForAFifoAfterTheCheckIsNotOpenedAgain) {
    ASSERT_TRUE(f.connected);
    keepAwake.onBegin = [this] {
        EXPECT_EQ(unlink(ini.c_str()), 0);
        EXPECT_EQ(mkfifo(ini.c_str(), 0600), 0);
    };
    EXPECT_EQ(Correct(ini.c_str()), CORRECTION_RESULT_SUCCESS);
    EXPECT_EQ(keepAwake.begun, 1);
    EXPECT_EQ(Stocker(f.machine, 6), (std::vector<int32_t>{5, -8, 60252})) << "measured from the labels as checked";
    EXPECT_NE(Contents(log).find("Finished. (0:CORRECTION_RESULT_SUCCESS)"), std::string::npos) << Contents(log);
}

// A machine that never finishes a move does not hold the run for ever: the wait gives up
// after the longest move the jig can ask for, stops the machine and the run ends failed,
// out of correction mode.
TEST_F(CorrectionRun, AMoveThatNeverEndsFailsTheRunAfterTheLongestMove) {
    ASSERT_TRUE(f.connected);
    devsim::Faults faults;
    faults.onlyCode = 0x3007;  // the first spindle turn of the measurement
    faults.neverCompleted = true;
    f.machine.SetFaults(faults);
    const uint32_t before = f.clock.TickCount();
    EXPECT_EQ(Correct(ini.c_str()), CORRECTION_RESULT_UNKNOWN);
    // 1000 mm at the jig's slowest speed (release, 60 mm/min) take 1000000 ms.
    EXPECT_GE(f.clock.TickCount() - before, 1000000u) << "not before the longest move could have ended";
    const auto codes = Codes(f.machine);
    EXPECT_EQ(Tail(codes, 5), (std::vector<uint16_t>{0x3FED, 0x3007, 0x273, 0x3FD9, 0x276}));
    EXPECT_EQ(keepAwake.begun, keepAwake.ended);
}

TEST_F(CorrectionRun, OtherKindsSetNoDoneFlagAndLogOnlyTheTime) {
    ASSERT_TRUE(f.connected);
    EXPECT_EQ(Correct(ini.c_str(), 4), CORRECTION_RESULT_SUCCESS);
    const auto codes = Codes(f.machine);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x3FE7), 1) << "cleared once, never set";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x3FEF), 0);
    const std::string text = Contents(log);
    EXPECT_EQ(text.find("Correction()"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 3) + 20, 3), " \r\n") << "a line with the time only";

    CorrectionSetup total;
    EXPECT_EQ(total.Correct(total.ini.c_str(), CORRECTION_KIND_TOTAL), CORRECTION_RESULT_SUCCESS);
    EXPECT_EQ(Tail(Codes(total.f.machine), 3), (std::vector<uint16_t>{0x3FEF, 0x3FD9, 0x276}));
    EXPECT_NE(Contents(total.log).find("ExecuteTotalCorrection(): Finished. (0:CORRECTION_RESULT_SUCCESS)"),
              std::string::npos);
}

namespace {

struct JigCase {
    const char* name;
    std::string text;
    int code;
};

std::string Jig(const std::string& jig, const std::string& pin) {
    return "[jig]\n" + jig + "\n[detection_pin]\n" + pin + "\n";
}

}  // namespace

TEST(CorrectionJigFile, Loading) {
    const JigCase cases[] = {
        {"defaults kept", Jig("VERSION=1.0", "REPEAT="), CORRECTION_RESULT_SUCCESS},
        {"lower case keys and version", Jig("version=1.0\nmachine=nmr", "release_length=1500.9"), CORRECTION_RESULT_SUCCESS},
        {"other version", Jig("VERSION=1.00", "REPEAT=1"), CORRECTION_RESULT_INIFILE_VERSION_ERROR},
        {"unknown jig key", Jig("VERSION=1.0\nOWNER=me", "REPEAT=1"), CORRECTION_RESULT_INIFILE_LOAD_ERROR},
        {"unknown pin key", Jig("VERSION=1.0", "LENGTH=1"), CORRECTION_RESULT_INIFILE_LOAD_ERROR},
        {"entry without =", Jig("VERSION=1.0", "REPEAT"), CORRECTION_RESULT_INIFILE_LOAD_ERROR},
        {"empty pin section", "[jig]\nVERSION=1.0\n[detection_pin]\n", CORRECTION_RESULT_INIFILE_LOAD_ERROR},
        {"no pin section", "[jig]\nVERSION=1.0\n", CORRECTION_RESULT_INIFILE_LOAD_ERROR},
    };
    TempFolder folder("nmr25-jig");
    Nmr25Machine f;
    RecordingKeepAwake keepAwake;
    for (const JigCase& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionControl control(f.controller, keepAwake);
        EXPECT_EQ(control.LoadJigFile(WriteFile(folder, "jig.ini", c.text), "1.0"), c.code);
    }
    CorrectionControl control(f.controller, keepAwake);
    ASSERT_EQ(control.LoadJigFile(WriteFile(folder, "jig.ini",
                                            Jig("VERSION=1.0", "DIAMETER=3000\nRELEASE_LENGTH=1500.9\nREPEAT=x\nMOVE_SPEED=12ab")),
                                  "1.0"),
              CORRECTION_RESULT_SUCCESS);
    EXPECT_EQ(control.Jig().diameterValue, 3000);
    EXPECT_EQ(control.Jig().releaseLengthValue, 1500);
    EXPECT_EQ(control.Jig().repeatValue, 0) << "a text without digits";
    EXPECT_EQ(control.Jig().moveSpeedValue, 12) << "leading digits";
    EXPECT_EQ(control.Jig().touchSpeedValue, 120) << "default";
    EXPECT_EQ(control.LoadJigFile(folder.Path() + "/missing.ini", "1.0"), CORRECTION_RESULT_INIFILE_LOAD_ERROR);
}

TEST(CorrectionJigFile, LabelSteps) {
    TempFolder folder("nmr25-label");
    const std::string path = WriteFile(folder, "jig.ini", std::string(kJig) + R"(
[GOOD]
scan_relative=X-2000 ; towards negative X
; a comment line
MOVE_ABSOLUTE=Z10.7 Y-3 S5
ROTATE_SPINDLE=
[NO_NUMBER]
MOVE_ABSOLUTE=XY10
[NO_EQUALS]
MOVE_ABSOLUTE X10
[EMPTY]
)");
    Nmr25Machine f;
    RecordingKeepAwake keepAwake;
    CorrectionControl control(f.controller, keepAwake);
    ASSERT_EQ(control.LoadJigFile(path, "1.0"), CORRECTION_RESULT_SUCCESS);
    std::vector<CORRECTION_STEP> steps;
    ASSERT_TRUE(control.ReadLabel("good", steps));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].command, "SCAN_RELATIVE");
    EXPECT_EQ(steps[0].x, "-2000");
    EXPECT_EQ(steps[0].y, "");
    EXPECT_EQ(steps[1].z, "10.7");
    EXPECT_EQ(steps[1].y, "-3");
    EXPECT_EQ(steps[1].s, "5");
    EXPECT_EQ(steps[2].command, "ROTATE_SPINDLE");
    for (const char* bad : {"NO_NUMBER", "NO_EQUALS", "EMPTY", "MISSING"}) {
        std::vector<CORRECTION_STEP> none;
        EXPECT_FALSE(control.ReadLabel(bad, none)) << bad;
    }
}

// The machine never finishes the cancel: the run still ends, after the longest move the
// jig can ask for, failed; the machine is sent no clean-up move while it still executes,
// only the end of the correction.
TEST_F(CorrectionRun, AMoveThatNeverStopsAfterACancelDoesNotHangTheRun) {
    ASSERT_TRUE(f.connected);
    devsim::Faults faults;
    faults.onlyCode = 0x273;
    faults.neverCompleted = true;
    f.machine.SetFaults(faults);
    const uint32_t before = f.clock.TickCount();
    EXPECT_EQ(Correct(ini.c_str(), CORRECTION_KIND_MAGAZINE, [](int) { return 1; }), CORRECTION_RESULT_UNKNOWN)
        << Contents(log);
    EXPECT_GE(f.clock.TickCount() - before, 1000000u) << "not before the longest move could have ended";
    const auto codes = Codes(f.machine);
    EXPECT_EQ(Tail(codes, 3), (std::vector<uint16_t>{0x273, 0x3FD9, 0x276}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x273), 1) << "told to stop once";
    const auto all = f.machine.Commands();
    EXPECT_EQ(all[all.size() - 3].code, 0x3FD8) << "the cancel byte is read once the wait has ended";
    EXPECT_NE(Contents(log).find("ERROR (CORRECTION_RESULT_UNKNOWN)"), std::string::npos);
}

// A cancelled move the machine takes longer than half a minute to stop is waited for: the
// clean-up moves come only once it has stopped, and the cancel byte read after the wait
// decides the code.
TEST_F(CorrectionRun, ACancelledMoveIsWaitedForBeforeAnythingElseMoves) {
    struct Case {
        const char* name;
        uint8_t cancelByteOnceStopped;
        int code;
        bool cleanUp;
    };
    const Case cases[] = {
        {"the caller's cancel", 1, CORRECTION_RESULT_USER_CANCEL, true},
        {"the machine cancelled too", 0, CORRECTION_RESULT_MACHINE_CANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionSetup run;
        ASSERT_TRUE(run.f.connected);
        // After the cancel the machine executes for 400 more polls (40 s), then stops.
        auto pollsLeft = std::make_shared<int>(0);
        auto movedWhileExecuting = std::make_shared<int>(0);
        run.f.machine.AddCommand({.code = 0x273, .payloadBytes = 0, .handler = [pollsLeft](devsim::Exchange& e) {
                                      e.machine.flags |= 0x20;
                                      *pollsLeft = 400;
                                  }});
        for (uint16_t code : {0x291, 0x3680, 0x3681, 0x263}) {
            run.f.machine.AddCommand({.code = code, .payloadBytes = devsim::kAnyLength,
                                      .handler = [movedWhileExecuting](devsim::Exchange& e) {
                                          if (e.machine.flags & 0x20) ++*movedWhileExecuting;
                                          e.machine.values[e.code] = e.payload;
                                      }});
        }
        const uint8_t byte = c.cancelByteOnceStopped;
        run.f.machine.SetStatusPollHook([pollsLeft, byte](devsim::Machine& m) {
            if (*pollsLeft > 0 && --*pollsLeft == 0) {
                m.flags &= ~0x20u;
                m.values[0x3FD8] = {byte};
            }
        });
        EXPECT_EQ(run.Correct(run.ini.c_str(), CORRECTION_KIND_MAGAZINE, [](int) { return 1; }), c.code)
            << Contents(run.log);
        EXPECT_EQ(*movedWhileExecuting, 0) << "nothing moved while the machine still executed";
        EXPECT_EQ(*pollsLeft, 0) << "the wait lasted until the machine stopped";
        const auto codes = Codes(run.f.machine);
        std::vector<uint16_t> tail = {0x273, 0x3FD9, 0x276};
        if (c.cleanUp) tail = {0x273, 0x291, 0x3680, 0x3681, 0x3FDF, 0x3FD9, 0x276};
        EXPECT_EQ(Tail(codes, tail.size()), tail);
    }
}

// A spindle turn of the decentering that fails writes its error line, as every failing
// step does.
TEST_F(CorrectionRun, AFailedSpindleTurnIsLogged) {
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "first turn" : "second turn");
        CorrectionSetup run;
        ASSERT_TRUE(run.f.connected);
        auto turns = std::make_shared<int>(0);
        run.f.machine.AddCommand({.code = 0x3007, .payloadBytes = 0, .handler = [turns, failing](devsim::Exchange& e) {
                                      e.fail = ++*turns == failing;
                                  }});
        EXPECT_EQ(run.Correct(run.ini.c_str()), CORRECTION_RESULT_UNKNOWN);
        EXPECT_EQ(*turns, failing);
        const std::string text = Contents(run.log);
        const size_t error = text.find("QuinxPD2CorrectionControl L");
        ASSERT_NE(error, std::string::npos) << text;
        EXPECT_EQ(text.find(": ERROR (CORRECTION_RESULT_UNKNOWN)\r\n", error), text.find(": ERROR (", error)) << text;
        EXPECT_LT(error, text.find("Finished. (6:CORRECTION_RESULT_UNKNOWN)")) << text;
    }
}

// Slot 55 runs the same correction, keeping the computer awake on its own.
TEST_F(CorrectionRun, TheInterfaceRunsTheCorrection) {
    ASSERT_TRUE(f.connected);
    f.machine.SetStateWord(3);
    CNMR25ServiceAPI api(&f.controller);
    EXPECT_EQ(api.ExecuteCorrection(ini.c_str(), log.c_str(), CORRECTION_KIND_ROTARY_AXIS, nullptr, 0, false),
              CORRECTION_RESULT_MACHINE_BUSY);
    EXPECT_NE(Contents(log).find("ExecuteRotaryAxisCorrection(): Finished. (8:CORRECTION_RESULT_MACHINE_BUSY)"),
              std::string::npos);
    EXPECT_EQ(Codes(f.machine), (std::vector<uint16_t>{0x276, 0x3FDA, 0x3FD9, 0x276}));
}

// After each contact the pin backs off by the release length towards where the scan
// began, also after a scan longer than a 32-bit sum of squares could measure (69 mm).
TEST_F(CorrectionRun, RetreatsByTheReleaseLengthAfterALongScan) {
    ASSERT_TRUE(f.connected);
    std::string labels = kLabels;
    labels.replace(labels.find("X150000"), 7, "X100000");
    ini = WriteFile(folder, "long.ini", std::string(kJig) + labels);
    ASSERT_EQ(Correct(ini.c_str()), CORRECTION_RESULT_SUCCESS);
    const auto commands = f.machine.Commands();
    const auto axis = [](const devsim::ReceivedCommand& c, int i) {
        int32_t v = 0;
        std::memcpy(&v, c.payload.data() + 4 + 4 * i, 4);
        return v;
    };
    const auto scan = std::find_if(commands.begin(), commands.end(),
                                   [&](const auto& c) { return c.code == 0x264 && axis(c, 0) == 169000; });
    ASSERT_NE(scan, commands.end());
    const auto retreat = std::find_if(scan, commands.end(), [](const auto& c) { return c.code == 0x263; });
    ASSERT_NE(retreat, commands.end());
    // Start X100000, contact X169000: ex = -69000, d = 69000, X + 1000 * ex / d = 169000 - 1000.
    EXPECT_EQ(axis(*retreat, 0), 168000);
    EXPECT_EQ(axis(*retreat, 1), 344000);
    EXPECT_EQ(axis(*retreat, 2), 135000);
}

namespace {

struct RequestCase {
    const char* what;
    uint16_t code;
    int occurrence;  // 0 the first, -1 the last
    std::vector<Field> payload;
};

std::vector<Field> Move(int speed, std::vector<int64_t> axes) {
    std::vector<Field> fields = {I16(speed), I16(0)};
    for (int64_t v : axes) fields.push_back(I32(v));
    return fields;
}

std::vector<Field> Scan(int touch, int release, std::vector<int64_t> axes) {
    std::vector<Field> fields = {I16(touch), I16(release)};
    for (int64_t v : axes) fields.push_back(I32(v));
    return fields;
}

// The jig's speeds differ from each other, so a swapped pair of fields shows.
const char kSpeedJig[] = R"([jig]
VERSION=1.0
[detection_pin]
MOVE_SPEED=3600
TOUCH_SPEED=120
RELEASE_SPEED=60
REPEAT=1
)";

}  // namespace

// Every request a whole run sends, field by field, as the machine receives it in its own
// byte order. The first scan is M1_X1_DECENTERING's: it starts at X160000 Y344000 and
// Z 0 + 135000 and scans to X170000; its contact there is retreated from by the release
// length 1000 towards the start, to X169000.
class CorrectionRequests : public testing::TestWithParam<bool> {};

TEST_P(CorrectionRequests, EveryRequestFieldByField) {
    const bool swapped = GetParam();
    CorrectionSetup run(swapped);
    ASSERT_TRUE(run.f.connected);
    ASSERT_EQ(run.f.controller.ByteSwapped(), swapped);
    run.ini = WriteFile(run.folder, "speeds.ini", std::string(kSpeedJig) + kLabels);
    // Not cleared first, so place 6 still holds what the machine had when it is read.
    ASSERT_EQ(run.Correct(run.ini.c_str(), CORRECTION_KIND_MAGAZINE, nullptr, 0, false), CORRECTION_RESULT_SUCCESS)
        << Contents(run.log);

    const RequestCase cases[] = {
        {"into correction mode", 0x276, 0, {U8(2)}},
        {"out of correction mode", 0x276, -1, {U8(0xFF)}},
        {"begin", 0x3FDA, 0, {}},
        {"end", 0x3FD9, 0, {}},
        {"cancel byte", 0x3FD8, 0, {}},
        {"done flag cleared after measuring", 0x3FE7, 0, {I32(0)}},
        {"done flag set", 0x3FE7, -1, {I32(1)}},
        {"0x291", 0x291, 0, {U8(0)}},
        {"tool released", 0x3680, 0, {U8(0)}},
        {"pin taken from place 6", 0x3680, 1, {U8(6)}},
        {"tool sensor measured", 0x3FE2, 0, {}},
        {"tool sensor read", 0x3FE1, 0, {}},
        {"axes prepared", 0x3FD7, 0, {}},
        {"place 6 read", 0x3606, 0, {}},
        {"place 6 given the head's Z", 0x3646, 0, {I32(111), I32(222), I32(0)}},
        {"place 6 given the first block's centre", 0x3646, 1, {I32(5), I32(-8), I32(0)}},
        {"tool length measured", 0x3FE5, 0, {}},
        {"tool length read", 0x3A01, 0, {}},
        {"0x3FED", 0x3FED, 0, {U8(1)}},
        {"spindle turned", 0x3007, 0, {}},
        {"position read", 0x252, 0, {}},
        {"workspace read", 0x25B, 0, {}},
        {"move to where it stands", 0x263, 0, Move(3600, {0, 0, 200000, 0, 0, 0})},
        {"approach", 0x263, 1, Move(3600, {160000, 344000, 135000, 0, 0, 0})},
        {"scan", 0x264, 0, Scan(120, 60, {170000, 344000, 135000, 0, 0, 0})},
        {"scan result", 0x3503, 0, {}},
        {"retreat", 0x263, 3, Move(3600, {169000, 344000, 135000, 0, 0, 0})},
        {"0x3FE4", 0x3FE4, 0, {I32(0), I32(0), I32(0)}},
        {"tool sensor offset", 0x3640, -1, {I32(5), I32(-8), I32(59900)}},
        {"place 1", 0x3641, -1, {I32(5), I32(-8), I32(59547)}},
        {"place 6", 0x3646, -1, {I32(5), I32(-8), I32(60252)}},
        {"tool-changer motor up", 0x3681, 0, {U8(1)}},
        {"last clean-up", 0x3FDF, 0, {I16(-1)}},
    };
    const auto commands = run.f.machine.Commands();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<uint8_t>> payloads;
        for (const auto& command : commands) {
            if (command.code == c.code) payloads.push_back(command.payload);
        }
        const auto index = c.occurrence < 0 ? static_cast<int>(payloads.size()) + c.occurrence : c.occurrence;
        ASSERT_TRUE(index >= 0 && index < static_cast<int>(payloads.size())) << "0x" << std::hex << c.code;
        EXPECT_EQ(payloads[static_cast<size_t>(index)], Wire(c.payload, swapped)) << "0x" << std::hex << c.code;
    }
    // No command beyond the table's.
    for (const auto& command : commands) {
        const bool known = std::any_of(std::begin(cases), std::end(cases), [&](const RequestCase& c) {
            return c.code == command.code || (command.code >= 0x3640 && command.code <= 0x3646);
        });
        EXPECT_TRUE(known) << "0x" << std::hex << command.code;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CorrectionRequests, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Swapped" : "HostOrder"; });
