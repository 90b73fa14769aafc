#include "engine/output/printer_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/paper.h"

namespace kp {

using plat::DevMode;

namespace {

// The paper codes a size may take, in order: the engine's table of 1-118.
constexpr int32_t kLastStandardPaper = 118;

int32_t HundredthsToTenths(int32_t v) {
    return static_cast<int32_t>(std::lround(v / 10.0));
}

int16_t Saturate16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// At most bytes of a UTF-8 text, never half a character: a queue's names are UTF-8.
std::string Cut(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

struct SourceKeyword {
    const char* keyword;
    int16_t code;
};
// media-source keywords with a spooler bin of their own; any other keyword is numbered from 257.
constexpr SourceKeyword kSourceKeywords[] = {
    {"top", plat::kDmBinUpper},       {"tray-1", plat::kDmBinUpper},
    {"bottom", plat::kDmBinLower},    {"tray-2", plat::kDmBinLower},
    {"middle", plat::kDmBinMiddle},   {"tray-3", plat::kDmBinMiddle},
    {"manual", plat::kDmBinManual},   {"envelope", plat::kDmBinEnvelope},
    {"auto", plat::kDmBinAuto},       {"large-capacity", plat::kDmBinLargeCapacity},
    {"main", plat::kDmBinFormSource},
};

// The names a Japanese user knows the standard papers by, for a queue that names a paper only by
// its keyword (an IPP Everywhere queue) or lists no papers at all (a class, a raw queue, a
// broken PPD). Codes missing here keep the name of their media.
struct PaperName {
    uint16_t code;
    const char* name;
};
constexpr PaperName kJapanesePaperNames[] = {
    {1, "レター"},
    {2, "レター スモール"},
    {3, "タブロイド"},
    {4, "レジャー"},
    {5, "リーガル"},
    {6, "ステートメント"},
    {7, "エグゼクティブ"},
    {8, "A3"},
    {9, "A4"},
    {10, "A4 スモール"},
    {11, "A5"},
    {12, "B4 (JIS)"},
    {13, "B5 (JIS)"},
    {14, "フォリオ"},
    {15, "クォート"},
    {16, "10x14 インチ"},
    {17, "11x17 インチ"},
    {18, "ノート"},
    {19, "封筒 #9"},
    {20, "封筒 #10"},
    {21, "封筒 #11"},
    {22, "封筒 #12"},
    {23, "封筒 #14"},
    {24, "C サイズ シート"},
    {25, "D サイズ シート"},
    {26, "E サイズ シート"},
    {27, "封筒 DL"},
    {28, "封筒 C5"},
    {29, "封筒 C3"},
    {30, "封筒 C4"},
    {31, "封筒 C6"},
    {32, "封筒 C65"},
    {33, "封筒 B4"},
    {34, "封筒 B5"},
    {35, "封筒 B6"},
    {36, "封筒 (イタリア)"},
    {37, "封筒 モナーク"},
    {38, "封筒 6 3/4"},
    {39, "US 標準ファンフォールド"},
    {40, "ドイツ標準ファンフォールド"},
    {41, "ドイツ リーガル ファンフォールド"},
    {42, "B4 (ISO)"},
    {43, "はがき"},
    {44, "9x11 インチ"},
    {45, "10x11 インチ"},
    {46, "15x11 インチ"},
    {47, "招待状封筒"},
    {50, "レター エクストラ"},
    {51, "リーガル エクストラ"},
    {52, "タブロイド エクストラ"},
    {53, "A4 エクストラ"},
    {54, "レター 横"},
    {55, "A4 横"},
    {56, "レター エクストラ 横"},
    {57, "スーパー A"},
    {58, "スーパー B"},
    {59, "レター プラス"},
    {60, "A4 プラス"},
    {61, "A5 横"},
    {62, "B5 (JIS) 横"},
    {63, "A3 エクストラ"},
    {64, "A5 エクストラ"},
    {65, "B5 (ISO) エクストラ"},
    {66, "A2"},
    {67, "A3 横"},
    {68, "A3 エクストラ 横"},
    {69, "往復はがき"},
    {70, "A6"},
    {71, "角形2号"},
    {72, "角形3号"},
    {73, "長形3号"},
    {74, "長形4号"},
    {75, "レター (回転)"},
    {76, "A3 (回転)"},
    {77, "A4 (回転)"},
    {78, "A5 (回転)"},
    {79, "B4 (JIS) (回転)"},
    {80, "B5 (JIS) (回転)"},
    {81, "はがき (回転)"},
    {82, "往復はがき (回転)"},
    {83, "A6 (回転)"},
    {84, "角形2号 (回転)"},
    {85, "角形3号 (回転)"},
    {86, "長形3号 (回転)"},
    {87, "長形4号 (回転)"},
    {88, "B6 (JIS)"},
    {89, "B6 (JIS) (回転)"},
    {90, "12x11 インチ"},
    {91, "洋形4号"},
    {92, "洋形4号 (回転)"},
    {93, "PRC 16K"},
    {94, "PRC 32K"},
    {95, "PRC 32K (大)"},
    {96, "PRC 封筒 #1"},
    {97, "PRC 封筒 #2"},
    {98, "PRC 封筒 #3"},
    {99, "PRC 封筒 #4"},
    {100, "PRC 封筒 #5"},
    {101, "PRC 封筒 #6"},
    {102, "PRC 封筒 #7"},
    {103, "PRC 封筒 #8"},
    {104, "PRC 封筒 #9"},
    {105, "PRC 封筒 #10"},
    {106, "PRC 16K (回転)"},
    {107, "PRC 32K (回転)"},
    {108, "PRC 32K (大) (回転)"},
    {109, "PRC 封筒 #1 (回転)"},
    {110, "PRC 封筒 #2 (回転)"},
    {111, "PRC 封筒 #3 (回転)"},
    {112, "PRC 封筒 #4 (回転)"},
    {113, "PRC 封筒 #5 (回転)"},
    {114, "PRC 封筒 #6 (回転)"},
    {115, "PRC 封筒 #7 (回転)"},
    {116, "PRC 封筒 #8 (回転)"},
    {117, "PRC 封筒 #9 (回転)"},
    {118, "PRC 封筒 #10 (回転)"},
};

// The same for the paper sources a queue names only by keyword.
struct SourceName {
    const char* keyword;
    const char* name;
};
constexpr SourceName kJapaneseSourceNames[] = {
    {"auto", "自動"},
    {"main", "メイン トレイ"},
    {"manual", "手差し"},
    {"top", "上段トレイ"},
    {"middle", "中段トレイ"},
    {"bottom", "下段トレイ"},
    {"envelope", "封筒"},
    {"large-capacity", "大容量トレイ"},
    {"by-pass-tray", "手差しトレイ"},
    {"alternate", "代替トレイ"},
    {"side", "サイド トレイ"},
    {"rear", "背面トレイ"},
    {"disc", "ディスク"},
    {"photo", "写真トレイ"},
    {"roll-1", "ロール紙 1"},
};

const CodedPaper* PaperByCode(const PrinterModel& model, int32_t code) {
    for (const auto& p : model.papers) {
        if (p.code == code) return &p;
    }
    return nullptr;
}

bool HasSource(const PrinterModel& model, int32_t code) {
    return std::any_of(model.sources.begin(), model.sources.end(),
                       [&](const CodedSource& s) { return s.code == code; });
}

bool CustomSizeFits(const PrinterModel& model, int32_t width, int32_t length) {
    return (model.fields & (plat::kDmPaperWidth | plat::kDmPaperLength)) != 0 &&
           model.minWidth != 0 && model.maxWidth != 0 && width >= model.minWidth &&
           width <= model.maxWidth && length >= model.minLength && length <= model.maxLength;
}

// The resolution a record prints at: its own when the printer has it, else by quality (draft
// and low the coarsest, high the finest, medium the default).
plat::Resolution ResolutionOf(const PrinterModel& model, const DevMode& dm) {
    const plat::Resolution fallback =
        model.resolutions.empty()
            ? plat::Resolution{dm.dmPrintQuality > 0 ? dm.dmPrintQuality : 0, 0}
            : model.resolutions.front();
    plat::Resolution chosen{0, 0};
    if (dm.dmPrintQuality > 0) {
        for (const auto& r : model.resolutions) {
            if (r.x == dm.dmPrintQuality && (dm.dmYResolution <= 0 || r.y == dm.dmYResolution)) {
                chosen = r;
                break;
            }
        }
        if (chosen.x == 0 && model.resolutions.empty()) {
            chosen = {dm.dmPrintQuality,
                      dm.dmYResolution > 0 ? dm.dmYResolution : dm.dmPrintQuality};
        }
    } else if (!model.resolutions.empty()) {
        auto byArea = model.resolutions;
        std::sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) {
            return int64_t{a.x} * a.y < int64_t{b.x} * b.y;
        });
        if (dm.dmPrintQuality == -1 || dm.dmPrintQuality == -2) chosen = byArea.front();
        if (dm.dmPrintQuality == -4) chosen = byArea.back();
    }
    if (chosen.x == 0) {
        chosen = model.defaults.dmPrintQuality > 0
                     ? plat::Resolution{model.defaults.dmPrintQuality, model.defaults.dmYResolution}
                     : fallback;
    }
    if (chosen.y == 0) chosen.y = chosen.x;
    return chosen;
}

}  // namespace

