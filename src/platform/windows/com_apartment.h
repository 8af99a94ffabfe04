#pragma once

#include <objbase.h>

namespace drovanta::windows {

// Joins the calling thread to a single-threaded COM apartment for the object's lifetime, as the
// shell's dialogs and its execute function want. A thread that already belongs to an apartment
// keeps it, so this is safe on the UI thread and on workers alike.
class ComApartment {
 public:
  ComApartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // A failure (RPC_E_CHANGED_MODE) when the thread already belongs to a multi-threaded one.
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace drovanta::windows
