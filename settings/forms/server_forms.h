// The settings pages as the local web server uses them: a post answered and a page filled, the
// two calls it makes, each with the application lock held. Which pages hold the phone books,
// what a post to one of them commits and every word of an answer are the forms' own; the server
// keeps the sockets, the requests, the templates and the threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"

namespace qzs {

// How a post is answered.
struct PostAnswer {
    // What was not stored as typed: the answer is the page, naming them.
    std::vector<FormNote> notes;
    // Everything was stored as typed: the browser may be sent to the page again (Post/Redirect/
    // Get) instead of being answered with it.
    bool redirect = false;
    // The warning of a number now held by two phone-book rows, in UTF-8 for the error dialog,
    // which waits for the program's window: the server shows it after leaving the lock. Empty
    // when there is none.
    std::string duplicate_warning;
};

class ServerForms {
  public:
    virtual ~ServerForms() = default;
    // path: the page the post was sent to; fields: its body, split before the lock was taken.
    virtual PostAnswer AnswerPost(std::string_view path, const FormFields& fields) = 0;
    // Readies the page for its answer (the phone-book rows staged by a post are committed, or
    // edits left unsaved are discarded) and, with out given, appends it filled with the current
    // values; the notes of the post it answers, when there are any, are named at its top and
    // their fields marked. out is a buffer the caller keeps from request to request.
    virtual void FillPage(std::string_view path, const FormTemplate& form,
                          const std::vector<FormNote>& notes, std::string* out) = 0;
};

// The first pair of speed-dial rows found holding one number twice, after a form post.
struct DuplicateReport {
    int count = 0;
    int first = 0;
    int second = 0;
    int telephone = 0;  // position of the telephone of a per-telephone duplicate
};

// What the settings pages do with the data image: the post applied, the duplicates it noted,
// the staged phone-book rows committed and a page filled. The caller holds the application lock
// around every call.
class FormServices {
  public:
    virtual ~FormServices() = default;
    // The body was split into its fields before the lock was taken. Answers what was not stored
    // as typed, for the answer to name.
    virtual std::vector<FormNote> ApplyFormPost(const FormFields& fields) = 0;
    virtual DuplicateReport Duplicates() = 0;
    virtual int DuplicateCheckFlag() = 0;
    virtual void CommitSpeedDialPage(int flag, int page, int scope) = 0;
    // Appends the filled page to out; the notes as for ServerForms::FillPage.
    virtual void FillFormTemplate(const FormTemplate& form, const std::vector<FormNote>& notes,
                                  std::string& out) = 0;
};

// The pages' rules over the image's services, which must outlive it.
std::unique_ptr<ServerForms> MakeServerForms(FormServices& services);

}  // namespace qzs
