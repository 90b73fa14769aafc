// The web server's form services over the program's ProgrammingState: posts are applied and
// pages filled by the settings forms, and the speed-dial rows kept in step with the pages.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_server.h"

namespace qzs::net {

// The block at the top of an answered post, in the page's Shift-JIS: one line per note, naming
// the field as the page labels it (command and keys, phone-book row and column, or button), the
// value as it was posted and what happened to it; titles are the marked fields' own titles
// (what each takes), by name. Empty for no notes.
std::string FormNotesBlock(const std::vector<FormNote>& notes,
                           const std::vector<std::pair<std::string, std::string>>& titles);

// One note as the block says it, in Shift-JIS and without the page's markup (the posted value as
// it was posted); title as for the block.
std::string FormNoteText(const FormNote& note, std::string_view title);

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

}  // namespace qzs::net
