// ClientApp's file-transfer operations. The work (names, sizes, the offer
// question, saving, the sender thread) is in src/transfer; these show what
// it did in the chat windows, boxes and cues.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "app/client_app.h"
#include "app/session_bridge.h"
#include "common/format.h"
#include "common/worker_threads.h"
#include "common/uuid.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "settings/diagnostic.h"
#include "transfer/file_receiver.h"
#include "transfer/file_sender.h"
#include "transfer/save_names.h"
#include "transfer/transfer_texts.h"
#include "ui/announcer.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/chat_rules.h"
#include "ui/chat/transfer_progress_rules.h"
#include "ui/focus_watch.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {
namespace {

using json = nlohmann::json;

wxString from_utf8(const std::string& s) { return wxString::FromUTF8(s); }

std::filesystem::path path_of(const wxString& chosen) {
#ifdef _WIN32
  return std::filesystem::path(chosen.ToStdWstring());
#else
  return std::filesystem::path(std::string(chosen.fn_str()));
#endif
}

void system_line(ui::ChatDialog& chat, const std::string& text) {
  chat.append(text, std::string(ui::SYSTEM_SENDER), common::local_timestamp_text());
}

// Posts a transfer's amounts to the chat window of its contact, whose
// progress line shows them, at most four times a second (the last amount
// always), while the session lasts. Called on the transfer's worker.
auto progress_poster(std::shared_ptr<AppLifeline> lifeline, net::SessionGuard session, bool sending,
                     ui::TransferStage stage, std::string transfer_id) {
  auto pacer = std::make_shared<ui::UpdatePacer>();
  return [lifeline = std::move(lifeline), session = std::move(session), sending, stage,
          transfer_id = std::move(transfer_id),
          pacer](const std::string& contact, std::size_t files, std::uint64_t done, std::uint64_t total) {
    if (done < total && !pacer->due(ui::UpdatePacer::Clock::now())) return;
    lifeline->call_after(
        [session, shown = ui::TransferAmount{sending, contact, files, done, total, stage, transfer_id}] {
          if (session.session_live()) wxGetApp()._on_transfer_progress(shown);
        });
  };
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A string member, or nullopt when it is missing or not a string.
std::optional<std::string> string_member(const json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ui::ChatDialog* ClientApp::chat_of(const std::string& contact) const {
  return frame ? frame->get_chat(contact) : nullptr;
}

void ClientApp::send_file_to(const std::string& contact, wxWindow* parent) {
  if (!parent) {
    if (ui::ChatDialog* chat = chat_of(contact))
      parent = chat;
    else
      parent = frame.get();
  }
  ModalGuard guard(dialogs(), parent);
  const wxArrayString chosen = dialogs().choose_files(parent, transfer::CHOOSER_TITLE, transfer::CHOOSER_WILDCARD,
                                                      wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (!guard.alive() || chosen.empty()) return;
  offer_files(contact, chosen, parent);
}

void ClientApp::offer_files(const std::string& contact, const wxArrayString& paths, wxWindow* parent) {
  ModalGuard guard(dialogs(), parent);
  std::vector<net::wire::FileOfferItem> offer;
  std::vector<std::filesystem::path> kept;
  std::vector<std::string> names;
  for (const wxString& path : paths) {
    const auto file = transfer::look_at_chosen_file(path_of(path));
    if (!file.size) {
      dialogs().message_box(from_utf8(transfer::cannot_read_text(file.filename, file.error)),
                            transfer::FILE_ERROR_TITLE, wxOK | wxICON_ERROR, parent);
      if (!guard.alive()) return;
      continue;
    }
    offer.push_back({file.filename, *file.size});
    kept.push_back(file.path);
    names.push_back(file.filename);
  }
  if (offer.empty() || !sock) return;

  const std::string transfer_id = common::uuid4();
  pending_file_paths[transfer_id] = std::move(kept);
  try {
    sock->send_line(net::wire::file_offer(contact, offer, transfer_id));
  } catch (const std::exception&) {
    return;  // the listener reports the lost connection
  }
  if (ui::ChatDialog* chat = chat_of(contact)) system_line(*chat, transfer::sending_offer_line(names));
}

void ClientApp::on_file_offer_failed(const json& message) {
  play_sound(transfer::ERROR_CUE);
  const std::string to = string_member(message, "to").value_or("");
  const std::string text =
      transfer::transfer_failed_text(string_member(message, "reason").value_or(transfer::UNKNOWN_ERROR));
  if (ui::ChatDialog* chat = chat_of(to))
    chat->append_error(text);
  else
    dialogs().message_box(from_utf8(text), transfer::TRANSFER_ERROR_TITLE, wxOK | wxICON_ERROR);
}

void ClientApp::on_file_accepted(const json& message) {
  const auto transfer_id = string_member(message, "transfer_id");
  const auto to = string_member(message, "to");
  if (!transfer_id || !to) return;

  std::vector<std::filesystem::path> paths;
  if (const auto it = pending_file_paths.find(*transfer_id); it != pending_file_paths.end()) {
    paths = std::move(it->second);
    pending_file_paths.erase(it);
  }
  if (paths.empty()) {
    if (ui::ChatDialog* chat = chat_of(*to)) chat->append_error(transfer::NO_LONGER_AVAILABLE);
    return;
  }
  if (!sock) return;

  // The outcome comes back through the GUI thread, and only while this
  // session lasts: a transfer cut off by a session ending reports nothing.
  net::SessionGuard session(session_state(), sock);
  auto post_progress = progress_poster(lifeline_, session, true, ui::TransferStage::whole, *transfer_id);
  const std::size_t files = paths.size();
  transfer::start_file_sender(
      sock, *transfer_id, *to, std::move(paths),
      [lifeline = lifeline_, session, to = *to](transfer::SendOutcome outcome) {
        lifeline->call_after([session, to, outcome = std::move(outcome)] {
          if (!session.session_live()) return;
          if (outcome.sent)
            wxGetApp()._on_files_sent(to, outcome.names);
          else
            wxGetApp()._on_file_send_error(to, outcome.error);
        });
      },
      [post_progress, to = *to, files](std::uint64_t done, std::uint64_t total) {
        post_progress(to, files, done, total);
      });
}

void ClientApp::_on_transfer_progress(const ui::TransferAmount& amount) {
  ui::ChatDialog* chat = chat_of(amount.contact);
  if (!chat) return;
  const auto spoken = chat->progress->show_amount(amount);
  // Said as the window's system lines are: only where the user is.
  if (spoken && chat->IsShown() && chat->IsActive()) chat->announcer->say(from_utf8(*spoken));
}

void ClientApp::_on_file_data_arriving(const net::ArrivingData& arriving) {
  _on_transfer_progress(ui::TransferAmount{false, arriving.transfer.from, arriving.transfer.files, arriving.done,
                                           arriving.transfer.bytes, ui::TransferStage::arriving,
                                           arriving.transfer.transfer_id});
}

void ClientApp::_on_file_data_dropped(const std::string& from, const std::string& transfer_id) {
  if (ui::ChatDialog* chat = chat_of(from)) chat->progress->withdraw(transfer_id);
}

void ClientApp::_on_files_sent(const std::string& to, const std::vector<std::string>& names) {
  play_sound(transfer::SEND_CUE);
  if (ui::ChatDialog* chat = chat_of(to)) {
    system_line(*chat, transfer::files_sent_line(names));
    chat->progress->show_done(ui::transfer_sent_text(names.size(), to));
  }
}

void ClientApp::_on_file_send_error(const std::string& to, const std::string& error) {
  play_sound(transfer::ERROR_CUE);
  if (ui::ChatDialog* chat = chat_of(to)) {
    chat->append_error(transfer::send_failed_line(error));
    chat->progress->show_done(transfer::send_failed_line(error));
  }
}

void ClientApp::on_file_declined(const json& message) {
  const auto transfer_id = string_member(message, "transfer_id");
  const auto to = string_member(message, "to");
  const auto files = message.find("files");
  if (!transfer_id || !to || files == message.end()) return;
  const auto names = transfer::entry_names(*files);
  if (!names) return;

  pending_file_paths.erase(*transfer_id);
  play_sound(transfer::ERROR_CUE);
  const std::string text = transfer::declined_your_files_text(*to, *names);
  if (ui::ChatDialog* chat = chat_of(*to))
    system_line(*chat, text);
  else
    dialogs().message_box(from_utf8(text), transfer::DECLINED_TITLE, wxOK | wxICON_INFORMATION);
}

void ClientApp::on_file_offer(const json& message) {
  const auto from = string_member(message, "from");
  const auto transfer_id = string_member(message, "transfer_id");
  const auto files = message.find("files");
  if (!from || !transfer_id || files == message.end()) return;
  const auto entries = transfer::offer_entries(*files);
  if (!entries) return;
  // A name the save would refuse for its line breaks is refused now: such a
  // name could fake lines in the question.
  if (const auto refused = transfer::line_break_name(*entries)) {
    try {
      if (sock) sock->send_line(net::wire::file_decline(*transfer_id));
    } catch (const std::exception&) {
    }
    play_sound(transfer::ERROR_CUE);
    if (ui::ChatDialog* chat = chat_of(*from))
      chat->append_error(transfer::save_failed_line(refused->filename, refused->reason));
    return;
  }

  // One question per sender at a time: a peer that sends offer after offer
  // gets each declined (as No would) instead of a row of modal boxes.
  if (offers_in_question.contains(*from)) {
    try {
      if (sock) sock->send_line(net::wire::file_decline(*transfer_id));
    } catch (const std::exception&) {
      return;
    }
    if (ui::ChatDialog* chat = chat_of(*from))
      system_line(*chat, transfer::declined_while_asking_line(entries->size(), *from));
    return;
  }
  offers_in_question[*from] = *transfer_id;

  play_sound(transfer::RECEIVE_CUE);
  wxWindow* parent = chat_of(*from);
  if (!parent) parent = frame.get();
  // Asked once the user pauses (ui/focus_rules.h), so keys typed for a
  // window never answer it; and No is the default, so a stray Enter never
  // takes files.
  net::SessionGuard session(session_state(), sock);
  ui::when_user_pauses(parent, [this, session, from = *from, transfer_id = *transfer_id, entries = *entries] {
    if (session.session_live()) _ask_file_offer(from, transfer_id, entries);
    // Only this offer's own entry: a new session may have asked about
    // another one from the same sender meanwhile.
    if (const auto open = offers_in_question.find(from); open != offers_in_question.end() && open->second == transfer_id)
      offers_in_question.erase(open);
  });
}

void ClientApp::_ask_file_offer(const std::string& from, const std::string& transfer_id,
                                const std::vector<transfer::OfferEntry>& entries) {
  wxWindow* parent = chat_of(from);
  if (!parent) parent = frame.get();
  if (!parent) return;
  ModalGuard guard(dialogs(), parent);
  const int answer =
      dialogs().message_box(from_utf8(transfer::offer_question(from, entries)), transfer::REQUEST_TITLE,
                            wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent);
  // A session that ended meanwhile gets no answer from this one.
  if (!guard.alive() || !sock) return;

  const bool accept = answer == wxYES;
  try {
    sock->send_line(accept ? net::wire::file_accept(transfer_id) : net::wire::file_decline(transfer_id));
  } catch (const std::exception&) {
    return;
  }
  if (accept) accepted_offers.accept(transfer_id, from, entries);
  // Looked up again: a message that came while the question was up may
  // have opened the window.
  if (ui::ChatDialog* chat = chat_of(from))
    system_line(*chat, accept ? transfer::accepting_line(entries) : transfer::declined_line(entries.size(), from));
}

void ClientApp::on_file_data(std::shared_ptr<const net::ReceivedFileData> message) {
  if (!message || !sock) return;
  const auto from = message->string_member(message->message, "from");
  if (!from || from->escaped) return;
  const auto transfer_id = message->string_member(message->message, "transfer_id");
  std::string why;
  auto offer = accepted_offers.claim(transfer_id ? std::optional(transfer_id->text) : std::nullopt, from->text, why);
  if (!offer) {
    settings::print_diagnostic(transfer::dropped_data_line(from->text, why));
    if (transfer_id) _on_file_data_dropped(std::string(from->text), std::string(transfer_id->text));
    return;
  }
  // Decoding and writing run on a worker, one entry after another; what it
  // reports comes back through the GUI thread only while this session lasts.
  // A session that ends mid-save stops it between chunks: the unfinished
  // file is removed and no row is added.
  net::SessionGuard session(session_state(), sock);
  auto folder = transfer::save_folder(settings::get_home_dir());
  std::string id(transfer_id->text);
  auto post_progress = progress_poster(lifeline_, session, false, ui::TransferStage::saving, id);
  common::start_worker([lifeline = lifeline_, session, folder = std::move(folder), message = std::move(message),
                        post_progress, offered = std::move(offer->entries), id = std::move(id)] {
    // Checked here, as it may have to decode a file to learn its size.
    if (const std::string why = transfer::offer_mismatch(*message, offered); !why.empty()) {
      const auto from = message->string_member(message->message, "from");
      settings::print_diagnostic(transfer::dropped_data_line(from ? from->text : std::string_view(), why));
      lifeline->call_after([session, from = std::string(from ? from->text : std::string_view()), id] {
        if (session.session_live()) wxGetApp()._on_file_data_dropped(from, id);
      });
      return;
    }
    transfer::ReceiveHooks hooks;
    hooks.progress = post_progress;
    hooks.stop = [&] { return common::stop_requested() || !session.session_live(); };
    hooks.entry_done = [&](const std::string& from, const transfer::EntryOutcome& entry) {
      if (entry.saved()) return;
      lifeline->call_after([session, from, entry] {
        if (session.session_live()) wxGetApp()._on_file_save_error(from, entry);
      });
    };
    auto report = transfer::receive_files(folder, *message, hooks);
    if (report.dropped || report.stopped || report.ended_early) return;
    lifeline->call_after([session, report = std::move(report), folder, id] {
      if (session.session_live()) wxGetApp()._on_files_received(report, folder, id);
    });
  });
}

void ClientApp::_on_file_save_error(const std::string& from, const transfer::EntryOutcome& entry) {
  play_sound(transfer::ERROR_CUE);
  if (ui::ChatDialog* chat = chat_of(from))
    chat->append_error(transfer::save_failed_line(entry.received_name, entry.error));
}

void ClientApp::_on_files_received(const transfer::ReceiveReport& report, const std::filesystem::path& folder,
                                   const std::string& transfer_id) {
  const auto saved = report.saved_names();
  if (saved.empty()) return;
  play_sound(transfer::RECEIVE_CUE);
  if (ui::ChatDialog* chat = chat_of(report.from)) {
    system_line(*chat, transfer::received_line(saved));
    const std::string done = ui::transfer_saved_text(utf8_of(folder));
    chat->progress->show_done(done, transfer_id);
    if (chat->IsShown() && chat->IsActive()) chat->announcer->say(from_utf8(done));
  } else {
    // The desktop's notifications cannot be changed once shown, so there is
    // no progress here: one notification when the files are in place.
    show_notification(transfer::RECEIVED_TITLE,
                      from_utf8(transfer::received_notification(report.from, saved, utf8_of(folder))));
  }
}

}  // namespace zelvo::app
