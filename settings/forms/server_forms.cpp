#include "settings/forms/server_forms.h"

#include "settings/forms/phone_book_pages.h"

namespace qzs {
namespace {

class PageForms final : public ServerForms {
  public:
    explicit PageForms(FormServices& services) : services_(services) {}

    PostAnswer AnswerPost(std::string_view path, const FormFields& fields) override {
        PostAnswer answer;
        answer.notes = services_.ApplyFormPost(fields);
        answer.redirect = answer.notes.empty();
        const std::optional<PhoneBook> book = phone_books_.Posted(path);
        answer.duplicate_warning = DuplicateWarning(book, services_.Duplicates());
        return answer;
    }

    void FillPage(std::string_view /*path*/, const FormTemplate& form,
                  const std::vector<FormNote>& notes, std::string* out) override {
        // A post is forgotten by the next page readied even while nothing is staged: were
        // staging turned on later, committing that page would put a copy made before the
        // rows stored since over them.
        const std::optional<PhoneBookCommit> commit = phone_books_.TakeCommit();
        if (services_.DuplicateCheckFlag() == 1 && commit) {
            services_.CommitSpeedDialPage(commit->commit, commit->page, commit->kind);
        }
        if (out != nullptr) services_.FillFormTemplate(form, notes, *out);
    }

  private:
    FormServices& services_;
    PhoneBookPages phone_books_;
};

}  // namespace

std::unique_ptr<ServerForms> MakeServerForms(FormServices& services) {
    return std::make_unique<PageForms>(services);
}

}  // namespace qzs
