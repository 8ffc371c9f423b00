#pragma once
// The offers the user said yes to, until their files arrive. Files are saved
// only under one of them: a file_data with the offer's transfer id, from the
// user who made the offer, carrying only names the offer listed, none of
// them larger than offered. Anything else is dropped unsaved, so no peer can
// fill the save folder with files nobody asked for.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/arriving_line.h"
#include "transfer/transfer_texts.h"

namespace zelvo::transfer {

struct AcceptedOffer {
  std::string from;
  std::vector<OfferEntry> entries;
};

class AcceptedOffers {
 public:
  void accept(const std::string& transfer_id, std::string from, std::vector<OfferEntry> entries);

  // Takes the offer of `transfer_id` out when `from` made it: its files come
  // once. Otherwise nullopt, with the reason in `why`; an offer that someone
  // else claims stays for its sender, and a message without an id has none.
  std::optional<AcceptedOffer> claim(std::optional<std::string_view> transfer_id, std::string_view from,
                                     std::string& why);

  // A new session starts with none.
  void clear();
  std::size_t size() const { return offers_.size(); }

  // Every offer still waiting, for the session listener to tell which one
  // an arriving line belongs to.
  std::vector<net::WaitingTransfer> waiting() const;
  // Called after every change (accept, claim, clear).
  void on_change(std::function<void(const AcceptedOffers&)> changed) { changed_ = std::move(changed); }

 private:
  void changed() const {
    if (changed_) changed_(*this);
  }
  std::map<std::string, AcceptedOffer, std::less<>> offers_;
  std::function<void(const AcceptedOffers&)> changed_;
};

// An arriving file as the offer check sees it: its name as received, and
// its content size. `size(most)` gives the size, or any number above `most`
// once the content is known to hold more than `most` bytes; a bound above
// the size will do where it is at most `most`. So the check never decodes
// more of a file than the largest size offered under its name.
struct ArrivingFile {
  std::string_view name;
  std::function<std::uint64_t(std::uint64_t most)> size;
};

// Why `arriving` may not be saved under an offer of `offered`: a name the
// offer did not list, more files of a name than it listed, or content larger
// than the offered size. Several offered files of one name each take one
// arriving file of that name, the smallest size that holds it. Empty when
// every arriving file has its offered counterpart.
std::string unoffered_file(const std::vector<OfferEntry>& offered, const std::vector<ArrivingFile>& arriving);

// The line printed when a file_data is dropped: "Dropped file data from
// <from>: <why>", the sender shown as shown_name() shows it.
std::string dropped_data_line(std::string_view from, std::string_view why);

}  // namespace zelvo::transfer
