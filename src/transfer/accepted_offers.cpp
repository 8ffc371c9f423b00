/*
 * Keeps accepted offers in a map keyed by transfer id and checks arriving files against offered
 * ones. An offer enters through accept() and leaves through claim(), which hands its sender and
 * entries to the caller. Each change calls changed() last, so a listener sees the map already
 * updated.
 */
#include "transfer/accepted_offers.h"

#include <set>

namespace zelvo::transfer {

void AcceptedOffers::accept(const std::string& transfer_id, std::string from, std::vector<OfferEntry> entries) {
  // A second accept under the same id replaces the earlier sender and entries.
  offers_.insert_or_assign(transfer_id, AcceptedOffer{std::move(from), std::move(entries)});
  changed();
}

void AcceptedOffers::clear() {
  offers_.clear();
  changed();
}

std::vector<net::WaitingTransfer> AcceptedOffers::waiting() const {
  std::vector<net::WaitingTransfer> out;
  for (const auto& [id, offer] : offers_) out.push_back({id, offer.from, offer.entries.size(), total_size(offer.entries)});
  return out;
}

std::optional<AcceptedOffer> AcceptedOffers::claim(std::optional<std::string_view> transfer_id, std::string_view from,
                                                   std::string& why) {
  const auto it = transfer_id ? offers_.find(*transfer_id) : offers_.end();
  if (it == offers_.end()) {
    why = "no accepted offer has this transfer id.";
    return std::nullopt;
  }
  if (it->second.from != from) {
    why = "the offer came from " + shown_name(it->second.from) + ".";
    return std::nullopt;
  }
  // Moved out first, because erase() invalidates the iterator.
  AcceptedOffer offer = std::move(it->second);
  offers_.erase(it);
  changed();
  return offer;
}

std::string unoffered_file(const std::vector<OfferEntry>& offered, const std::vector<ArrivingFile>& arriving) {
  // The sizes still to be taken, by name.
  std::map<std::string, std::multiset<std::uint64_t>, std::less<>> sizes;
  for (const auto& e : offered) sizes[e.filename].insert(e.size);
  for (const auto& file : arriving) {
    const auto named = sizes.find(file.name);
    if (named == sizes.end()) return shown_name(file.name) + " was not offered.";
    auto& left = named->second;
    if (left.empty()) return "more files named " + shown_name(file.name) + " than offered.";
    // The largest size left bounds the count. With 10 and 50 offered, an arriving 20 takes 50, the
    // smallest that holds it; a following 30 is then measured against 10, comes back above it, and
    // is refused.
    const auto fit = left.lower_bound(file.size(*left.rbegin()));
    if (fit == left.end()) return shown_name(file.name) + " is larger than offered.";
    left.erase(fit);
  }
  return {};
}

std::string dropped_data_line(std::string_view from, std::string_view why) {
  return "Dropped file data from " + shown_name(from) + ": " + std::string(why);
}

}  // namespace zelvo::transfer