uint16_t StandardPaperCode(int32_t width, int32_t length, int32_t tolerance) {
    // The closest standard size within the tolerance; of equal sizes the lowest code.
    uint16_t best = 0;
    int32_t bestOff = tolerance + 1;
    for (int32_t code = 1; code <= kLastStandardPaper; ++code) {
        const int32_t dims = GetPaperDimensions(code);
        if (dims == -1) continue;
        const int32_t w = (dims >> 16) & 0xFFFF;
        const int32_t l = dims & 0xFFFF;
        const int32_t off = std::max(std::abs(w - width), std::abs(l - length));
        if (off < bestOff) {
            best = static_cast<uint16_t>(code);
            bestOff = off;
        }
    }
    return best;
}

CodedSize StandardPaperOf(const plat::MediaInfo& m) {
    CodedSize size{0, HundredthsToTenths(m.width), HundredthsToTenths(m.length)};
    // The media name says exactly which paper it is; the size the queue converted it to may lie
    // off (a driver's sizes in whole points give an A3 of 297.04 x 420.16 mm).
    int32_t w = 0, l = 0;
    if (plat::PwgMediaSize(m.media, &w, &l)) {
        size.width = HundredthsToTenths(w);
        size.length = HundredthsToTenths(l);
        size.code = StandardPaperCode(size.width, size.length);
    }
    if (size.code == 0) {
        size.code = StandardPaperCode(HundredthsToTenths(m.width), HundredthsToTenths(m.length),
                                      kConvertedPaperTolerance);
    }
    if (size.code != 0) {
        // A standard paper has the size of its code, as a driver lists it.
        const int32_t dims = GetPaperDimensions(size.code);
        size.width = (dims >> 16) & 0xFFFF;
        size.length = dims & 0xFFFF;
    }
    return size;
}

