/*
 * Fills a settings page through the server's forms; without forms, only the template's unfilled
 * text is appended, and only when fill is set.
 */
#include "net/page_templates.h"

namespace qzs::net {

void FillPage(CEasyHttpServer& server, const std::string& path, const FormTemplate& form,
              std::string& out, const std::vector<FormNote>& notes, bool fill) {
    ServerForms* forms = server.forms();
    if (forms == nullptr) {
        if (fill) out.append(form.text());
        return;
    }
    forms->FillPage(path, form, notes, fill ? &out : nullptr);
}

}  // namespace qzs::net
