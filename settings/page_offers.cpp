/*
 * Finds which offered values of a page item no key combination of its command accepts, by trying
 * each value on a private data image. OfferProber owns its own ProgrammingState. Start rebuilds
 * the image from the freshly initialised one and runs the commands typed before the offers. Takes
 * runs one command built from an item name and a value, then rolls back to the point Start left.
 * CommandItemNames lists one name per key combination, and OffersRefusedForEveryKey keeps the
 * values that every name's command refuses, so Start must succeed before Takes is used.
 */
#include "settings/page_offers.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "programming/command_table.h"
#include "programming/state.h"
#include "settings/command_strings.h"
#include "settings/data_image_startup.h"

namespace qzs {

// The image is initialised once: factory_ keeps it for every Start, and start_ is the point Takes
// returns to.
OfferProber::OfferProber() : state_(std::make_unique<ProgrammingState>()) {
    InitDataImage(*state_);
    factory_ = std::make_unique<DataImage>(state_->image);
    start_ = std::make_unique<DataImage>(state_->image);
}

OfferProber::~OfferProber() = default;

bool OfferProber::Start(const std::vector<std::string>& typed, std::string* refused) {
    // Each Start begins from the factory image, so commands typed for an earlier item leave
    // nothing behind. The first refused keys end it, with that string in *refused.
    state_->image = *factory_;
    for (const std::string& keys : typed) {
        std::string text = keys;
        if (RunCommandAndParse(*state_, 1, text, nullptr) < 0) {
            if (refused != nullptr) *refused = keys;
            return false;
        }
    }
    *start_ = state_->image;
    return true;
}

bool OfferProber::Takes(std::string_view name, std::string_view value) {
    // The command string as the post builds it: the name's parts without their "_", a part
    // before an "s" twice.
    std::string text = "*";
    // p starts past the name's leading letter. For "h12s_05": q stops at the 's' and "12" goes in
    // twice, giving "*1212"; the empty part before the '_' adds nothing; then "05" gives
    // "*121205".
    std::size_t p = 1;
    while (p <= name.size()) {
        const std::size_t q = std::min(name.find_first_of("_s", p), name.size());
        text += name.substr(p, q - p);
        if (q < name.size() && name[q] == 's') text += name.substr(p, q - p);
        p = q + 1;
    }
    FormatFieldValue(*state_, text, name.substr(1), value);
    text += '#';
    const bool taken = RunCommandAndParse(*state_, 1, text, nullptr) >= 0;
    // Only a taken command puts the image back at the start point.
    if (taken) state_->image = *start_;
    return taken;
}

namespace {

// "%0*d" pads with zeros to the width: 7 at width 3 gives "007".
std::string Padded(int value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

}  // namespace

std::vector<std::string> CommandItemNames(const CommandDescriptor& d, const PageItem& item) {
    std::vector<std::string> names;
    std::vector<int> key(item.keys.size());
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = item.keys[i].first;
    // Counts through the key ranges like an odometer. Keys 1-2 and 0-1 with max digits 2 and 1
    // give h<text>_01_0, _01_1, _02_0, _02_1. An item with no keys gives the one name "h" plus its
    // text.
    while (true) {
        std::string name = "h" + item.text;
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (item.keys[i] == kSameKey) {
                name += "s";
                continue;
            }
            name += "_" + Padded(key[i], d.FieldMaxDigits(static_cast<unsigned>(i + 1)));
        }
        names.push_back(std::move(name));
        // The next key combination, the last key fastest.
        std::size_t i = key.size();
        while (i > 0 && key[i - 1] == item.keys[i - 1].second) {
            key[i - 1] = item.keys[i - 1].first;
            --i;
        }
        // i reaching 0 means every key rolled back to its first value, so every combination has
        // been named.
        if (i == 0) break;
        ++key[i - 1];
    }
    return names;
}

std::string OfferedValue(const CommandDescriptor& d, int value) {
    // The value field is the one after the key fields, so with two key fields it is field 3. It is
    // zero-padded when its min and max digits match, and plain decimal otherwise.
    const auto field = static_cast<unsigned>(d.KeyFieldCount() + 1);
    return d.FieldMinDigits(field) == d.FieldMaxDigits(field)
               ? Padded(value, d.FieldMaxDigits(field))
               : std::to_string(value);
}

std::vector<std::string> OffersRefusedForEveryKey(const CommandDescriptor& d, const PageItem& item,
                                                  OfferProber& prober) {
    std::string refused;
    // A refused command typed before the offers throws, rather than testing the offers from a
    // start that is not the one asked for.
    if (!prober.Start(item.before, &refused)) {
        throw std::runtime_error(refused + ", typed before the offers, is refused");
    }
    const std::vector<std::string> names = CommandItemNames(d, item);
    std::vector<std::string> out;
    for (const int v : item.choices) {
        const std::string value = OfferedValue(d, v);
        // none_of stops at the first name whose command takes the value; a value is kept only when
        // every name refuses it.
        if (std::ranges::none_of(names,
                                 [&](const std::string& n) { return prober.Takes(n, value); })) {
            out.push_back(value);
        }
    }
    return out;
}

}  // namespace qzs