const char* JapanesePaperName(uint16_t code) {
    for (const auto& p : kJapanesePaperNames) {
        if (p.code == code) return p.name;
    }
    return nullptr;
}

std::string JapaneseSourceName(const std::string& keyword) {
    for (const auto& s : kJapaneseSourceNames) {
        if (keyword == s.keyword) return s.name;
    }
    // tray-N: the numbered trays.
    if (keyword.rfind("tray-", 0) == 0 && keyword.size() > 5 &&
        keyword.find_first_not_of("0123456789", 5) == std::string::npos) {
        return "トレイ" + keyword.substr(5);
    }
    return {};
}

int16_t StandardSourceCode(const std::string& keyword) {
    for (const auto& k : kSourceKeywords) {
        if (keyword == k.keyword) return k.code;
    }
    return 0;
}

uint32_t PrinterStatusBits(const plat::PrinterCapabilities& caps) {
    struct Reason {
        const char* name;
        uint32_t bit;
    };
    // printer-state-reasons with a spooler status bit; their -report, -warning and -error forms
    // count alike.
    static constexpr Reason kReasons[] = {
        {"paused", 0x1},
        {"media-jam", 0x8},
        {"media-empty", 0x10},
        {"media-needed", 0x20},
        {"offline", 0x80},
        {"output-area-full", 0x800},
        {"toner-low", 0x20000},
        {"toner-empty", 0x40000},
        {"marker-supply-low", 0x20000},
        {"marker-supply-empty", 0x40000},
        {"door-open", 0x400000},
        {"cover-open", 0x400000},
    };
    uint32_t bits = 0;
    // A queue that does not accept jobs cannot be used, whatever else it says.
    if (!caps.accepting) bits |= 0x1000;
    if (caps.state == plat::kPrinterStopped) bits |= 0x1;
    if (caps.state == plat::kPrinterProcessing) bits |= 0x400;
    for (std::string reason : caps.stateReasons) {
        for (const char* suffix : {"-report", "-warning", "-error"}) {
            const std::string s = suffix;
            if (reason.size() > s.size() &&
                reason.compare(reason.size() - s.size(), s.size(), s) == 0) {
                reason.resize(reason.size() - s.size());
                break;
            }
        }
        for (const auto& r : kReasons) {
            if (reason == r.name) bits |= r.bit;
        }
    }
    return bits;
}

