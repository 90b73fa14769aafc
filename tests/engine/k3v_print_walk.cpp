// Preloaded (LD_PRELOAD) into `qzs-report k3v-view FILE` by the viewer's printing test: once the
// tool has made its widgets application, this walks the viewer as a user does, with real input
// through the X server (xdotool): the print button, OK in the range dialog (all pages), OK in
// the printer selection (the default queue), and once the printing has ended the exit button,
// which ends the tool. A message box on the way is written to stderr and closed, so that the
// test can say why nothing was printed; a step that waits longer than its time ends the tool
// with exit code 3.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

bool Ready(QWidget* w) {
    return w != nullptr && w->isVisible() && w->isEnabled() && w->window()->windowHandle() &&
           w->window()->windowHandle()->isExposed() && w->window()->isActiveWindow();
}

void Click(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    // xdotool's --sync waits until the pointer has left where it was; a pointer already on the
    // spot never leaves, and xdotool gives up only after some 15 seconds.
    const std::string move = QCursor::pos() == p ? std::string()
                                                 : "mousemove --sync " + std::to_string(p.x()) +
                                                       " " + std::to_string(p.y()) + " ";
    const std::string command = "xdotool " + move + "click 1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "walk: xdotool failed\n");
}

QWidget* ToolButton(int command) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        auto* bar = top->findChild<QToolBar*>(QStringLiteral("20"));
        if (bar == nullptr) continue;
        for (QAction* action : bar->actions()) {
            if (action->objectName() == QString::number(command)) {
                return bar->widgetForAction(action);
            }
        }
    }
    return nullptr;
}

QWidget* ModalChild(const char* dialog, const char* child) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return nullptr;
    if (dialog != nullptr && modal->objectName() != QLatin1String(dialog)) return nullptr;
    if (dialog == nullptr && modal->findChild<QWidget*>(QStringLiteral("c1000")) == nullptr) {
        return nullptr;  // the range dialog is known by its first choice
    }
    return modal->findChild<QWidget*>(QLatin1String(child));
}

// Documents the private queue has received (QZS_CUPS_OUT), -1 when the test gave no folder.
int Received() {
    const char* out = std::getenv("QZS_CUPS_OUT");
    if (out == nullptr) return -1;
    return int(QDir(QString::fromLocal8Bit(out)).entryList({QStringLiteral("*.pdf")}).size());
}

class Walk : public QObject {
  public:
    Walk() : before_(Received()) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        deadline_ = Clock::now() + std::chrono::seconds(60);
        timer_.start();
    }

  private:
    void Tick() {
        if (busy_) return;
        busy_ = true;
        Step();
        busy_ = false;
    }
    void Next() {
        ++step_;
        quiet_ = 0;
        deadline_ = Clock::now() + std::chrono::seconds(60);
    }
    void Step() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message box: %s\n", box->text().toUtf8().constData());
            box->done(QMessageBox::Ok);
            step_ = 4;  // nothing more will print: leave at once
            if (QWidget* exit = ToolButton(40001)) Click(exit);
            return;
        }
        if (Clock::now() > deadline_) {
            std::fprintf(stderr, "walk: stuck at step %d\n", step_);
            timer_.stop();
            QCoreApplication::exit(3);
            return;
        }
        switch (step_) {
            case 0:  // the viewer with its pages: its print button
                if (QWidget* print = ToolButton(40008); Ready(print)) {
                    Click(print);
                    Next();
                }
                break;
            case 1:  // the range dialog, all pages as it opens: OK
                if (QWidget* ok = ModalChild(nullptr, "c1"); Ready(ok)) {
                    Click(ok);
                    Next();
                }
                break;
            case 2:  // the printer selection on the default printer: OK
                if (QWidget* ok = ModalChild("PrinterSelectDialog1000", "1"); Ready(ok)) {
                    Click(ok);
                    Next();
                }
                break;
            case 3:  // the document arrived, no dialog for a second: leave through exit
                if (QApplication::activeModalWidget() != nullptr || Received() == before_) {
                    quiet_ = 0;
                } else if (QWidget* exit = ToolButton(40001); Ready(exit) && ++quiet_ >= 10) {
                    Click(exit);
                    Next();
                }
                break;
            default:
                timer_.stop();
                break;
        }
    }

    QTimer timer_;
    const int before_;
    int step_ = 0;
    int quiet_ = 0;
    bool busy_ = false;
    Clock::time_point deadline_;
};

Walk* gWalk = nullptr;  // lives as long as the process

// The programs the tool starts (xdotool through the shell, the sanitizers' symbolizer) are not
// to load the walk.
__attribute__((constructor)) void KeepToThisProcess() {
    unsetenv("LD_PRELOAD");
}

void StartWalk() {
    // Called from inside the application's constructor: the walk starts with its event loop.
    QTimer::singleShot(0, [] {
        if (gWalk == nullptr && QCoreApplication::instance()->inherits("QApplication")) {
            gWalk = new Walk;
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartWalk)
