// qzs-report build DESC OUT [--keep] | show FILE | png FILE OUT.png [--dpi N] [--flags HEX] |
// emf FILE OUT.emf [--dpi N] [--flags HEX]
//
// DESC is the text form of a report: its page, its five layers and its objects (text, line, box,
// group), one line each, as `show` prints it; building it again gives the same file byte for
// byte. Pictures are drawn by the engine's Draw onto an image or a recorded metafile.
#include <QImage>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "base/atomic_file.h"
#include "base/whole_file.h"
#include "engine/include/control_interfaces.h"
#include "engine/include/kpengn_members.h"
#include "platform/gdi/emf_listing.h"
#include "platform/gdi/emf_recorder.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/qpainter_dc.h"
#include "tools/png_output.h"
#include "tools/report_host.h"

namespace qzsreport {
namespace {

using namespace plat;
using kp::ScriptableObject;

// Member ids used here.
constexpr uint32_t kNoFill = 0xFFFFFFFF;

// The position of a word here is the number stored in the text control's Align member (left 0,
// center 1, right 2). IndexOf maps a DESC word to it, and Show clamps what it reads into 0-2
// before indexing back.
constexpr const char* kAligns[] = {"left", "center", "right"};
// Same mapping for VAlign: top 0, middle 1, bottom 2.
constexpr const char* kVAligns[] = {"top", "middle", "bottom"};

// Ties a DESC line head to the control class it creates. Build copies classId into a VT_CLSID
// variant for CreateObject, and Show finds an object's kind by asking its control for each classId
// in turn.
struct Kind {
    const char* name;
    kp::InterfaceId classId;
};
// Besides report and layer, these are the only heads ParseDesc accepts. In Show the first class
// the control answers to wins, so the order matters there.
constexpr Kind kKinds[] = {
    {"text", kp::ctrlclass::kText},
    {"line", kp::ctrlclass::kLine},
    {"box", kp::ctrlclass::kBox},
    {"group", kp::ctrlclass::kGroup},
};

// ---------------------------------------------------------------------------------------------
// DESC

struct DescObject {
    // The DESC line the object came from, so errors found later while building can still name it.
    int line = 0;
    std::string kind;
    std::string name;
    // 1-5, checked by ParseDesc; Build and Show use it directly as the layer number.
    int layer = 0;
    std::string in;  // dotted full name of the group, empty at the top
    // The four numbers of rect= in the order show prints them back (Left, Top, Right, Botoom).
    // They are passed to CreateObject in that order.
    int32_t rect[4] = {};
    bool hidden = false;
    // The kind's own fields, kept as text. ParseDesc only checks that they are present; their
    // values are converted in SetObjectFields, so a bad size or colour surfaces during Build, with
    // the line stored above.
    std::map<std::string, std::string> fields;
};

// The report line is required and sets paper, orientation, unit, cpi and cpl, so those defaults
// are always overwritten. A layer without a layer line keeps visible 1 and a zorder equal to its
// number.
struct Desc {
    int16_t paper = 9;
    int16_t orientation = 1;
    uint16_t unit = 1, cpi = 1, cpl = 1;
    std::string title;
    // Tells title="" (hasTitle true, empty text) apart from no title at all; only the first puts a
    // Title.
    bool hasTitle = false;
    // Indexed by layer number minus one, as is zorder.
    int visible[5] = {1, 1, 1, 1, 1};
    int zorder[5] = {1, 2, 3, 4, 5};
    std::vector<DescObject> objects;
};

// Carries the line for "FILE:LINE: message". For errors found after the last line, such as a
// missing report line, it is the count of lines read, which is 0 for an empty file.
struct DescError {
    int line;
    std::string message;
};

// Splits a line into words; a quoted value keeps its blanks, with \" and \\ inside.
std::vector<std::string> Words(const std::string& line, int lineNumber) {
    std::vector<std::string> words;
    std::string word;
    // inWord also turns on when a quote opens, so a quoted empty value still yields a word. For
    // example, text="" yields "text=" and "" yields an empty word.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\') {
                if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) {
                    throw DescError{lineNumber, "bad escape in a quoted value"};
                }
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        // Only space and tab separate words, and runs of them produce no empty words.
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quote left open at the end of the line refuses it, since DESC values never span lines.
    if (quoted) throw DescError{lineNumber, "unterminated quoted value"};
    if (inWord) words.push_back(word);
    return words;
}

// Whole-text decimal in [low, high], both bounds inclusive. from_chars takes a leading '-' but no
// '+', blank or trailing text, so "12a" and " 5" are refused while "007" gives 7.
int64_t Number(const std::string& text, int64_t low, int64_t high, int line, const char* what) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || p != end || value < low || value > high) {
        throw DescError{line, std::string("bad ") + what + " \"" + text + "\""};
    }
    return value;
}

