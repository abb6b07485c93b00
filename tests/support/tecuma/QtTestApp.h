#pragma once
// One QApplication for the whole test program, made before the first test and closed
// after the last, so no widget outlives it.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

class QtTestApp : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tecuma-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const g_qtTestApp = ::testing::AddGlobalTestEnvironment(new QtTestApp);
