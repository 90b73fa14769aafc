// What fontconfig answered for logical fonts in earlier runs, kept in the user's cache, so that a
// short export does not pay for fontconfig's start: it parses its whole configuration on every
// start, which costs more than drawing a few pages. An answer is taken only while nothing it
// depends on has changed since it was given: the same fontconfig, the same variables of its
// environment and of the program's name, and every configuration file, configuration folder and
// font folder it read or looked for, as it was then (its kind, inode, size and change times, or
// its absence). That is fontconfig's own test of whether its caches are current, made from
// outside it: a font added, removed or replaced changes its folder, a configuration edited
// changes its file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fonts/font_resolver.h"

namespace plat {

class FontMatchCache {
  public:
    // The place of the cache file: the user's cache folder (base/user_folders.h), then
    // korva-qzs/font-matches.PROGRAM; empty when the user has no cache folder.
    static std::string DefaultFile();

    // What the answers depend on besides the files: fontconfig's version, the program's name
    // and the variables fontconfig reads, as one line.
    static std::string Environment();

    // The answers of file when it is whole, holds for environment, and every path it names is
    // as it was; otherwise none (then false).
    bool Load(const std::string& file, const std::string& environment);

    std::optional<ResolvedFont> Find(const std::string& key) const;
    void Add(const std::string& key, const ResolvedFont& font);

    // What the answers of this run depend on: each path as it is now. Taken right after
    // fontconfig has read them, before any answer is given.
    void Witness(const std::vector<std::string>& paths);

    // Replaces file with the answers and the witness; false when it could not be written (a
    // cache: nothing is lost).
    bool Save(const std::string& file, const std::string& environment) const;

  private:
    std::map<std::string, std::string> paths_;  // path -> its state
    std::map<std::string, ResolvedFont> answers_;
};

}  // namespace plat