// Exactly six hex digits, either case, with no prefix. For example, "FF8000" gives rgb 0xFF8000
// and returns 0x0080FF.
uint32_t Color(const std::string& text, int line) {
    if (text.size() != 6) throw DescError{line, "bad colour \"" + text + "\""};
    uint32_t rgb = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + 6, rgb, 16);
    if (ec != std::errc{} || p != text.data() + 6) {
        throw DescError{line, "bad colour \"" + text + "\""};
    }
    // RRGGBB to the COLORREF the controls keep (0x00BBGGRR).
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The inverse of Color, always in upper case: 0x0080FF prints as "FF8000". Bits above the low 24
// are not printed.
std::string ColorText(uint32_t colorref) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF,
                  (colorref >> 16) & 0xFF);
    return text;
}

// Exact, case-sensitive match against the first count names; anything else is a DESC error naming
// what.
int IndexOf(const char* const* names, size_t count, const std::string& value, int line,
            const char* what) {
    for (size_t i = 0; i < count; ++i) {
        if (value == names[i]) return static_cast<int>(i);
    }
    throw DescError{line, std::string("bad ") + what + " \"" + value + "\""};
}

// Each word splits at its first '=', so text=a=b has key text and value a=b. Words without '=' go
// to bare, or refuse the line when bare is null. A key given twice refuses the line.
std::map<std::string, std::string> KeyValues(const std::vector<std::string>& words, size_t from,
                                             int line, std::vector<std::string>* bare) {
    std::map<std::string, std::string> fields;
    for (size_t i = from; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) {
            if (bare == nullptr) throw DescError{line, "\"" + words[i] + "\" is no field"};
            bare->push_back(words[i]);
            continue;
        }
        if (!fields.emplace(words[i].substr(0, eq), words[i].substr(eq + 1)).second) {
            throw DescError{line, "field " + words[i].substr(0, eq) + " given twice"};
        }
    }
    return fields;
}

// Removes what it takes, so once every known key is taken, any field left over is an unknown one.
std::string Take(std::map<std::string, std::string>& fields, const char* key, int line) {
    const auto it = fields.find(key);
    if (it == fields.end()) throw DescError{line, std::string("missing ") + key + "="};
    std::string value = it->second;
    fields.erase(it);
    return value;
}

