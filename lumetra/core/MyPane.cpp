/*
 * Keeps one process-wide debug pane that shows pictures in the "Image" window and prints log lines
 * after an optional prefix; the scope guard clears that prefix and closes the window.
 */
#include "lumetra/core/MyPane.h"

#include "lumetra/core/ImageWindow.h"

#include <iostream>

namespace {
const char* const kPaneWindow = "Image";
}

CMyPane& CMyPane::Instance() {
    static CMyPane pane;
    return pane;
}

void CMyPane::Show(const cv::Mat& image) {
    imagewindow::Show(kPaneWindow, image);
    imagewindow::WaitKey(1);
}

void CMyPane::Log(const std::string& text) const {
    if (!m_prefix.empty()) {
        std::cout << m_prefix;
    }
    std::cout << text << std::endl;
}

CPaneCtrl::CPaneCtrl() { CMyPane::Instance().SetPrefix(""); }

CPaneCtrl::~CPaneCtrl() {
    CMyPane::Instance().SetPrefix("");
    imagewindow::Destroy(kPaneWindow);
}
