// The dialog's fixed texts and radio groups: plain tables that its Qt view reads as well. They lie
// apart from the dialog's logic, which asks the printer system, so that the engine's window
// library can link them without that logic.
#include <algorithm>
#include <iterator>

#include "engine/output/printer_select_dialog.h"

namespace kp {

namespace {

using Self = PrinterSelectDialog;

// The radio buttons that check and clear one another.
constexpr int32_t kRadioGroups[][3] = {
    {Self::kPortrait, Self::kLandscape, 0},
    {Self::kScaleOn, Self::kScaleOff, 0},
    {Self::kAlignTopLeft, Self::kAlignCentre, Self::kAlignCentreLine},
    {Self::kFitToPaper, Self::kFreeScale, 0},
    {Self::kOneAboveOther, Self::kSideBySide, 0},
};

}  // namespace

// The table is built on the first call and kept for the program's life, so the view can hold the
// returned reference. Each entry pairs a button id with its text, where & marks the access key.
const std::vector<Self::ControlText>& PrinterSelectDialog::ButtonTexts() {
    static const std::vector<ControlText> texts = {
        {kProperties, "プロパティ (&S)"},
        {kOutputPaper, "出力用紙指定 (&O)"},
        {kPortrait, "縦印刷(&C)"},
        {kLandscape, "横印刷(&D)"},
        {kScaleOn, "ＯＮ(&E)"},
        {kScaleOff, "ＯＦＦ(&F)"},
        {kAlignTopLeft, "左上(&G)"},
        {kAlignCentre, "中央(&H)"},
        {kAlignCentreLine, "中央線(&I)"},
        {kFitToPaper, "用紙フィット(&J)"},
        {kFreeScale, "任意倍率 (&K)"},
        {kMultiPrint, "マルチ印刷 (&M)"},
        {kOneAboveOther, "縦方向(&N)"},
        {kSideBySide, "横方向 (&O)"},
        {kOk, "OK"},
        {kCancel, "ｷｬﾝｾﾙ"},
    };
    return texts;
}

// Each label is keyed by the control it stands beside. The orientation, scaling and alignment
// labels are keyed by the first radio button of their group.
const std::vector<Self::ControlText>& PrinterSelectDialog::LabelTexts() {
    static const std::vector<ControlText> texts = {
        {kPrinterList, "プリンタ(&P) ："},
        {kStatusText, "状態："},
        {kDriverText, "種類："},
        {kPortText, "出力先："},
        {kCopiesEdit, "部数 (&N) ："},
        {kPaperList, "用紙 (&A) ："},
        {kSourceList, "給紙 (&B) ："},
        {kPortrait, "印刷方向："},
        {kScaleOn, "縮小拡大："},
        {kAlignTopLeft, "位置合わせ："},
        {kScaleEdit, "(&L)："},
    };
    return texts;
}

// The status word is compared whole, so only 0 or a single listed bit has its own text. Two bits
// together, such as 0x2 with 0x8, fall through to kUnknownStatus.
const char* PrinterSelectDialog::StatusText(uint32_t status) {
    struct Row {
        uint32_t value;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {0, "準備完了"},           {0x1, "一時停止"},
        {0x2, "エラー"},           {0x4, "保留削除"},
        {0x8, "用紙詰まり"},       {0x10, "用紙切れ"},
        {0x20, "手差し"},          {0x40, "用紙エラー"},
        {0x80, "オフライン"},      {0x100, "Ｉ／Ｏアクティブ"},
        {0x200, "ビジー"},         {0x400, "印刷中"},
        {0x800, "排出装置フル"},   {0x1000, "利用不可"},
        {0x2000, "待機中"},        {0x4000, "処理中"},
        {0x8000, "初期化中"},      {0x10000, "準備中"},
        {0x20000, "トナー残少"},   {0x40000, "トナー切れ"},
        {0x80000, "ページエラー"}, {0x100000, "要調査"},
        {0x200000, "メモリ不足"},  {0x400000, "カバーオープン"},
        {0x800000, "利用不可"},    {0x1000000, "省電力"},
    };
    for (const auto& row : kRows) {
        if (row.value == status) return row.text;
    }
    return kUnknownStatus;
}

// Returns a pointer into the static group table, which stays valid for the program's life. The id
// != 0 test stops the 0 padding of two-button groups from matching, so RadioGroupOf(0) returns
// null.
const int32_t* PrinterSelectDialog::RadioGroupOf(int32_t id) {
    for (const auto& group : kRadioGroups) {
        if (std::find(std::begin(group), std::end(group), id) != std::end(group) && id != 0) {
            return group;
        }
    }
    return nullptr;
}

}  // namespace kp
