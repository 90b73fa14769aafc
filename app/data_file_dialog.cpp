/*
 * Offers four buttons, one per data file kind, and turns a press into a load or a save through the
 * data-file services. OnInit fixes the direction once from the shared mode. Each press stores the
 * kind in the shared state, asks the chooser for a path and checks it: a readable regular file for
 * a load, enough free space for a save. It then hands over the translated kind, the folder and the
 * name. While the services run, SetBusy shuts every button and the close box, so no second press
 * or close arrives in the middle.
 */
#include "app/data_file_dialog.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>

namespace qzs::app {
namespace {

constexpr const char* kLoadTitle = "ファイルの選択";
constexpr const char* kSaveTitle = "ファイルの保存";
constexpr const char* kOpenErrorText =
    "ファイルが読み込めません。\n\n他のアプリケーションで使用していないか、確認して下さい。";

constexpr int kDataFileCreateError = 30;

// Folder with its trailing separator, and the bare name, of a chosen path.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    // Splits at the last '/' only: "/home/u/a.qzdat" gives folder "/home/u/" and name "a.qzdat"; a
    // bare "a.qzdat" leaves the folder empty, which SaveFile's space check replaces with ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder->clear();
        *name = path;
    } else {
        *folder = path.substr(0, slash + 1);
        *name = path.substr(slash + 1);
    }
}

}  // namespace

CDataFileDialog::CDataFileDialog(DataFilePorts ports)
    : DialogPresenter(378, "ファイル選択", {0, 0, 300, 260}), ports_(std::move(ports)) {
    Add({kDataSetting, ControlKind::kButton, "データ設定", {40, 16, 220, 36}});
    Add({kButtons,
         ControlKind::kButton,
         "ﾜﾝﾀｯﾁ・内線ﾜﾝﾀｯﾁ・ﾎﾞｯｸｽ・\nなんでもボタン設定ファイル",
         {40, 60, 220, 48}});
    Add({kCommonBook, ControlKind::kButton, "共通電話帳ファイル", {40, 116, 220, 36}});
    Add({kMyBook, ControlKind::kButton, "マイ電話帳ファイル", {40, 160, 220, 36}});
    Add({kIdCancel, ControlKind::kButton, "キャンセル", {170, 216, 90, 28}});
}

void CDataFileDialog::OnInit() {
    // Read once: mode 0 loads and any other value saves, so a mode changed while the dialog is
    // open does not switch it.
    load_ = State().mode == 0;
}

std::string CDataFileDialog::FilterFor(int dialog_kind) {
    // Kind 1 alone also offers CSV files; every other kind, unknown ones included, offers only
    // qzdat.
    if (dialog_kind == 1) return " qzdatﾌｧｲﾙ(*.qzdat)|*.qzdat|csvﾌｧｲﾙ(*.csv)|*.csv|";
    return " qzdatﾌｧｲﾙ(*.qzdat)|*.qzdat|";
}

std::uint64_t CDataFileDialog::RequiredFreeBytes(int dialog_kind) {
    // Kind 3 and any unknown kind share the default amount; only a save checks it.
    switch (dialog_kind) {
        case 0:
            return 750000;
        case 1:
            return 7000;
        case 2:
            return 4000;
        default:
            return 50000;
    }
}

int CDataFileDialog::SubsystemKind(int dialog_kind) {
    // Kind 3 reaches the data-file code as 146; kinds 0 to 2 pass unchanged.
    return dialog_kind == 3 ? 146 : dialog_kind;
}

void CDataFileDialog::OnCommand(int id) {
    // Presses that arrive while a load or save is running, during the services' event pumping, are
    // dropped.
    if (busy_) return;
    int kind = -1;
    switch (id) {
        case kDataSetting:
            kind = 0;
            break;
        case kButtons:
            kind = 3;
            break;
        case kCommonBook:
            kind = 1;
            break;
        case kMyBook:
            kind = 2;
            break;
        case kIdCancel:
            End(kIdCancel);
            return;
        default:
            return;
    }
    // The buttons map to kinds out of screen order (the second button is kind 3). The kind is
    // stored first because LoadFile and SaveFile read it back from the shared state.
    State().kind = kind;
    if (load_) {
        LoadFile();
        // The phone book just loaded replaces what the web pages were editing.
        if ((kind == 1 || kind == 2) && ports_.files != nullptr) {
            ports_.files->CommitSpeedDialPage(0, 0, 2);
        }
    } else {
        SaveFile();
    }
}

