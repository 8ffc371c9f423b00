/*
 * Makes directories that the current user alone can use (on Windows the system account too),
 * checks that a directory is still like that, and describes its access as text. Creation joins a
 * prefix to a random suffix and tries again when the name is taken. The Windows half works with
 * the user's SID and an access list, the other half with owner and mode bits. Creation and check
 * must agree: a change to the rights granted needs the same change in the check.
 */
#include "platform/private_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <vector>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo::platform {

namespace {

// Each of four random words gives its low 16 bits as four hex digits, lowest first: 0x1234abcd
// adds "dcba". The result is 16 digits, or 64 bits.
std::string random_suffix() {
  static thread_local std::random_device device;
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = device();
    for (int k = 0; k < 4; ++k) text += digits[(word >> (4 * k)) & 0xF];
  }
  return text;
}

// Limits the retries when names are already taken.
constexpr int ATTEMPTS = 20;

#ifdef _WIN32

std::string error_text(DWORD code) { return "Windows error " + std::to_string(static_cast<unsigned long>(code)); }

// The current user's token information (TOKEN_USER), empty when unknown.
std::vector<unsigned char> token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This first call has no buffer and is expected to fail; it just reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!size || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

// The current user's SID as text ("S-1-5-21-…").
std::wstring user_sid() {
  const auto user = token_user();
  if (user.empty()) return {};
  std::wstring text;
  wchar_t* sid = nullptr;
  // The text is allocated by Windows and is released with LocalFree once copied.
  if (ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  return text;
}

#endif

}  // namespace

std::variant<std::filesystem::path, std::string> make_private_dir(const std::filesystem::path& parent,
                                                                   std::string_view prefix) {
#ifdef _WIN32
  const std::wstring sid = user_sid();
  if (sid.empty()) return error_text(GetLastError());
  // Protected (nothing inherited from the parent), full control for the
  // user and for the system itself (which can take any file anyway, and
  // whose virus scanner must read the package), passed on to everything
  // made inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return error_text(GetLastError());
  // The access list is passed to the creation call itself, so there is no moment when the folder
  // exists with wider rights.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Remains the answer when every attempt meets a taken name.
  std::variant<std::filesystem::path, std::string> result = std::string("no free name");
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const auto folder = parent / (std::string(prefix) + random_suffix());
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      result = folder;
      break;
    }
    const DWORD code = GetLastError();
    // A taken name is worth another suffix; any other error would most likely repeat, so it ends
    // the loop.
    if (code != ERROR_ALREADY_EXISTS) {
      result = "Could not make a folder in " + parent.string() + ": " + error_text(code);
      break;
    }
  }
  LocalFree(descriptor);
  return result;
#else
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const auto folder = parent / (std::string(prefix) + random_suffix());
    // mkdir fails with EEXIST for anything already at that name, even a symbolic link, so an
    // existing directory is never adopted.
    if (::mkdir(folder.c_str(), 0700) == 0) {
      // The process's umask can only take rights away; set them exactly.
      if (::chmod(folder.c_str(), 0700) != 0) return "Could not protect " + folder.string() + ": " + std::strerror(errno);
      return folder;
    }
    if (errno != EEXIST) return "Could not make a folder in " + parent.string() + ": " + std::strerror(errno);
  }
  return std::string("Could not make a folder in " + parent.string() + ": no free name");
#endif
}

// Returns text in every case: when the access cannot be read, the error message takes the place of
// the description.
std::string access_of(const std::filesystem::path& folder) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, &dacl, nullptr, &descriptor);
  // This function returns its error code directly and does not leave it in GetLastError.
  if (code != ERROR_SUCCESS) return error_text(code);
  std::string result = "no access list";
  wchar_t* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    result.clear();
    for (const wchar_t* c = text; *c; ++c) result += *c < 0x80 ? static_cast<char>(*c) : '?';
    LocalFree(text);
  }
  LocalFree(descriptor);
  std::string user;
  // A SID in text form is plain ASCII, so narrowing each character loses nothing.
  for (const wchar_t c : user_sid()) user += static_cast<char>(c);
  return result + " (user " + user + ")";
#else
  struct stat info {};
  // lstat describes a symbolic link itself, not its target. The mode is printed with its file type
  // bits, so on Linux a private directory shows "mode 40700".
  if (::lstat(folder.c_str(), &info) != 0) return std::strerror(errno);
  char text[64];
  std::snprintf(text, sizeof text, "mode %o, owner %u", static_cast<unsigned>(info.st_mode),
                static_cast<unsigned>(info.st_uid));
  return text;
#endif
}

// Anything that cannot be read or recognised counts as not private.
bool is_private_dir(const std::filesystem::path& folder) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // Reparse points, such as junctions and symbolic links, are refused because they can lead to
  // another place.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  const auto user = token_user();
  if (user.empty()) return false;
  // Points into the token buffer, which must therefore outlive the loop below. In the same way the
  // access list lies inside the descriptor, which is freed after the loop.
  const PSID user_sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // Every entry allows, and only the user or the system; the user is there.
  bool user_allowed = false;
  bool others = dacl == nullptr;  // no list at all: open to everyone
  ACL_SIZE_INFORMATION size{};
  if (dacl && GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
    for (DWORD i = 0; i < size.AceCount && !others; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) {
        others = true;
        break;
      }
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      // Entries of other types, deny entries included, end the check at once, since the cast below
      // fits this type alone.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        others = true;
        break;
      }
      // The SID is stored inline at the end of the entry, so the address of its first field is the
      // SID.
      const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
      if (EqualSid(sid, user_sid))
        user_allowed = true;
      else if (!IsWellKnownSid(sid, WinLocalSystemSid))
        others = true;
    }
  } else {
    // Reached for a missing list and also when its size cannot be read.
    others = true;
  }
  LocalFree(descriptor);
  // Entries for the user and the system give true; one more for Everyone gives false. An empty
  // list gives false too, as the user is not in it.
  return user_allowed && !others;
#else
  struct stat info {};
  // A symbolic link to a directory fails here, because lstat does not follow it.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The permission bits must match exactly: 0750 fails for being too wide, and 0500 for lacking
  // the owner's write right.
  return info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
#endif
}

}  // namespace zelvo::platform