PrinterModel CodePrinter(const std::string& printerName,
                         const plat::PrinterCapabilities& queueCaps) {
    PrinterModel model;
    // A queue without a paper list (a class whose members say nothing, a raw queue, a broken
    // PPD) still prints: it offers every paper of the standard table, as a printer whose driver
    // is not known would, and lets the printer take what it has. Such a queue starts on A4,
    // the paper of the users this program is for, unless the user's own default says otherwise.
    plat::PrinterCapabilities tableCaps;
    std::vector<uint16_t> tableCodes;  // each paper of the table keeps its own code
    const bool fromTable = queueCaps.media.empty();
    if (fromTable) {
        tableCaps = queueCaps;
        for (int32_t code = 1; code <= kLastStandardPaper; ++code) {
            const int32_t dims = GetPaperDimensions(code);
            if (dims == -1) continue;
            tableCodes.push_back(static_cast<uint16_t>(code));
            plat::MediaInfo m;
            m.width = ((dims >> 16) & 0xFFFF) * 10;
            m.length = (dims & 0xFFFF) * 10;
            m.media = plat::PwgMediaName(m.width, m.length);
            tableCaps.media.push_back(std::move(m));
        }
        if (tableCaps.defaultMedia.empty())
            tableCaps.defaultMedia = plat::PwgMediaName(21000, 29700);
    }
    const plat::PrinterCapabilities& caps = fromTable ? tableCaps : queueCaps;
    uint16_t nextPaper = 257;
    for (size_t i = 0; i < caps.media.size(); ++i) {
        const plat::MediaInfo& m = caps.media[i];
        CodedPaper p;
        CodedSize size = StandardPaperOf(m);
        if (fromTable) size = {tableCodes[i], m.width / 10, m.length / 10};
        p.code = size.code;
        p.width = size.width;
        p.length = size.length;
        // Two papers of one standard size keep the code apart: the second is numbered as a size
        // of its own, so that every code names one paper.
        if (p.code == 0 || PaperByCode(model, p.code) != nullptr) p.code = nextPaper++;
        // A queue that gives a paper no name of its own leaves its keyword or nothing; the
        // standard papers then have their Japanese names.
        const char* japanese = size.code != 0 ? JapanesePaperName(size.code) : nullptr;
        p.name = Cut(
            !m.name.empty() && m.name != m.media
                ? m.name
                : (japanese != nullptr ? std::string(japanese) : plat::PaperDisplayName(m.media)),
            63);
        p.media = m.media;
        p.margins = m;
        model.papers.push_back(std::move(p));
    }
    int16_t nextSource = 257;
    for (const auto& s : caps.sources) {
        CodedSource c;
        c.code = StandardSourceCode(s.keyword);
        if (c.code == 0 || HasSource(model, c.code)) c.code = nextSource++;
        std::string japanese;
        if (s.name.empty() || s.name == s.keyword) japanese = JapaneseSourceName(s.keyword);
        c.name = Cut(!japanese.empty() ? japanese : (s.name.empty() ? s.keyword : s.name), 23);
        c.keyword = s.keyword;
        model.sources.push_back(std::move(c));
    }
    model.resolutions = caps.resolutions;
    model.copiesLimit = static_cast<uint16_t>(std::clamp(caps.copiesMax, 1, 9999));
    model.color = caps.color;
    model.status = PrinterStatusBits(caps);
    if (caps.customMaxWidth != 0) {
        model.minWidth = Saturate16(HundredthsToTenths(caps.customMinWidth));
        model.minLength = Saturate16(HundredthsToTenths(caps.customMinLength));
        model.maxWidth = Saturate16(HundredthsToTenths(caps.customMaxWidth));
        model.maxLength = Saturate16(HundredthsToTenths(caps.customMaxLength));
        model.customMargins = caps.customMargins;
        // The user-defined size is a paper of the list, as spooler drivers list it, so that a
        // host may choose it by code; its size is the largest the printer takes.
        CodedPaper user;
        user.code = plat::kDmPaperUser;
        user.name = "ユーザー定義サイズ";
        user.width = model.maxWidth;
        user.length = model.maxLength;
        user.margins = caps.customMargins;
        model.papers.push_back(std::move(user));
    }

    model.fields = plat::kDmOrientation | plat::kDmPaperSize;
    if (caps.customMaxWidth != 0) model.fields |= plat::kDmPaperWidth | plat::kDmPaperLength;
    if (caps.copiesMax > 1) model.fields |= plat::kDmCopies;
    if (!model.sources.empty()) model.fields |= plat::kDmDefaultSource;
    if (!model.resolutions.empty()) model.fields |= plat::kDmPrintQuality | plat::kDmYResolution;
    if (caps.color) model.fields |= plat::kDmColor;

    DevMode& d = model.defaults;
    d = plat::MakeDevMode(printerName);
    d.dmFields = model.fields;
    d.dmOrientation = plat::kDmOrientPortrait;
    const CodedPaper* paper = nullptr;
    // The first paper of the default's name: a standard paper before its look-alikes.
    for (const auto& p : model.papers) {
        if (p.media == caps.defaultMedia) {
            paper = &p;
            break;
        }
    }
    if (paper == nullptr && !model.papers.empty()) paper = &model.papers.front();
    if (paper != nullptr) {
        d.dmPaperSize = static_cast<int16_t>(paper->code);
        d.dmPaperWidth = Saturate16(paper->width);
        d.dmPaperLength = Saturate16(paper->length);
    }
    d.dmScale = 100;
    d.dmCopies = 1;
    for (const auto& s : model.sources) {
        if (s.keyword == caps.defaultSource) d.dmDefaultSource = s.code;
    }
    if (d.dmDefaultSource == 0 && !model.sources.empty()) {
        d.dmDefaultSource = model.sources.front().code;
    }
    plat::Resolution res = caps.defaultResolution;
    if (res.x == 0 && !caps.resolutions.empty()) res = caps.resolutions.front();
    // A queue that names no resolution (a class, a raw queue) still has its pages laid out at
    // one; the PDF it receives has none of its own.
    if (res.x == 0) res = {300, 300};
    d.dmPrintQuality = Saturate16(res.x);
    d.dmYResolution = Saturate16(res.y);
    d.dmColor = caps.color && caps.colorDefault ? plat::kDmColorColor : plat::kDmColorMonochrome;
    return model;
}