// Reads the whole description into a Desc and throws DescError at the first problem. Objects are
// kept in file order, and Build creates them in that order.
Desc ParseDesc(std::istream& in) {
    Desc desc;
    bool haveReport = false;
    bool layerSeen[5] = {};
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        // Accepts CRLF files by dropping the carriage return before splitting.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::vector<std::string> words = Words(text, line);
        // A line whose first word starts with '#' is a comment; blank lines are skipped.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string& head = words[0];
        if (head == "report") {
            if (haveReport) throw DescError{line, "a second report line"};
            haveReport = true;
            auto fields = KeyValues(words, 1, line, nullptr);
            desc.paper =
                static_cast<int16_t>(Number(Take(fields, "paper", line), 1, 255, line, "paper"));
            desc.orientation = static_cast<int16_t>(
                Number(Take(fields, "orientation", line), 1, 2, line, "orientation"));
            desc.unit =
                static_cast<uint16_t>(Number(Take(fields, "unit", line), 1, 3, line, "unit"));
            desc.cpi = static_cast<uint16_t>(Number(Take(fields, "cpi", line), 1, 20, line, "cpi"));
            desc.cpl = static_cast<uint16_t>(Number(Take(fields, "cpl", line), 1, 20, line, "cpl"));
            if (fields.count("title") != 0) {
                desc.title = Take(fields, "title", line);
                desc.hasTitle = true;
            }
            // Any leftover key is unknown. The map is ordered, so the one named is the
            // alphabetically first.
            if (!fields.empty()) throw DescError{line, "unknown field " + fields.begin()->first};
        } else if (head == "layer") {
            if (words.size() < 2) throw DescError{line, "layer without a number"};
            const int n = static_cast<int>(Number(words[1], 1, 5, line, "layer number"));
            // layerSeen is indexed n-1, safe because Number has already held n to 1-5.
            if (layerSeen[n - 1]) throw DescError{line, "layer given twice"};
            layerSeen[n - 1] = true;
            auto fields = KeyValues(words, 2, line, nullptr);
            desc.visible[n - 1] =
                static_cast<int>(Number(Take(fields, "visible", line), 0, 1, line, "visible"));
            desc.zorder[n - 1] =
                static_cast<int>(Number(Take(fields, "zorder", line), 1, 5, line, "zorder"));
            if (!fields.empty()) throw DescError{line, "unknown field " + fields.begin()->first};
        } else {
            bool known = false;
            for (const Kind& kind : kKinds) known = known || head == kind.name;
            if (!known) throw DescError{line, "unknown line \"" + head + "\""};
            // The name is the second word and must not hold '=', so "text layer=1 ..." is refused
            // rather than taking a field as the name.
            if (words.size() < 2 || words[1].find('=') != std::string::npos) {
                throw DescError{line, "object without a name"};
            }
            DescObject object;
            object.line = line;
            object.kind = head;
            object.name = words[1];
            // Group names are joined with dots in in=, so a dot in a name would make that path
            // ambiguous.
            if (object.name.find('.') != std::string::npos) {
                throw DescError{line, "a name holds no \".\""};
            }
            std::vector<std::string> bare;
            auto fields = KeyValues(words, 2, line, &bare);
            // The only bare word allowed is hidden; writing it twice is accepted.
            for (const std::string& word : bare) {
                if (word != "hidden") throw DescError{line, "\"" + word + "\" is no field"};
                object.hidden = true;
            }
            object.layer =
                static_cast<int>(Number(Take(fields, "layer", line), 1, 5, line, "layer"));
            if (fields.count("in") != 0) object.in = Take(fields, "in", line);
            const std::string rect = Take(fields, "rect", line);
            // rect must split on commas into exactly four numbers. "1,2,3" stops with i 3, and a
            // fifth part hits i == 4.
            std::stringstream parts(rect);
            std::string part;
            int i = 0;
            while (std::getline(parts, part, ',')) {
                if (i == 4) throw DescError{line, "bad rect \"" + rect + "\""};
                object.rect[i++] =
                    static_cast<int32_t>(Number(part, INT32_MIN, INT32_MAX, line, "rect"));
            }
            if (i != 4) throw DescError{line, "bad rect \"" + rect + "\""};
            // The keys each kind requires; group requires none. Every listed key is mandatory, so
            // a missing one throws through Take.
            std::vector<const char*> keys;
            if (head == "text") keys = {"font", "size", "align", "valign", "color", "text"};
            if (head == "line") keys = {"width", "color"};
            if (head == "box") keys = {"width", "color", "fill"};
            for (const char* key : keys) object.fields[key] = Take(fields, key, line);
            if (!fields.empty()) throw DescError{line, "unknown field " + fields.begin()->first};
            desc.objects.push_back(std::move(object));
        }
    }
    if (!haveReport) throw DescError{line, "no report line"};
    // Indexed by zorder value, which Number held to 1-5, so slot 0 is unused. Five distinct values
    // in 1-5 means each appears once. For example, layer 1 given zorder=2 while layer 2 keeps its
    // default 2 is refused here.
    bool zSeen[6] = {};
    for (int z : desc.zorder) {
        if (zSeen[z]) throw DescError{line, "the layers' zorder values must be 1-5 once each"};
        zSeen[z] = true;
    }
    return desc;
}

// ---------------------------------------------------------------------------------------------
// Building

Variant Str(const std::string& utf8, std::vector<Bstr>* owned) {
    // The string goes onto the caller's owned list, and Owned's destructor frees each one, so it
    // stays allocated until Build returns.
    Bstr s = BstrFromUtf8(utf8);
    owned->push_back(s);
    return VariantBstr(s);
}

// Frees every Bstr handed out by Str when Build leaves, whether it returns or throws.
struct Owned {
    std::vector<Bstr> strings;
    ~Owned() {
        for (Bstr s : strings) BstrFree(s);
    }
};

// Asks the report for its Layers collection afresh on each call, then Layer(n) with n as a 2-byte
// unsigned value.
ScriptableObject* LayerOf(ScriptableObject* report, int n) {
    ScriptableObject* layers = AsObject(Get(report, KPM_REPORT_LAYERS, "Layers"));
    return AsObject(
        Call(layers, KPM_LAYER_COLLECTION_LAYER, {VariantUI2(static_cast<uint16_t>(n))}, "Layer"));
}

