#pragma once
// A private folder per test, named in the environment as the data location and the
// library folder, removed afterwards even when the test fails.
#include "tecuma/ControllerLibrary.h"
#include "tecuma/Prompt.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root_;
    std::string libraries_;  // the adapters' per-user library folder
    std::string data_;       // the all-users data location
    tecuma::ScriptedPrompt prompt_;

private:
    std::unique_ptr<tecuma::PromptScope> promptScope_;
};

// Library bytes by file name, as a test sets them.
class TestLibraries final : public tecuma::LibrarySource {
public:
    bool bytes(const std::string& fileName, QByteArray& out) const override;
    std::map<std::string, QByteArray> files;
};

QByteArray ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const QByteArray& bytes);
mode_t ModeOf(const std::string& path);
