// The settings pages filled with the current values: a page's template is copied, and at the end
// of each form control's tag the control's value is written as its field reads it from the data
// image (form_field.h), so the browser sees the data as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/forms/form_field.h"

namespace qzs {

struct ProgrammingState;

inline constexpr std::size_t kFormValueSlots = 720;  // the values one page can hold

// A page's template read once into what every fill of it repeats: the runs of its own text and
// the controls that take values between them. A fill of a kept template costs the values and the
// copies, not a scan of the text (the local web server keeps one per page file).
class FormTemplate {
  public:
    // The template up to its first NUL (and its first 4 GB).
    explicit FormTemplate(std::string_view template_text);

    // A run of the template's text, and the control whose tag ended after it when there is one
    // (its name and its own value as 32-bit offsets into the text, which is why a template is
    // read only up to 4 GB).
    struct Step {
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
        std::uint32_t name_begin = 0;
        std::uint32_t name_size = 0;
        std::uint32_t value_begin = 0;
        std::uint32_t value_size = 0;
        std::uint32_t tag_begin = 0;  // the "<" of the control's tag
        std::uint32_t title_begin = 0;
        std::uint32_t title_size = 0;
        bool control = false;
        int tag = -1;
        int type = -1;
    };

    std::string_view text() const { return text_; }
    const std::vector<Step>& steps() const { return steps_; }

  private:
    std::string text_;
    std::vector<Step> steps_;
};

// Writes the template, filled, into out; write failures are the caller's to see on the stream.
// Controls get their values as the pages expect: radio buttons, check boxes and options their
// own value and " checked " or " selected " when it is the current one, text inputs the current
// value (escaped), buttons their own value; any other input loses its value. Always 0. Takes the
// ApplicationLock while the page is filled (not while it is written out).
int FillFormTemplate(ProgrammingState& state, std::string_view template_text, std::FILE* out);
// The same page appended to a buffer the caller keeps (the local web server reuses one per
// worker).
int FillFormTemplate(ProgrammingState& state, std::string_view template_text, std::string& page);
// The same from a kept template.
int FillFormTemplate(ProgrammingState& state, const FormTemplate& form, std::string& page);

// What a fill for the browser adds to the page.
//   names: the controls an answer marks as not stored: each gets aria-invalid="true" and a red
//          frame, and the title its template gives it (what the field takes) is kept in titles,
//          by name, for the answer's text.
//   twins: before each control that takes a value (before the first radio button of a name),
//          a hidden input named kFilledPrefix and the control's name holds the value the control
//          was filled with, so that a post can tell what the installer changed from what the page
//          showed, however old the page is.
//   typed: for a text box the answer names as not stored, what the installer typed in it: the
//          box shows it again, for the installer to mend rather than type again, and the value
//          the entry holds goes beside the box (its twin keeps the held value).
struct FormMarks {
    std::vector<std::string_view> names;
    std::vector<std::pair<std::string, std::string>> titles;  // name, title (as in the page)
    std::vector<std::pair<std::string_view, std::string_view>> typed;  // name, text typed
    bool twins = false;
};
inline constexpr char kFilledPrefix = 'f';
int FillFormTemplate(ProgrammingState& state, const FormTemplate& form, std::string& page,
                     FormMarks& marks);

}  // namespace qzs