// at() cannot throw for the kind's keys, because ParseDesc took every key that the kind requires.
// A group sets nothing here.
void SetObjectFields(ScriptableObject* control, const DescObject& o, Owned* owned) {
    const int line = o.line;
    auto field = [&](const char* key) { return o.fields.at(key); };
    if (o.kind == "text") {
        Put(control, KPM_TEXT_CONTROL_FONT_NAME, Str(field("font"), &owned->strings), "FontName");
        const std::string size = field("size");
        char* end = nullptr;
        const float points = std::strtof(size.c_str(), &end);
        // The whole text must be a number greater than zero. !(points > 0) also refuses NaN, and
        // "10.5" gives 10.5.
        if (size.empty() || end != size.c_str() + size.size() || !(points > 0)) {
            throw DescError{line, "bad size \"" + size + "\""};
        }
        // No helper for VT_R4 is used, so the float variant is filled by hand.
        Variant v{};
        v.vt = VT_R4;
        v.fltVal = points;
        Put(control, KPM_TEXT_CONTROL_FONT_SIZE, v, "FontSize");
        Put(control, KPM_TEXT_CONTROL_ALIGN,
            VariantI2(static_cast<int16_t>(IndexOf(kAligns, 3, field("align"), line, "align"))),
            "Align");
        Put(control, KPM_TEXT_CONTROL_VALIGN,
            VariantI2(static_cast<int16_t>(IndexOf(kVAligns, 3, field("valign"), line, "valign"))),
            "VAlign");
        Put(control, KPM_TEXT_CONTROL_TEXT_COLOR, VariantUI4(Color(field("color"), line)),
            "TextColor");
        Put(control, KPM_TEXT_CONTROL_TEXT, Str(field("text"), &owned->strings), "Text");
    } else if (o.kind == "line" || o.kind == "box") {
        // width must be 0 to INT32_MAX and is put as a 4-byte signed value.
        Put(control, KPM_SHAPE_CONTROL_LINE_WIDTH,
            VariantI4(static_cast<int32_t>(Number(field("width"), 0, INT32_MAX, line, "width"))),
            "LineWidth");
        Put(control, KPM_SHAPE_CONTROL_LINE_COLOR, VariantUI4(Color(field("color"), line)),
            "LineColor");
        if (o.kind == "box") {
            // "none" becomes kNoFill. Color never returns that value, because it leaves the top
            // byte 0.
            const std::string fill = field("fill");
            Put(control, KPM_SHAPE_CONTROL_FILL_COLOR,
                VariantUI4(fill == "none" ? kNoFill : Color(fill, line)), "FillColor");
        }
    }
}

