#pragma once
// Named image windows with key waits for debug display, on Qt 6 widgets. Off by default
// (and whenever no QApplication runs): Show does nothing and WaitKey returns -1 at once,
// so tests and batch runs never block on a window.
#include <opencv2/core.hpp>

#include <string>

class QWidget;

namespace imagewindow {

void SetEnabled(bool enabled);
bool IsEnabled();

// Shows an 8-bit gray or BGR image in the window of that name, creating it on first use.
void Show(const std::string& name, const cv::Mat& image);
// Waits up to delayMs (forever for 0 or less) for a key pressed in any image window and
// returns its code (Escape 27, Return 13, printable keys their character), or -1.
int WaitKey(int delayMs);
// Whether the key is down in an image window at the moment (Escape held, for example).
bool IsKeyHeld(int key);
// Keys not yet waited for are dropped with the last window.
void Destroy(const std::string& name);
void DestroyAll();
// The window of that name, or null; for tests that send keys to it.
QWidget* Window(const std::string& name);

}  // namespace imagewindow
