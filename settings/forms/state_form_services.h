// The web server's form services over the program's ProgrammingState: posts are applied and
// pages filled by the settings forms, and the speed-dial rows kept in step with the pages.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/forms/server_forms.h"

namespace qzs {

// The words that head the rows and columns of a page (Shift-JIS), found by the ids its controls
// name them with (aria-labelledby): what a screen reader says for a control, and so how an answer
// names it. Views into the page, which must outlive it.
class PageHeads {
  public:
    explicit PageHeads(std::string_view page);
    // The heads of the control of that name joined by blanks ("*098 キー1", "短縮001 名前(漢字)",
    // "ボタン 101-01 データ"): its row's alone for a group (row_only) and for a command's one
    // value; empty for a name the page does not head.
    std::string Of(std::string_view field, bool row_only) const;

  private:
    std::string_view page_;
    std::map<std::string_view, std::string_view, std::less<>> texts_;
};

// The block at the top of an answered post, in the page's Shift-JIS: one line per note, naming
// the field as the page heads it (by heads, else from its name: command and keys, phone-book row
// and column, or button), the value as it was posted and what happened to it; titles are the
// marked fields' own titles (what each takes), by name. Empty for no notes.
std::string FormNotesBlock(const std::vector<FormNote>& notes,
                           const std::vector<std::pair<std::string, std::string>>& titles,
                           const PageHeads& heads);

// What the note's field takes, from the titles of its controls (title_of gives a control's
// title by its name): a group's fields' titles in the row's order.
std::string FormNoteTitle(const FormNote& note,
                          const std::function<std::string_view(std::string_view)>& title_of);

// One note as the block says it, in Shift-JIS and without the page's markup (the posted value as
// it was posted); title and heads (the field's, as PageHeads gives them) as for the block.
std::string FormNoteText(const FormNote& note, std::string_view title, std::string_view heads);

class StateFormServices : public FormServices {
  public:
    explicit StateFormServices(ProgrammingState& state) : state_(state) {}

    std::vector<FormNote> ApplyFormPost(const FormFields& fields) override;
    // The first pair of rows noted as duplicates by the last post.
    DuplicateReport Duplicates() override;
    int DuplicateCheckFlag() override;
    void CommitSpeedDialPage(int flag, int page, int scope) override;
    void FillFormTemplate(const FormTemplate& form, const std::vector<FormNote>& notes,
                          std::string& out) override;

  private:
    ProgrammingState& state_;
};

}  // namespace qzs
