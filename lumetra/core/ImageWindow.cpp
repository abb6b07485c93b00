/*
 * Keeps debug image windows and a key queue in one process-wide state. Show creates or refreshes a
 * window by name. The widgets' key handlers queue codes and wake WaitKey's nested event loop
 * through the state's waiting pointer. Destroy and DestroyAll drop windows along with any keys
 * still queued, so keys pressed earlier cannot answer a later wait.
 */
#include "lumetra/core/ImageWindow.h"

#include "lumetra/core/ImgUtils.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <set>

namespace imagewindow {
namespace {

// held tracks the keys down at the moment, keys holds presses not yet returned by WaitKey (oldest
// first), and waiting is set only while WaitKey runs its loop.
struct State {
    bool enabled = false;
    std::map<std::string, std::unique_ptr<QWidget>> windows;
    std::deque<int> keys;
    std::set<int> held;
    QEventLoop* waiting = nullptr;
};

State& GetState() {
    static State state;
    return state;
}

int KeyCode(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    default: break;
    }
    const QString text = event.text();
    // Keys that carry no text and have no mapping above return -1, and the handlers ignore them.
    return text.isEmpty() ? -1 : static_cast<int>(text.at(0).unicode());
}

class ImageWidget : public QWidget {
public:
    explicit ImageWidget(const std::string& name) {
        setWindowTitle(QString::fromStdString(name));
        setObjectName(QString::fromStdString(name));
        // Strong focus lets the window take key events after a click.
        setFocusPolicy(Qt::StrongFocus);
    }
    void SetImage(const cv::Mat& image) {
        // The pixels are copied, so the caller may reuse or change its Mat after Show without
        // affecting the window.
        m_image = image.clone();
        resize(image.cols, image.rows);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintMat(painter, 0, 0, width(), height(), m_image);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int code = KeyCode(*event);
        if (code < 0) {
            return;
        }
        State& state = GetState();
        state.held.insert(code);
        // Auto-repeat only refreshes held, so a key held down queues a single code.
        if (!event->isAutoRepeat()) {
            state.keys.push_back(code);
            if (state.waiting) {
                state.waiting->quit();
            }
        }
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        // Auto-repeat releases are skipped, so a held key stays in held until it is really
        // released.
        if (!event->isAutoRepeat()) {
            GetState().held.erase(KeyCode(*event));
        }
    }

private:
    cv::Mat m_image;
};

// Widgets need a QApplication; under a bare QCoreApplication, or with no application at all,
// nothing is shown.
bool Active() { return GetState().enabled && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

void SetEnabled(bool enabled) {
    GetState().enabled = enabled;
    if (!enabled) {
        DestroyAll();
    }
}

bool IsEnabled() { return GetState().enabled; }

void Show(const std::string& name, const cv::Mat& image) {
    if (!Active() || image.empty()) {
        return;
    }
    auto& window = GetState().windows[name];
    if (!window) {
        window = std::make_unique<ImageWidget>(name);
    }
    static_cast<ImageWidget*>(window.get())->SetImage(image);
    window->show();
}

int WaitKey(int delayMs) {
    State& state = GetState();
    if (!Active()) {
        return -1;
    }
    // Pending key events are delivered first, so a key pressed before the call is already in the
    // queue.
    QCoreApplication::processEvents();
    // With no window there is nothing to type into, so WaitKey returns at once. A queued key also
    // skips the loop.
    if (state.keys.empty() && !state.windows.empty()) {
        QEventLoop loop;
        QTimer timer;
        // With 0 or less no timer is started, and only a key press ends the loop.
        if (delayMs > 0) {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(delayMs);
        }
        state.waiting = &loop;
        loop.exec();
        state.waiting = nullptr;
    }
    if (state.keys.empty()) {
        return -1;
    }
    const int key = state.keys.front();
    state.keys.pop_front();
    return key;
}

bool IsKeyHeld(int key) { return GetState().held.count(key) != 0; }

void Destroy(const std::string& name) {
    State& state = GetState();
    state.windows.erase(name);
    if (state.windows.empty()) {
        // Keys typed into windows that have gone must not answer the next search's waits.
        DestroyAll();
    }
}

void DestroyAll() {
    State& state = GetState();
    state.windows.clear();
    state.held.clear();
    state.keys.clear();
}

QWidget* Window(const std::string& name) {
    auto& windows = GetState().windows;
    // find, unlike operator[], does not insert an empty entry for an unknown name.
    auto it = windows.find(name);
    return it == windows.end() ? nullptr : it->second.get();
}

}  // namespace imagewindow
