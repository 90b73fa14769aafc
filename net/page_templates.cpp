#include "net/page_templates.h"

#include "net/http_policy.h"

namespace qzs::net {

// A settings page filled from its template with the current values, appended to out. The caller
// holds the application lock, whichever thread it is.
void FillPage(CEasyHttpServer& server, const std::string& path, const FormTemplate& form,
              std::string& out, const std::vector<FormNote>& notes, bool fill) {
    FormServices* forms = server.forms();
    if (forms == nullptr) {
        if (fill) out.append(form.text());
        return;
    }
    if (forms->DuplicateCheckFlag() == 1) {
        if (server.phone_book_posted() == 1) {
            const int scope = path.find("16tansyuku_") != std::string::npos ? 1 : 0;
            const int number = PageNumber(path);
            const int pages = scope == 1 ? 12 : 6;
            // Only a page of the phone books commits its rows; anything else commits nothing.
            if (number >= 1 && number <= pages) forms->CommitSpeedDialPage(1, number, scope);
            server.phone_book_posted() = 0;
        } else {
            forms->CommitSpeedDialPage(0, 0, 2);
        }
    }
    if (fill) forms->FillFormTemplate(form, notes, out);
}

}  // namespace qzs::net
