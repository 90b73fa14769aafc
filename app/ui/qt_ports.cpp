#include "app/ui/qt_ports.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMetaObject>
#include <QSplitter>
#include <QStringList>
#include <QThread>
#include <QTreeView>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "app/beside.h"
#include "app/ui/dialog_view.h"
#include "platform/gdi/handles.h"
#include "platform/qt_screen_fit.h"

namespace qzs::app::ui {

namespace {

// The chooser's type column: Qt's catalogue leaves "Folder" and "... File" untranslated.
class JapaneseFileTypes : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("フォルダー");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("ファイル")
                                : suffix.toUpper() + QStringLiteral(" ファイル");
    }
};

// The chooser's date column in the Japanese form ("2026/03/09 14:05"), whatever the locale the
// program was started in: the model's own text follows the system locale (English in C).
class JapaneseDates : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static constexpr int kDateColumn = 3;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && index.column() == kDateColumn && files != nullptr) {
            return QLocale(QLocale::Japanese, QLocale::Japan)
                .toString(files->lastModified(mapToSource(index)),
                          QStringLiteral("yyyy/MM/dd H:mm"));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The folder the user chose a file in last, during this run; the next chooser opens there.
QString& LastFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QStringList NameFilters(const std::string& filter) {
    // "text|pattern|text|pattern|": each text already names its pattern, as in
    // "qzdatﾌｧｲﾙ(*.qzdat)", which Qt reads as it stands; a text without one gets it added.
    const QStringList parts =
        QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        filters << (text.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? text
                        : QStringLiteral("%1 (%2)").arg(text, pattern));
    }
    return filters;
}

std::optional<std::string> ChooseFile(const FileChooserRequest& request) {
    QFileDialog dialog(OpenerWindow(), QString::fromStdString(request.title));
    dialog.setObjectName(QStringLiteral("fileChooser"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setNameFilters(NameFilters(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.default_extension));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Loading takes any name as well: a file that does not exist is the data file dialog's to
    // report, in its own words, before the chooser comes back.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The system's dialog asks before an existing file is overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Qt's own chooser on every desktop: its texts come from the Japanese catalogue the program
    // loads, where a desktop's native chooser would follow that desktop's language instead.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    static JapaneseFileTypes types;
    dialog.setIconProvider(&types);
    dialog.setProxyModel(new JapaneseDates(&dialog));
    // Wide enough for the places ("コンピュータ") and the four columns beside them, where the
    // screen has the room: on a small or scaled screen the chooser is as wide as the screen lets
    // it be, with its buttons and the name edit inside it.
    dialog.resize(std::max(dialog.width(), 760), dialog.height());
    plat::KeepOnScreen(&dialog);
    if (auto* split = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
        split->setSizes({130, std::max(200, split->width() - 130)});
    }
    // The size, type and date columns as wide as their Japanese headers and texts need.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        for (int column = 1; column <= JapaneseDates::kDateColumn; ++column) {
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    if (!LastFolder().isEmpty()) dialog.setDirectory(LastFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().front();
    LastFolder() = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

uint32_t ActiveWindowHandle() {
    QWidget* window = OpenerWindow();
    if (window == nullptr) return 0;
    // Each window is entered in the shared table once, and leaves it with its end.
    static const char* const kProperty = "qzsWindowHandle";
    const QVariant known = window->property(kProperty);
    if (known.isValid()) return known.toUInt();
    const uint32_t handle = plat::RegisterWindow(static_cast<QWidget*>(window));
    if (handle == 0) return 0;
    window->setProperty(kProperty, handle);
    QObject::connect(window, &QObject::destroyed, [handle] { plat::UnregisterWindow(handle); });
    return handle;
}

void SetWaitCursor(bool wait) {
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    }
}

void PumpEvents() {
    // Work beside the GUI thread has no events of its own to handle.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int RunBeside(const std::function<int()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return work();
    // What the work asks of the GUI thread is handed over here rather than through Qt's own
    // queue: one request at a time, and the work waits until it has run.
    struct Handover {
        std::mutex mutex;
        std::condition_variable changed;
        const std::function<void()>* request = nullptr;
        bool served = false;
        bool done = false;
        int result = 0;
    } handover;
    auto marshal = [&handover](const std::function<void()>& request) {
        std::unique_lock lock(handover.mutex);
        handover.request = &request;
        handover.served = false;
        handover.changed.notify_all();
        handover.changed.wait(lock, [&handover] { return handover.served; });
    };
    std::thread worker([&handover, &work, &marshal] {
        int result = 0;
        {
            BesideScope beside(marshal);
            result = work();
        }
        std::lock_guard lock(handover.mutex);
        handover.result = result;
        handover.done = true;
        handover.changed.notify_all();
    });
    // Input, painting and the screen reader's questions go on being answered meanwhile; the
    // menu that started the work keeps itself inert.
    std::unique_lock lock(handover.mutex);
    while (!handover.done) {
        if (const std::function<void()>* request = std::exchange(handover.request, nullptr)) {
            lock.unlock();
            (*request)();
            lock.lock();
            handover.served = true;
            handover.changed.notify_all();
            continue;
        }
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lock.lock();
        handover.changed.wait_for(lock, std::chrono::milliseconds(10), [&handover] {
            return handover.done || handover.request != nullptr;
        });
    }
    const int result = handover.result;
    lock.unlock();
    worker.join();
    return result;
}

void RunOnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

}  // namespace qzs::app::ui
