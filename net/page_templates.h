// The settings pages' templates a thread keeps, and a page filled from one.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/http_server.h"
#include "net/static_files.h"
#include "settings/forms/server_forms.h"

namespace qzs::net {

// The settings pages' templates as one thread last read them, by request path, each read into
// its steps once so that a fill does not scan the text again; only that thread uses them. A
// template is opened beneath the root and its status taken for every request, exactly as for one
// not kept, and it is reused only while the file's device, inode, size and both times are what
// they were when it was read, so that a page replaced or rewritten is filled as it now stands. A
// file changed in the last two seconds is read afresh each time and not kept: a rewrite within
// one tick of the file system's clock that keeps the size would otherwise not show (two seconds
// cover the coarsest file system timestamps).
class CEasyHttpServer::Templates {
  public:
    Templates(std::size_t budget, std::size_t file_limit)
        : budget_(budget), file_limit_(file_limit) {}

    // The template of a regular file of at most the file limit; nothing for anything else
    // (missing, outside the root, not regular, larger, or cut short while read).
    std::shared_ptr<const FormTemplate> Get(int root_fd, const std::string& root,
                                            const std::string& path) {
        struct stat info {};
        const FileCloser file{OpenRegularFile(root_fd, root, path, file_limit_, info)};
        if (file.fd < 0) return nullptr;
        const auto found = entries_.find(path);
        if (found != entries_.end() && found->second.Same(info)) return found->second.form;
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        if (!ReadExactly(file.fd, bytes.data(), bytes.size())) return nullptr;
        auto form = std::make_shared<const FormTemplate>(bytes);
        if (found != entries_.end()) {
            bytes_ -= static_cast<std::size_t>(found->second.info.st_size);
            entries_.erase(found);
        }
        if (!Settled(info)) return form;
        // A root with more pages than the budget starts over rather than keeping an order of use
        // per request.
        if (bytes_ + bytes.size() > budget_) Clear();
        bytes_ += bytes.size();
        entries_.emplace(path, Entry{info, form});
        return form;
    }

    void Clear() {
        entries_.clear();
        bytes_ = 0;
    }

  private:
    struct Entry {
        struct stat info;
        std::shared_ptr<const FormTemplate> form;

        bool Same(const struct stat& now) const {
            return now.st_dev == info.st_dev && now.st_ino == info.st_ino &&
                   now.st_size == info.st_size && SameTime(now.st_mtim, info.st_mtim) &&
                   SameTime(now.st_ctim, info.st_ctim);
        }
    };

    static bool SameTime(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
    static bool Settled(const struct stat& info) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return info.st_mtim.tv_sec + 2 < now.tv_sec && info.st_ctim.tv_sec + 2 < now.tv_sec;
    }

    std::size_t budget_;
    std::size_t file_limit_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bytes_ = 0;
};

// A settings page readied and, with fill, filled from its template with the current values and
// appended to out. The caller holds the application lock, whichever thread it is.
void FillPage(CEasyHttpServer& server, const std::string& path, const FormTemplate& form,
              std::string& out, const std::vector<FormNote>& notes = {}, bool fill = true);

}  // namespace qzs::net
