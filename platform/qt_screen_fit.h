// Top-level windows inside the screen: every window and dialog of the program and of the engine
// opens inside the available area of its screen (the screen less its panels), at any size and
// scale factor, so that each of its buttons can be reached with the mouse. A size the code asks
// for is limited to the area; a window that cannot become small enough shows its content through
// a scroll area of its own (the window passes its own way of fitting).
#pragma once

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <utility>

namespace plat {

// The rectangle moved (not resized) to lie inside the area as far as it fits.
inline QRect Inside(QRect placed, const QRect& area) {
    if (area.isEmpty()) return placed;
    placed.moveLeft(std::clamp(placed.left(), area.left(),
                               std::max(area.left(), area.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(),
                              std::max(area.top(), area.bottom() + 1 - placed.height())));
    return placed;
}

// The area a top-level window may take: the screen's own less its panels.
inline QRect AreaOf(const QScreen* screen) {
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// An outer size limited to the area, and never below the window's least size where the screen
// is smaller still.
inline QSize Fitted(QSize outer, const QRect& area, QSize least) {
    if (!area.isEmpty()) outer = outer.boundedTo(area.size());
    return outer.expandedTo(least);
}

// What the window manager last put around a window (title bar and borders): a window about to
// show is fitted with it before its own is known.
inline QSize& LastDecoration() {
    static QSize decoration;
    return decoration;
}

// Makes the window no larger than the client size given: by default a resize down to its least
// size; a window whose content cannot shrink that far passes its own (a scroll area).
using FitClient = std::function<void(QSize client)>;

namespace detail {

class ScreenFit final : public QObject {
  public:
    ScreenFit(QWidget* window, FitClient fit)
        : QObject(window), window_(window), fit_(std::move(fit)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Show:
                // Before the window maps: its size with the decoration the last window had. Its
                // place only when the code gave it one: a dialog places itself over its owner
                // as it shows, inside the screen, unless it has been moved.
                framed_ = false;
                Fit(LastDecoration(), window_->testAttribute(Qt::WA_Moved));
                // The window manager tells its frame a moment after the window shows, without a
                // move or a resize of the window itself: looked at again until it is known.
                for (const int ms : {50, 200, 500, 1000, 2000}) {
                    QTimer::singleShot(ms, this, [this] { Framed(); });
                }
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ActivationChange:
                if (!framed_ && window_->isVisible()) Framed();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void Framed() {
        if (framed_ || !window_->isVisible()) return;
        const QSize decoration = window_->frameGeometry().size() - window_->size();
        // Nothing known yet (or nothing sensible: a frame the window system has not told).
        if (decoration.isNull() || decoration.width() < 0 || decoration.height() < 0) return;
        framed_ = true;
        LastDecoration() = decoration;
        Fit(decoration, true);
    }

    void Fit(QSize decoration, bool place) {
        const QRect area = AreaOf(window_->screen());
        if (area.isEmpty()) return;
        const QSize client = (area.size() - decoration).expandedTo(QSize(1, 1));
        if (fit_) {
            fit_(client);
        } else if (window_->width() > client.width() || window_->height() > client.height()) {
            window_->resize(window_->size().boundedTo(client).expandedTo(window_->minimumSize()));
        }
        if (!place) return;
        const QRect frame(window_->frameGeometry().topLeft(), window_->size() + decoration);
        const QPoint at = Inside(frame, area).topLeft();
        if (at != frame.topLeft()) window_->move(at);
    }

    QWidget* window_;
    FitClient fit_;
    bool framed_ = false;
};

}  // namespace detail

// Keeps the top-level window inside the available area of its screen each time it shows: once
// before it maps and again once the window manager has framed it.
inline void KeepOnScreen(QWidget* window, FitClient fit = {}) {
    static const char* const kKept = "qzsKeptOnScreen";
    if (window == nullptr || window->property(kKept).toBool()) return;
    window->setProperty(kKept, true);
    new detail::ScreenFit(window, std::move(fit));
}

}  // namespace plat
