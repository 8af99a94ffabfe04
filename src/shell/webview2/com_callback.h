#pragma once

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "shell/webview2/com_ptr.h"

namespace drovanta::webview2_shell {

// The interfaces have no virtual destructor (see webview2.h); the object deletes itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A WebView2 completion or event handler whose Invoke runs a function. The runtime holds
// references to it, so it lives on the heap and deletes itself with the last one.
template <class Interface, class... Args>
class ComCallback final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new ComCallback(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(Interface)) || IsEqualIID(iid, __uuidof(IUnknown))) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit ComCallback(Function function) : function_(std::move(function)) {}
  ~ComCallback() = default;

  std::atomic<ULONG> references_{1};
  Function function_;
};

#pragma GCC diagnostic pop

}  // namespace drovanta::webview2_shell