DevMode MergeDevMode(const PrinterModel& model, const DevMode& in) {
    DevMode out = model.defaults;
    const uint32_t given = in.dmFields & model.fields;
    if ((given & plat::kDmOrientation) && (in.dmOrientation == plat::kDmOrientPortrait ||
                                           in.dmOrientation == plat::kDmOrientLandscape)) {
        out.dmOrientation = in.dmOrientation;
    }
    if (given & plat::kDmPaperSize) {
        if (in.dmPaperSize == plat::kDmPaperUser) {
            if (CustomSizeFits(model, in.dmPaperWidth, in.dmPaperLength)) {
                out.dmPaperSize = plat::kDmPaperUser;
                out.dmPaperWidth = in.dmPaperWidth;
                out.dmPaperLength = in.dmPaperLength;
            }
        } else if (const CodedPaper* p = PaperByCode(model, in.dmPaperSize)) {
            out.dmPaperSize = static_cast<int16_t>(p->code);
            out.dmPaperWidth = Saturate16(p->width);
            out.dmPaperLength = Saturate16(p->length);
        }
    }
    if (given & plat::kDmCopies) {
        out.dmCopies = static_cast<int16_t>(std::clamp<int32_t>(in.dmCopies, 1, model.copiesLimit));
    }
    if ((given & plat::kDmDefaultSource) && HasSource(model, in.dmDefaultSource)) {
        out.dmDefaultSource = in.dmDefaultSource;
    }
    if (given & plat::kDmPrintQuality) {
        const bool byQuality = in.dmPrintQuality <= -1 && in.dmPrintQuality >= -4;
        const bool byDots =
            std::any_of(model.resolutions.begin(), model.resolutions.end(),
                        [&](const plat::Resolution& r) { return r.x == in.dmPrintQuality; });
        if (byQuality || byDots) {
            out.dmPrintQuality = in.dmPrintQuality;
            out.dmYResolution = byDots && (given & plat::kDmYResolution) && in.dmYResolution > 0
                                    ? in.dmYResolution
                                    : (byDots ? in.dmPrintQuality : out.dmYResolution);
        }
    }
    if ((given & plat::kDmColor) &&
        (in.dmColor == plat::kDmColorMonochrome || in.dmColor == plat::kDmColorColor)) {
        out.dmColor = in.dmColor;
    }
    return out;
}

