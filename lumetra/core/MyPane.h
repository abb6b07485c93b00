#pragma once
// Debug pane: shows intermediate pictures in the image window "Image" and prints progress
// lines on the standard output, each after the pane's prefix.
#include <opencv2/core.hpp>

#include <string>

class CMyPane {
public:
    virtual ~CMyPane() = default;
    // The program's one pane, made on first use.
    static CMyPane& Instance();

    virtual void Show(const cv::Mat& image);
    void Log(const std::string& text) const;
    void SetPrefix(const std::string& prefix) { m_prefix = prefix; }
    const std::string& GetPrefix() const { return m_prefix; }

private:
    std::string m_prefix;
};

// Scope guard of a debug run: resets the prefix on entry and exit, and closes "Image" on exit.
class CPaneCtrl {
public:
    CPaneCtrl();
    virtual ~CPaneCtrl();
    CPaneCtrl(const CPaneCtrl&) = delete;
    CPaneCtrl& operator=(const CPaneCtrl&) = delete;
};
