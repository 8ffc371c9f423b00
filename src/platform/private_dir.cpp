#include "platform/private_dir.h"

#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <memory>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo::platform {

namespace {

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

constexpr int ATTEMPTS = 20;

#ifdef _WIN32

std::string error_text(DWORD code) { return "Windows error " + std::to_string(static_cast<unsigned long>(code)); }

// The current user's SID as text ("S-1-5-21-…").
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
  std::wstring text;
  if (size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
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
  // user alone, passed on to everything made inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return error_text(GetLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::variant<std::filesystem::path, std::string> result = std::string("no free name");
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const auto folder = parent / (std::string(prefix) + random_suffix());
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      result = folder;
      break;
    }
    const DWORD code = GetLastError();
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

bool is_private_dir(const std::filesystem::path& folder) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool only_user = false;
  wchar_t* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    only_user = std::wstring(text) == L"D:P(A;OICI;FA;;;" + user_sid() + L")";
    LocalFree(text);
  }
  LocalFree(descriptor);
  return only_user;
#else
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
#endif
}

}  // namespace zelvo::platform
