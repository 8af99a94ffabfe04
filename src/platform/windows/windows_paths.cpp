#include "platform/windows/windows_paths.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <optional>

#include "common/app_identifier.h"
#include "platform/system_paths.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {
namespace {

constexpr const char* kFallbackDrive = "C:";

// The variable's value; nothing when it is not set (an empty value is a value).
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: length counts the terminating null
  }
}

}  // namespace

Expected<std::filesystem::path> WindowsPaths::app_data_dir() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    return fail(system_error_text(static_cast<DWORD>(result)));
  }
  std::filesystem::path roaming(folder);
  CoTaskMemFree(folder);
  return roaming / wide_from_utf8(std::string(kApplicationIdentifier));
}

std::string WindowsPaths::default_install_dir() {
  // Joined as text, not as a path: "C:\" gives "C:\\Drovanta" and an empty drive "\Drovanta".
  std::string drive = kFallbackDrive;
  if (auto value = environment_variable(L"SystemDrive")) {
    if (auto text = strict_utf8_from_wide(*value)) drive = std::move(*text);
  }
  return drive + "\\Drovanta";
}

}  // namespace drovanta::windows

namespace drovanta {

std::unique_ptr<Paths> create_system_paths() {
  return std::make_unique<windows::WindowsPaths>();
}

}  // namespace drovanta