void CDataFileDialog::OnCloseRequest() {
    if (busy_) return;
    DialogPresenter::OnCloseRequest();
}

void CDataFileDialog::Message(const char* text, const char* caption) {
    if (ports_.messages != nullptr) {
        ports_.messages->ShowMessage(text, caption, MessageIcon::kExclamation, MessageButtons::kOk);
    }
}

void CDataFileDialog::SetBusy(bool busy) {
    busy_ = busy;
    // Cancel is shut too; together with the close box, this leaves no way out while a transfer
    // runs.
    for (int id : {kDataSetting, kButtons, kCommonBook, kMyBook, kIdCancel}) Enable(id, !busy);
    set_close_enabled(!busy);
    if (ports_.set_wait_cursor) ports_.set_wait_cursor(busy);
}

void CDataFileDialog::LoadFile() {
    const int kind = State().kind;
    const FileChooserRequest request{false, kLoadTitle, FilterFor(kind), "qzdat"};
    std::string folder;
    std::string name;
    // Asks again after each path that is not a regular file or cannot be opened; cancelling, or
    // having no chooser, returns without a message.
    for (;;) {
        if (!ports_.choose_file) return;
        const std::optional<std::string> path = ports_.choose_file(request);
        if (!path) return;
        std::error_code error;
        if (!std::filesystem::is_regular_file(*path, error)) {
            Message(" ファイルが見つかりません。再度ファイルを選択して下さい。", "ファイルの確認");
            continue;
        }
        // Opened only to test that it can be read, then closed at once.
        std::FILE* file = std::fopen(path->c_str(), "rb");
        if (file == nullptr) {
            Message(kOpenErrorText, "オープンエラー");
            continue;
        }
        std::fclose(file);
        SplitPath(*path, &folder, &name);
        break;
    }
    if (ports_.files == nullptr) return;
    SetBusy(true);
    const int result = ports_.files->LoadDataFile(SubsystemKind(kind), folder, name);
    SetBusy(false);
    if (result == kDataFileCreateError) {
        Message("\nファイルがありません。\n", "エラー");
    } else if (result != 0) {
        // The refusal names the line that made it, so that the file can be mended.
        const std::string why = ports_.files->LastRefusal();
        // A refusal "x" makes the text end in "x\n"; an empty refusal leaves only the heading
        // line.
        const std::string text =
            "\nファイルデータ取得エラー発生\n" + (why.empty() ? std::string() : why + "\n");
        Message(text.c_str(), "エラー");
    }
}

void CDataFileDialog::SaveFile() {
    const int kind = State().kind;
    const FileChooserRequest request{true, kSaveTitle, FilterFor(kind), "qzdat"};
    if (!ports_.choose_file) return;
    const std::optional<std::string> path = ports_.choose_file(request);
    if (!path) return;
    std::string folder;
    std::string name;
    SplitPath(*path, &folder, &name);

    if (ports_.files != nullptr && (kind == 1 || kind == 2)) {
        // Phone book kinds only, before the space check: kind 1 passes 0 and kind 2 passes 1.
        ports_.files->CountFreeSpeedDialRows(kind == 1 ? 0 : 1);
    }
    // When the volume cannot tell its free space, the save goes ahead: the data-file code writes
    // to a temporary name and reports a failed write, so nothing is lost by trying.
    const std::optional<std::uint64_t> free =
        ports_.free_bytes ? ports_.free_bytes(folder.empty() ? "." : folder)
                          : FreeBytesOfFolder(folder.empty() ? "." : folder);
    // Saving kind 0 to a volume with 500000 free bytes stops here, because 750000 are needed; kind
    // 2 needs only 4000.
    if (free && *free < RequiredFreeBytes(kind)) {
        Message("\n空き容量が不足しています。\n", "エラー");
        return;
    }
    if (ports_.files == nullptr) return;
    SetBusy(true);
    const int result = ports_.files->SaveDataFile(SubsystemKind(kind), folder, name);
    SetBusy(false);
    if (result != 0) Message("\nファイルデータ保存エラー発生\n", "エラー");
}

std::optional<std::uint64_t> FreeBytesOfFolder(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes, so 1000 blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace qzs::app
