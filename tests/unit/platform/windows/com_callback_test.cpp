#include "shell/webview2/com_callback.h"

#include <gtest/gtest.h>

#include <memory>

#include "shell/webview2/webview2.h"

namespace drovanta::webview2_shell {
namespace {

using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

TEST(ComCallbackTest, InvokeRunsTheFunctionWithTheRuntimesArguments) {
  HRESULT seen_result = S_OK;
  std::wstring seen_id;
  auto handler = ScriptAdded::make([&](HRESULT result, LPCWSTR id) {
    seen_result = result;
    seen_id = id;
    return S_OK;
  });
  // Called through the interface, as the runtime does.
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* as_interface = handler.get();
  EXPECT_EQ(as_interface->Invoke(E_FAIL, L"script-1"), S_OK);
  EXPECT_EQ(seen_result, E_FAIL);
  EXPECT_EQ(seen_id, L"script-1");
}

TEST(ComCallbackTest, AnswersForItsOwnInterfaceAndIUnknownOnly) {
  auto handler = ScriptAdded::make([](HRESULT, LPCWSTR) { return S_OK; });
  void* object = nullptr;
  ASSERT_EQ(
      handler->QueryInterface(
          __uuidof(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler), &object),
      S_OK);
  EXPECT_EQ(object, handler.get());
  static_cast<IUnknown*>(object)->Release();
  ASSERT_EQ(handler->QueryInterface(__uuidof(IUnknown), &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(handler->QueryInterface(__uuidof(ICoreWebView2WebMessageReceivedEventHandler), &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST(ComCallbackTest, TheObjectGoesWithItsLastReference) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  auto handler = ScriptAdded::make([captured](HRESULT, LPCWSTR) { return S_OK; });
  captured.reset();
  handler->AddRef();  // the runtime keeps it
  auto runtime_copy =
      ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::adopt(
          handler.get());
  handler.reset();
  EXPECT_FALSE(watch.expired());
  runtime_copy.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace drovanta::webview2_shell