bool MeasurePage(const PrinterModel& model, const DevMode& dm, PageGeometry* out) {
    int32_t width = 0;
    int32_t length = 0;
    plat::MediaInfo margins;
    if (dm.dmPaperSize == plat::kDmPaperUser) {
        width = dm.dmPaperWidth;
        length = dm.dmPaperLength;
        margins = model.customMargins;
    } else if (const CodedPaper* p = PaperByCode(model, dm.dmPaperSize)) {
        width = p->width;
        length = p->length;
        margins = p->margins;
    } else {
        return false;
    }
    const plat::Resolution res = ResolutionOf(model, dm);
    if (width <= 0 || length <= 0 || res.x <= 0 || res.y <= 0) return false;
    int32_t left = margins.left, top = margins.top, right = margins.right, bottom = margins.bottom;
    if (dm.dmOrientation == plat::kDmOrientLandscape) {
        // The sheet is turned a quarter counter-clockwise: its top edge becomes the left one.
        std::swap(width, length);
        const int32_t l = left;
        left = top;
        top = right;
        right = bottom;
        bottom = l;
    }
    const auto px = [](int64_t hundredths, int32_t dpi) {
        return static_cast<int32_t>((hundredths * dpi + 1270) / 2540);
    };
    PageGeometry g;
    g.dpiX = res.x;
    g.dpiY = res.y;
    g.physicalWidth = px(int64_t{width} * 10, res.x);
    g.physicalHeight = px(int64_t{length} * 10, res.y);
    g.offsetX = px(left, res.x);
    g.offsetY = px(top, res.y);
    g.horzRes = std::max(1, g.physicalWidth - g.offsetX - px(right, res.x));
    g.vertRes = std::max(1, g.physicalHeight - g.offsetY - px(bottom, res.y));
    g.sheetWidth = width;
    g.sheetLength = length;
    if (g.physicalWidth <= 0 || g.physicalHeight <= 0) return false;
    *out = g;
    return true;
}

plat::JobOptions JobOptionsFor(const PrinterModel& model, const DevMode& dm) {
    plat::JobOptions options;
    if (dm.dmPaperSize == plat::kDmPaperUser) {
        if (dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
            char custom[64];
            std::snprintf(custom, sizeof custom, "Custom.%gx%gmm", dm.dmPaperWidth / 10.0,
                          dm.dmPaperLength / 10.0);
            options.emplace_back("media", custom);
        }
    } else if (const CodedPaper* p = PaperByCode(model, dm.dmPaperSize)) {
        options.emplace_back("media", p->media);
    }
    for (const auto& s : model.sources) {
        if (s.code == dm.dmDefaultSource) options.emplace_back("media-source", s.keyword);
    }
    if (model.fields & plat::kDmCopies) {
        options.emplace_back("copies", std::to_string(std::max<int>(1, dm.dmCopies)));
        // Copies of a document come whole, one after the other, as the spooler's collate does.
        if (dm.dmCopies > 1) {
            options.emplace_back("multiple-document-handling",
                                 "separate-documents-collated-copies");
        }
    }
    if (model.fields & plat::kDmColor) {
        options.emplace_back("print-color-mode",
                             dm.dmColor == plat::kDmColorColor ? "color" : "monochrome");
    }
    if (dm.dmPrintQuality > 0 && !model.resolutions.empty()) {
        const plat::Resolution r = ResolutionOf(model, dm);
        options.emplace_back("printer-resolution",
                             std::to_string(r.x) + "x" + std::to_string(r.y) + "dpi");
    } else if (dm.dmPrintQuality < 0 && dm.dmPrintQuality >= -4) {
        // print-quality: 3 draft, 4 normal, 5 high.
        static constexpr const char* kQuality[] = {"3", "3", "4", "5"};
        options.emplace_back("print-quality", kQuality[-dm.dmPrintQuality - 1]);
    }
    return options;
}

}  // namespace kp