int Build(const std::vector<std::string>& args) {
    bool keep = false;
    std::vector<std::string> files;
    // --keep may appear anywhere; every other argument counts as a file, DESC first and OUT
    // second.
    for (const std::string& a : args) {
        if (a == "--keep") {
            keep = true;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return UsageError("usage: qzs-report build DESC OUT [--keep]");
    // A description is a page of text: opened as every file the user keeps is (a FIFO refused,
    // not waited on) and read whole up to a bound far above any real one.
    constexpr std::size_t kDescLimit = 16u << 20;
    std::string text;
    if (const int error = qzs::base::ReadWholeFile(files[0], kDescLimit, &text); error != 0) {
        return ReadError(files[0], error);
    }
    std::istringstream in(text);
    Desc desc;
    try {
        // The description is parsed before the engine is checked, so its errors are reported even
        // when the engine did not load.
        desc = ParseDesc(in);
    } catch (const DescError& e) {
        return UsageError(files[0] + ":" + std::to_string(e.line) + ": " + e.message);
    }
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());

    Owned owned;
    ScriptableObject* report =
        AsObject(Call(engine.app(), KPM_APPLICATION_CREATE_REPORT, {}, "CreateReport"));
    try {
        // Files built from a description are the same on every machine: no printer name.
        Put(report, KPM_REPORT_PRINTER_NAME, VariantBstr(nullptr), "5027");
        // Page settings go on before the layers and objects that are placed on the page.
        Put(report, KPM_REPORT_UNIT, VariantUI2(desc.unit), "Unit");
        Put(report, KPM_REPORT_PAPER_SIZE, VariantI2(desc.paper), "PaperSize");
        Put(report, KPM_REPORT_PAPER_ORIENTATION, VariantI2(desc.orientation), "PaperOrientation");
        Put(report, KPM_REPORT_CPI, VariantUI2(desc.cpi), "CPI");
        Put(report, KPM_REPORT_CPL, VariantUI2(desc.cpl), "CPL");
        // Title is put only when the report line gave title=, even if empty.
        if (desc.hasTitle) Put(report, KPM_REPORT_TITLE, Str(desc.title, &owned.strings), "Title");
        // Each order put shifts the others; placing 1 to 5 in turn leaves every layer where the
        // description wants it.
        for (int z = 1; z <= 5; ++z) {
            for (int n = 1; n <= 5; ++n) {
                // Example: zorder 3,1,2,4,5 for layers 1-5. Pass z=1 puts layer 2, z=2 layer 3,
                // z=3 layer 1, then layers 4 and 5 keep 4 and 5.
                if (desc.zorder[n - 1] != z) continue;
                Put(LayerOf(report, n), KPM_LAYER_Z_ODER, VariantUI2(static_cast<uint16_t>(z)),
                    "ZOder");
            }
        }
        // Visibility is set after all the order puts, independently of them.
        for (int n = 1; n <= 5; ++n) {
            Put(LayerOf(report, n), KPM_LAYER_VISIBLE, VariantBool(desc.visible[n - 1] != 0),
                "Visible");
        }
        // Objects are created in file order, so a group must appear above the objects whose in=
        // names it; otherwise the lookup below fails.
        for (const DescObject& o : desc.objects) {
            ScriptableObject* objects =
                AsObject(Get(LayerOf(report, o.layer), KPM_LAYER_OBJECTS, "Objects"));
            ScriptableObject* group = nullptr;
            if (!o.in.empty()) {
                try {
                    // The group is found by its dotted full name from the top of the layer (null
                    // parent). Any engine error becomes a DescError naming the object's line and
                    // layer.
                    group = AsObject(Call(objects, KPM_OBJECT_COLLECTION_OBJECT,
                                          {VariantDispatch(nullptr), Str(o.in, &owned.strings)},
                                          "Object"));
                } catch (const EngineError&) {
                    throw DescError{
                        o.line, "no group \"" + o.in + "\" on layer " + std::to_string(o.layer)};
                }
            }
            Variant classId{};
            classId.vt = VT_CLSID;
            for (const Kind& kind : kKinds) {
                // The kind always matches, because ParseDesc accepted only these heads. Eight
                // bytes of its classId go into the variant.
                if (o.kind == kind.name) std::memcpy(&classId.raw, &kind.classId, 8);
            }
            // The new object goes into group, or the top level when group is null, with the rect's
            // four numbers in DESC order.
            ScriptableObject* item =
                AsObject(Call(objects, KPM_OBJECT_COLLECTION_CREATE_OBJECT,
                              {classId, VariantDispatch(group), VariantI4(o.rect[0]),
                               VariantI4(o.rect[1]), VariantI4(o.rect[2]), VariantI4(o.rect[3])},
                              "CreateObject"));
            try {
                Put(item, KPM_DRAWING_OBJECT_NAME, Str(o.name, &owned.strings), "Name");
            } catch (const EngineError& e) {
                throw DescError{o.line, "the name \"" + o.name + "\" cannot be given (error " +
                                            std::to_string(e.code) + ")"};
            }
            // Only hidden objects get a Visible put; the others keep what CreateObject gave them.
            if (o.hidden) Put(item, KPM_DRAWING_OBJECT_VISIBLE, VariantBool(false), "Visible");
            SetObjectFields(AsObject(Get(item, KPM_DRAWING_OBJECT_DRAW_OBJECT, "DrawObject")), o,
                            &owned);
        }
        // Saved by the engine module, with its own copy of the writer.
        qzs::base::WatchTemporariesOf(files[1]);
        Call(report, KPM_REPORT_SAVE, {Str(files[1], &owned.strings), VariantBool(!keep)}, "Save");
    } catch (const DescError& e) {
        Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
        return UsageError(files[0] + ":" + std::to_string(e.line) + ": " + e.message);
    } catch (...) {
        Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
        throw;
    }
    Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------
// Showing

std::string Quoted(const std::string& text) {
    // The inverse of Words' quoting: only quotes and backslashes are escaped, so a value printed
    // here reads back the same.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Utf8(const Variant& v) {
    std::string out;
    // Anything but a non-null BSTR gives an empty string.
    if (v.vt == VT_BSTR && v.bstrVal != nullptr) Utf8FromWide(BstrView(v.bstrVal), &out);
    return out;
}

std::string GetText(ScriptableObject* object, int32_t id, const char* member) {
    Variant v = Get(object, id, member);
    std::string text = Utf8(v);
    // Clears the variant once converted, releasing the string that Get returned.
    VariantClear(&v);
    return text;
}

std::string PointsText(float points) {
    // Rounds to hundredths, then prints 0, 1 or 2 decimals. 9 gives "9", 10.5 gives 1050 and
    // "10.5", and 10.333 gives 1033 and "10.33".
    const long hundredths = std::lround(points * 100.0);
    char text[32];
    if (hundredths % 100 == 0) {
        std::snprintf(text, sizeof text, "%ld", hundredths / 100);
    } else if (hundredths % 10 == 0) {
        std::snprintf(text, sizeof text, "%ld.%ld", hundredths / 100, (hundredths % 100) / 10);
    } else {
        std::snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
    }
    return text;
}

std::vector<ScriptableObject*> ObjectList(ScriptableObject* objects, ScriptableObject* group) {
    // Returns a global handle, or 0 for none, holding a null-terminated array of object pointers.
    // It is locked to copy the pointers, then unlocked and freed, so the caller gets only the
    // vector.
    const Variant handle = Call(objects, KPM_OBJECT_COLLECTION_GET_OBJECT_LIST,
                                {VariantDispatch(group), VariantUI2(2)}, "GetObjectList");
    std::vector<ScriptableObject*> list;
    if (handle.ulVal == 0) return list;
    auto* entries = static_cast<void**>(GlobalLock(handle.ulVal));
    // The copy stops at the first null entry, and also when the lock gives no memory.
    for (size_t i = 0; entries != nullptr && entries[i] != nullptr; ++i) {
        list.push_back(static_cast<ScriptableObject*>(static_cast<Unknown*>(entries[i])));
    }
    GlobalUnlock(handle.ulVal);
    GlobalFree(handle.ulVal);
    return list;
}

void ShowObjects(std::string& out, ScriptableObject* objects, int layer, ScriptableObject* group,
                 const std::string& groupName) {
    // Prints one DESC line per object. Right after each group it prints the group's members, so
    // build meets every group before its contents.
    for (ScriptableObject* item : ObjectList(objects, group)) {
        ScriptableObject* control =
            AsObject(Get(item, KPM_DRAWING_OBJECT_DRAW_OBJECT, "DrawObject"));
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds) {
            void* found = nullptr;
            // The first class the control answers to names the kind. The reference that
            // QueryInterface adds is released at once.
            if (control->QueryInterface(&k.classId, &found) == 0) {
                static_cast<Unknown*>(found)->Release();
                kind = &k;
                break;
            }
        }
        // A control of none of the four classes cannot be written as DESC, so showing stops with
        // an engine error.
        if (kind == nullptr) throw EngineError{-2, "DrawObject"};
        const std::string name = GetText(item, KPM_DRAWING_OBJECT_NAME, "Name");
        char line[256];
        std::snprintf(line, sizeof line, "%s %s layer=%d", kind->name, name.c_str(), layer);
        out += line;
        // in= appears only for objects inside a group, using the dotted full name built below.
        if (group != nullptr) out += " in=" + groupName;
        std::snprintf(line, sizeof line, " rect=%d,%d,%d,%d",
                      Get(item, KPM_DRAWING_OBJECT_LEFT, "Left").lVal,
                      Get(item, KPM_DRAWING_OBJECT_TOP, "Top").lVal,
                      Get(item, KPM_DRAWING_OBJECT_RIGHT, "Right").lVal,
                      Get(item, KPM_DRAWING_OBJECT_BOTOOM, "Botoom").lVal);
        out += line;
        // hidden is written only when Visible reads as zero, matching Build, which puts Visible
        // only for hidden objects.
        if (Get(item, KPM_DRAWING_OBJECT_VISIBLE, "Visible").boolVal == 0) out += " hidden";
        const std::string kindName = kind->name;
        if (kindName == "text") {
            out += " font=" + Quoted(GetText(control, KPM_TEXT_CONTROL_FONT_NAME, "FontName"));
            out +=
                " size=" + PointsText(Get(control, KPM_TEXT_CONTROL_FONT_SIZE, "FontSize").fltVal);
            const int16_t align = Get(control, KPM_TEXT_CONTROL_ALIGN, "Align").iVal;
            const int16_t valign = Get(control, KPM_TEXT_CONTROL_VALIGN, "VAlign").iVal;
            // A stored alignment outside 0-2 prints as the nearest end, left/top or right/bottom.
            out += std::string(" align=") + kAligns[std::clamp<int16_t>(align, 0, 2)];
            out += std::string(" valign=") + kVAligns[std::clamp<int16_t>(valign, 0, 2)];
            out +=
                " color=" + ColorText(Get(control, KPM_TEXT_CONTROL_TEXT_COLOR, "TextColor").ulVal);
            out += " text=" + Quoted(GetText(control, KPM_TEXT_CONTROL_TEXT, "Text"));
        } else if (kindName == "line" || kindName == "box") {
            out += " width=" +
                   std::to_string(Get(control, KPM_SHAPE_CONTROL_LINE_WIDTH, "LineWidth").lVal);
            out += " color=" +
                   ColorText(Get(control, KPM_SHAPE_CONTROL_LINE_COLOR, "LineColor").ulVal);
            if (kindName == "box") {
                const uint32_t fill = Get(control, KPM_SHAPE_CONTROL_FILL_COLOR, "FillColor").ulVal;
                // kNoFill reads back as none, so a box built with fill=none shows the same way.
                out += " fill=" + (fill == kNoFill ? std::string("none") : ColorText(fill));
            }
        }
        out += "\n";
        if (kindName == "group") {
            // Nested groups give names like outer.inner; the same text is what in= resolves in
            // Build.
            const std::string full = group != nullptr ? groupName + "." + name : name;
            ShowObjects(out, objects, layer, item, full);
        }
    }
}

int Show(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError("usage: qzs-report show FILE");
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());
    // The engine is checked before opening, so its load error is reported rather than a failure to
    // open.
    ScriptableObject* report = OpenReport(args[0]);
    std::string out;
    try {
        char line[256];
        const int16_t paper = Get(report, KPM_REPORT_PAPER_SIZE, "PaperSize").iVal;
        // Build accepts paper 1-255 only. A paper reading 256 is refused here instead of being
        // printed as a report line.
        if (paper == 256) throw EngineError{-8, "PaperSize"};
        std::snprintf(line, sizeof line, "report paper=%d orientation=%d unit=%u cpi=%u cpl=%u",
                      paper, Get(report, KPM_REPORT_PAPER_ORIENTATION, "PaperOrientation").iVal,
                      Get(report, KPM_REPORT_UNIT, "Unit").uiVal,
                      Get(report, KPM_REPORT_CPI, "CPI").uiVal,
                      Get(report, KPM_REPORT_CPL, "CPL").uiVal);
        out += line;
        Variant title = Get(report, KPM_REPORT_TITLE, "Title");
        // title= is printed only when Title gives a non-null string.
        if (title.bstrVal != nullptr) out += " title=" + Quoted(Utf8(title));
        VariantClear(&title);
        out += "\n";
        for (int n = 1; n <= 5; ++n) {
            ScriptableObject* layer = LayerOf(report, n);
            std::snprintf(line, sizeof line, "layer %d visible=%d zorder=%u\n", n,
                          Get(layer, KPM_LAYER_VISIBLE, "Visible").boolVal != 0 ? 1 : 0,
                          Get(layer, KPM_LAYER_Z_ODER, "ZOder").uiVal);
            out += line;
        }
        // Objects are listed layer by layer, each layer starting from its top level (null group).
        for (int n = 1; n <= 5; ++n) {
            ScriptableObject* objects =
                AsObject(Get(LayerOf(report, n), KPM_LAYER_OBJECTS, "Objects"));
            ShowObjects(out, objects, n, nullptr, "");
        }
    } catch (...) {
        Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
        throw;
    }
    Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
    // Output is written only after the report is closed and every line was built. Any error leaves
    // stdout empty.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct PictureArgs {
    // dpi defaults to 96; the caller replaces flags with its own default.
    std::string in, out;
    int32_t dpi = 96;
    uint32_t flags = 0;
};

