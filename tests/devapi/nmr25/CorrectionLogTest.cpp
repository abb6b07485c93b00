// The correction log written to real files: line form, appending across runs, a log that
// cannot be created, and a line refused while another writer holds the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devapi/models/nmr25/CorrectionLog.h"
#include "tests/support/tecuma/TempFolder.h"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the file with their time stamps checked and removed.
std::vector<std::string> Messages(const std::string& path) {
    static const std::regex kLine(R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*)\r)");
    std::vector<std::string> messages;
    std::istringstream lines(Contents(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, kLine)) << "not a log line: " << line;
        messages.push_back(match.size() > 2 ? match[2].str() : line);
    }
    return messages;
}

struct LogFile : testing::Test {
    void TearDown() override { CloseCorrectionLog(); }
    TempFolder folder{"nmr25-log"};
    std::string path = folder.Path() + "/correction.log";
};

}  // namespace

TEST_F(LogFile, LinesAreTimeStampedAndFormatted) {
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    EXPECT_TRUE(LogPrintf("ExecuteMagazineCorrection(): Start."));
    EXPECT_TRUE(LogPrintf("%s L%d: ERROR (%s): LABEL = %s", "QuinxPD2CorrectionControl", 12,
                          "CORRECTION_RESULT_INIFILE_LOAD_ERROR", "M1_X1"));
    EXPECT_TRUE(LogPrintf("toolSensorZ = %ld", -21600L));
    EXPECT_TRUE(LogPrintf("%s", "")) << "an empty message still gives a line";
    EXPECT_EQ(Messages(path), (std::vector<std::string>{
                                  "ExecuteMagazineCorrection(): Start.",
                                  "QuinxPD2CorrectionControl L12: ERROR (CORRECTION_RESULT_INIFILE_LOAD_ERROR): LABEL = M1_X1",
                                  "toolSensorZ = -21600",
                                  "",
                              }));
}

TEST_F(LogFile, RunsWithTheSamePathAppendAndClosingStopsLogging) {
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    LogPrintf("first run");
    CloseCorrectionLog();
    EXPECT_FALSE(LogPrintf("between runs"));
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    LogPrintf("second run");
    EXPECT_EQ(Messages(path), (std::vector<std::string>{"first run", "second run"}));
}

TEST_F(LogFile, ALogThatCannotBeCreatedWritesNothing) {
    const std::string missing = folder.Path() + "/no-such-folder/correction.log";
    EXPECT_FALSE(OpenCorrectionLog(missing.c_str()));
    EXPECT_FALSE(OpenCorrectionLog(nullptr));
    EXPECT_FALSE(LogPrintf("lost"));
    EXPECT_FALSE(std::ifstream(missing).good());

    // A failed open keeps the log that was open.
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    EXPECT_FALSE(OpenCorrectionLog(missing.c_str()));
    EXPECT_TRUE(LogPrintf("still here"));
    EXPECT_EQ(Messages(path), std::vector<std::string>{"still here"});
}

TEST_F(LogFile, ALineIsRefusedWhileAnotherWriterHoldsTheFile) {
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    const int other = open(path.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_FALSE(LogPrintf("while held"));
    close(other);
    EXPECT_TRUE(LogPrintf("after release"));
    EXPECT_EQ(Messages(path), std::vector<std::string>{"after release"});
}

// The log's folder may be open to other users: a link under the log's name, planted
// before the open or between two lines, never leads the lines into another file.
TEST_F(LogFile, ALinkUnderTheLogsNameIsNeverWrittenThrough) {
    const std::string other = folder.Path() + "/other.txt";
    std::ofstream(other) << "other";
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(OpenCorrectionLog(path.c_str()));

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(OpenCorrectionLog(path.c_str()));
    EXPECT_TRUE(LogPrintf("first"));
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(LogPrintf("not through the link"));
    EXPECT_EQ(Contents(other), "other");
    EXPECT_EQ(Messages(path + ".old"), std::vector<std::string>{"first"});
}
