#include "transfer/transfer_texts.h"

#include "common/format.h"

namespace zelvo::transfer {

using json = nlohmann::json;

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += names[k];
  }
  return out;
}

std::string cannot_read_text(std::string_view name, std::string_view error) {
  return "Cannot read file '" + std::string(name) + "': " + std::string(error);
}

std::string sending_offer_line(const std::vector<std::string>& names) {
  return "Sending file offer (" + std::to_string(names.size()) + " file(s)): " + join_names(names) + "...";
}

std::string transfer_failed_text(std::string_view reason) { return "File transfer failed: " + std::string(reason); }

std::string files_sent_line(const std::vector<std::string>& names) {
  return std::to_string(names.size()) + " file(s) sent: " + join_names(names);
}

std::string send_failed_line(std::string_view error) { return "Failed to send file(s): " + std::string(error); }

std::string declined_your_files_text(std::string_view to, const std::vector<std::string>& names) {
  return std::string(to) + " declined your file(s): " + join_names(names);
}

namespace {

// A size member: an unsigned integer; anything else (absent, negative, not
// a number) counts as 0.
std::uint64_t size_of(const json& entry) {
  const auto it = entry.find("size");
  if (it == entry.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v > 0 ? static_cast<std::uint64_t>(v) : 0;
  }
  return 0;
}

const std::string* filename_of(const json& entry) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find("filename");
  if (it == entry.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::vector<OfferEntry>> offer_entries(const json& files) {
  if (!files.is_array()) return std::nullopt;
  std::vector<OfferEntry> out;
  for (const auto& entry : files) {
    const std::string* name = filename_of(entry);
    if (!name) return std::nullopt;
    out.push_back({*name, size_of(entry)});
  }
  return out;
}

std::optional<std::vector<std::string>> entry_names(const json& files) {
  if (!files.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& entry : files) {
    const std::string* name = filename_of(entry);
    if (!name) return std::nullopt;
    out.push_back(*name);
  }
  return out;
}

std::string offer_question(std::string_view sender, const std::vector<OfferEntry>& entries) {
  const std::string who(sender);
  if (entries.size() == 1) {
    return who + " wants to send you a file:\n\n" + entries[0].filename + " (" +
           common::format_size(entries[0].size) + ")\n\nDo you want to accept?";
  }
  std::uint64_t total = 0;
  std::string lines;
  for (const auto& e : entries) {
    total += e.size;
    lines += "  " + e.filename + " (" + common::format_size(e.size) + ")\n";
  }
  return who + " wants to send you " + std::to_string(entries.size()) + " files (" + common::format_size(total) +
         " total):\n\n" + lines + "\nDo you want to accept?";
}

std::string accepting_line(const std::vector<OfferEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.filename);
  return "Accepting " + std::to_string(entries.size()) + " file(s): " + join_names(names) + "...";
}

std::string declined_line(std::size_t count, std::string_view sender) {
  return "Declined " + std::to_string(count) + " file(s) from " + std::string(sender);
}

std::string save_failed_line(std::string_view filename, std::string_view error) {
  return "Failed to save file '" + std::string(filename) + "': " + std::string(error);
}

std::string received_line(const std::vector<std::string>& saved_names) {
  return std::to_string(saved_names.size()) + " file(s) received and saved: " + join_names(saved_names);
}

std::string received_notification(std::string_view sender, std::size_t count) {
  return std::string(sender) + " sent you " + std::to_string(count) + " file(s)";
}

}  // namespace zelvo::transfer
