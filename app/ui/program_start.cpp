#include "app/ui/program_start.h"

#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/start_folder.h"

namespace qzs::app::ui {
namespace {

constexpr const char* kProgramName = "パソコンデータ設定用プログラム（Qz3/S）";

void Tell(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
    // Also on the error output, for whoever started it from a shell.
    std::fprintf(stderr, "korva-qzs: %s\n", text.c_str());
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace

std::optional<int> ProgramStart::Enter(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const std::optional<StartOptions> options = ParseStartOptions(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "korva-qzs: %s\n", error.c_str());
        return 2;
    }
    if (const std::optional<StartFailure> failure = EnterStartFolder(*options)) {
        // The folder in the caption too: the box is found by it among the desktop's windows.
        Tell(QMessageBox::Critical, "起動エラー - " + failure->path, StartFailureText(*failure));
        return 1;
    }
    std::array<char, PATH_MAX> here{};
    const std::string folder = ::getcwd(here.data(), here.size()) != nullptr
                                   ? std::string(here.data())
                                   : options->start_folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    InstanceLock::Outcome outcome = InstanceLock::Outcome::kUnavailable;
    lock_ = InstanceLock::Take(folder, runtime != nullptr ? runtime : "", &outcome, private_base_);
    if (outcome == InstanceLock::Outcome::kHeldByOther) {
        Tell(QMessageBox::Information, "起動済み",
             std::string(kProgramName) + "は既に起動しています。\n\n作業フォルダ：" + folder);
        return 1;
    }
    if (outcome == InstanceLock::Outcome::kUnavailable) {
        // The program still starts (its work does not depend on the lock), but the user is told
        // that nothing will stop a second copy here from saving over this one's files.
        Tell(QMessageBox::Warning, "起動確認",
             "同じ作業フォルダで" + std::string(kProgramName) +
                 "がもう一つ起動されても、検出できません。\n（ロックファイルを置く、"
                 "このユーザー専用のフォルダがありません）\n\n作業フォルダ：" +
                 folder);
    }
    return std::nullopt;
}

}  // namespace qzs::app::ui
