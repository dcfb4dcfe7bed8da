// A COM object around a plain function: the WebView2 completion and event handlers.
//
// Each handler answers QueryInterface for IUnknown and for its own interface only (anything
// else: E_NOINTERFACE with the out pointer cleared), counts its references atomically and
// deletes itself when the last one goes. Interface identifiers come from __uuidof, which the
// WebView2 SDK's headers (and, for the compile check, our declarations header) provide.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>

namespace app::win {

template <class Interface, class... Args>
class FunctionHandler final : public Interface {
 public:
  using Function = HRESULT (*)(Args...);

  explicit FunctionHandler(Function function) : function_(function) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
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
  ~FunctionHandler() = default;

  std::atomic<ULONG> references_{1};
  Function function_;
};

// The handler for `Interface` that calls `function`; the argument types come from the function.
template <class Interface, class... Args>
Microsoft::WRL::ComPtr<Interface> callback(HRESULT (*function)(Args...)) {
  // Not ComPtr::Attach: mingw-w64's Attach adds a reference (the SDK's does not), which would
  // leak every handler there. The pointer takes its own reference; the creator's goes.
  auto* handler = new FunctionHandler<Interface, Args...>(function);
  Microsoft::WRL::ComPtr<Interface> out(handler);
  handler->Release();
  return out;
}

}  // namespace app::win
