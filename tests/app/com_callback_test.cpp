// The COM handler objects of the Windows shell: identity, reference counting and dispatch.
#ifdef _WIN32
#include "app/windows/com_callback.h"

#include <gtest/gtest.h>

#include <objidl.h>
#include <oaidl.h>

namespace {

// The smallest COM interface that serves the tests: one method beyond IUnknown, with a result code
// to pass through and a counter to show that the call arrived.
struct ITestHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT code, int* seen) = 0;
};

}  // namespace

// Ties the id to the type so that __uuidof(ITestHandler) works. The macro has to stand at global
// scope, which is why the unnamed namespace is closed before it and opened again after.
__CRT_UUID_DECL(ITestHandler, 0x8d3a5c71, 0x2f4b, 0x4e1a, 0x9c, 0x11, 0x52, 0x6e, 0x0b, 0x7a, 0x33, 0x90)

namespace {

// Returns the code it was given, so a test can tell that the handler passes the result on
// unchanged.
HRESULT record(HRESULT code, int* seen) {
  *seen += 1;
  return code;
}

TEST(ComCallback, AnswersOnlyIUnknownAndItsOwnInterface) {
  auto handler = app::win::callback<ITestHandler>(record);
  struct Case {
    const char* name;
    IID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"IUnknown", __uuidof(IUnknown), S_OK},
      {"own interface", __uuidof(ITestHandler), S_OK},
      {"IDispatch", __uuidof(IDispatch), E_NOINTERFACE},
      {"IStream", __uuidof(IStream), E_NOINTERFACE},
      {"IMarshal", __uuidof(IMarshal), E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the null check below proves that a refused query clears the
    // pointer.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(handler->QueryInterface(c.iid, &out), c.expected) << c.name;
    if (c.expected == S_OK) {
      EXPECT_EQ(out, static_cast<ITestHandler*>(handler.Get())) << c.name;
      // A successful query adds a reference, which has to be given back here or the handler would
      // never be freed.
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
}

TEST(ComCallback, CallsItsFunctionAndCountsReferences) {
  auto handler = app::win::callback<ITestHandler>(record);
  int seen = 0;
  EXPECT_EQ(handler->Invoke(E_ABORT, &seen), E_ABORT);
  EXPECT_EQ(handler->Invoke(S_OK, &seen), S_OK);
  EXPECT_EQ(seen, 2);
  // The smart pointer holds the first reference, so adding one gives 2 and releasing it gives 1.
  EXPECT_EQ(handler->AddRef(), 2u);
  EXPECT_EQ(handler->Release(), 1u);
  // Detach hands over the pointer without releasing it, so the smart pointer will not release a
  // second time after the manual call below.
  ITestHandler* raw = handler.Detach();
  EXPECT_EQ(raw->Release(), 0u);  // the last reference deletes it
}

}  // namespace
#endif
