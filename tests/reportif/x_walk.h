// The steps of a user's walk through the program's windows on the real X display: each step
// waits for its state and then acts through the X server, run from a timer in whatever modal loop
// is running, so that no step sits under a loop it opened.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/ui/dialog_view.h"

namespace qzs_test {

inline QWidget* Shown(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return w;
    }
    return nullptr;
}

inline QWidget* Child(QWidget* window, const QString& name) {
    return window == nullptr ? nullptr : window->findChild<QWidget*>(name);
}

// A window is ready for a click once it is shown, exposed, and placed and activated by the
// window manager.
inline bool Ready(QWidget* window) {
    return window != nullptr && window->isVisible() && window->windowHandle() != nullptr &&
           window->windowHandle()->isExposed() && window->isActiveWindow();
}

// Ends the sheet dialogs still open, 351 before the 316 under it, so that a stuck walk lets its
// test end and say where it stuck.
inline void EndSheetDialogs() {
    for (const char* name : {"dialog351", "dialog316"}) {
        if (auto* view = qobject_cast<qzs::app::ui::DialogView*>(Shown(name))) {
            view->presenter().End(qzs::app::kIdCancel);
        }
    }
}

class Walk {
  public:
    struct Step {
        const char* what;
        std::function<bool()> ready;  // the state the step waits for
        std::function<void()> act;    // what the user does then
    };

    explicit Walk(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start(std::function<void()> give_up) {
        give_up_ = std::move(give_up);
        deadline_ = Clock::now() + std::chrono::seconds(20);
        timer_.start();
    }
    bool done() const { return next_ == steps_.size(); }
    std::string stuck() const { return stuck_; }

  private:
    using Clock = std::chrono::steady_clock;
    void Tick() {
        if (busy_ || next_ == steps_.size()) return;
        busy_ = true;
        Step& step = steps_[next_];
        if (step.ready()) {
            // Let the window manager finish placing what just appeared before it is clicked.
            QTest::qWait(150);
            ++next_;
            step.act();
            // The next state's time runs from when the user's action is done.
            deadline_ = Clock::now() + std::chrono::seconds(20);
        } else if (Clock::now() > deadline_) {
            stuck_ = step.what;
            timer_.stop();
            give_up_();
        }
        busy_ = false;
        if (next_ == steps_.size()) timer_.stop();
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool busy_ = false;
    QTimer timer_;
    Clock::time_point deadline_;
    std::function<void()> give_up_;
    std::string stuck_;
};

}  // namespace qzs_test