std::optional<PictureArgs> ParsePictureArgs(const std::vector<std::string>& args,
                                            uint32_t defaultFlags) {
    PictureArgs p;
    p.flags = defaultFlags;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        // --dpi and --flags take the next argument. Given last, with nothing after it, the option
        // counts as a file and the file count check refuses the line; a repeated option keeps its
        // last value.
        if (args[i] == "--dpi" && i + 1 < args.size()) {
            if (!ParseDpi(args[++i], &p.dpi)) return std::nullopt;
        } else if (args[i] == "--flags" && i + 1 < args.size()) {
            if (!ParseFlags(args[++i], &p.flags)) return std::nullopt;
        } else {
            files.push_back(args[i]);
        }
    }
    // Exactly two files, FILE then OUT, in the order they appeared among the options.
    if (files.size() != 2) return std::nullopt;
    p.in = files[0];
    p.out = files[1];
    return p;
}

void DrawReport(ScriptableObject* report, uint32_t drawDc, uint32_t attributeDc, int32_t across,
                int32_t down, uint32_t flags) {
    // Draws the page from origin 0,0 over across by down pixels. Png passes the same handle twice,
    // while Emf passes the recorder and its reference device.
    Call(report, KPM_REPORT_DRAW,
         {VariantDispatch(nullptr), VariantUI4(drawDc), VariantUI4(attributeDc), VariantI4(0),
          VariantI4(0), VariantI4(across), VariantI4(down), VariantUI4(flags)},
         "Draw");
}

int Png(const std::vector<std::string>& args) {
    const auto p = ParsePictureArgs(args, 0x80000001);
    if (!p) return UsageError("usage: qzs-report png FILE OUT.png [--dpi N] [--flags HEX]");
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());
    ScriptableObject* report = OpenReport(p->in);
    try {
        int32_t across = 0, down = 0;
        // The page size in pixels at the chosen dpi is also the image size.
        PagePixels(report, p->dpi, &across, &down);
        QImage image(across, down, QImage::Format_RGB32);
        // A page too large for memory, or a zero size, leaves the image null, and the command
        // fails through the catch below.
        if (image.isNull()) throw EngineError{-5, "Draw"};
        // Drawing starts on white, since a fresh QImage's pixels are not set.
        image.fill(Qt::white);
        {
            QPainterDc dc(&image, p->dpi);
            DrawReport(report, dc.handle(), dc.handle(), across, down, p->flags);
        }
        // A failed write closes the report and reports "cannot write OUT: REASON"; any earlier
        // picture at OUT is left as it was.
        if (const int error = qzs::tools::SavePngAtomically(image, p->out); error != 0) {
            Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
            return UsageError(qzs::tools::WriteFailure(p->out, error));
        }
    } catch (...) {
        Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
        throw;
    }
    Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
    return kExitOk;
}

int Emf(const std::vector<std::string>& args) {
    const auto p = ParsePictureArgs(args, 0x2001);
    if (!p) return UsageError("usage: qzs-report emf FILE OUT.emf [--dpi N] [--flags HEX]");
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());
    ScriptableObject* report = OpenReport(p->in);
    std::vector<uint8_t> bytes;
    try {
        int32_t across = 0, down = 0;
        PagePixels(report, p->dpi, &across, &down);
        // As the PDF export records a page: a reference device of the page's size, the paper as
        // the frame in hundredths of a millimetre (not the pixels turned back, which would move
        // it by up to half a pixel), isotropic one-to-one mapping and the page as clip.
        InfoDc reference(DeviceInfo::ForPixels(across, down, p->dpi, kDtRasPrinter));
        // PageTenths gives the paper in tenths of a millimetre, multiplied by 10 for the frame.
        // For example, 2100 tenths becomes a right edge of 21000.
        int32_t tenthsAcross = 0, tenthsDown = 0;
        PageTenths(report, &tenthsAcross, &tenthsDown);
        const RECT frame{0, 0, tenthsAcross * 10, tenthsDown * 10};
        EmfRecorder recorder(reference.device(), frame, u"KelvaprintV3.0");
        recorder.SetMapMode(kMmIsotropic);
        recorder.SetWindowOrgEx(0, 0);
        recorder.SetViewportOrgEx(0, 0);
        // Window and viewport extents of 1 with isotropic mapping make one logical unit one device
        // pixel.
        recorder.SetWindowExtEx(1, 1);
        recorder.SetViewportExtEx(1, 1);
        // The clip is the whole page in pixels, so drawing past the page is left out of the
        // recording.
        const HRGN clip = CreateRectRgn(0, 0, across, down);
        recorder.SelectClipRgn(clip);
        DeleteObject(clip);
        DrawReport(report, recorder.handle(), reference.handle(), across, down, p->flags);
        // The clip is cleared before Close, which returns the finished metafile bytes.
        recorder.SelectClipRgn(0);
        bytes = recorder.Close();
    } catch (...) {
        Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
        throw;
    }
    Call(report, KPM_REPORT_CLOSE_REPORT, {}, "CloseReport");
    // The file is written only after the report is closed, through the atomic writer, so a failed
    // write leaves no partial file.
    if (const int error = qzs::base::WriteFileAtomically(
            p->out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        error != 0) {
        return UsageError(qzs::tools::WriteFailure(p->out, error));
    }
    std::string listing, error;
    // The record listing goes to stdout after the file is written. If the listing fails the
    // command reports an error, but the file stays written.
    if (!ListEmfRecords(bytes, &listing, &error)) return UsageError(error);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return kExitOk;
}

// The word on the command line, its usage text and the handler, for each of the four subcommands.
const ReportCommand kBuild("build", "build DESC OUT [--keep]", Build);
const ReportCommand kShow("show", "show FILE", Show);
const ReportCommand kPng("png", "png FILE OUT.png [--dpi N] [--flags HEX]", Png);
const ReportCommand kEmf("emf", "emf FILE OUT.emf [--dpi N] [--flags HEX]", Emf);

}  // namespace
}  // namespace qzsreport
