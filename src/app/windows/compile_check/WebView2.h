// COMPILE CHECK ONLY. NOT THE WEBVIEW2 SDK. NEVER LINK A PROGRAM THAT IS MEANT TO RUN AGAINST IT.
//
// Declarations of the few WebView2 interfaces the Windows shell (src/app/windows) uses, written
// from Microsoft's public WebView2 reference, so that the Linux cross build can compile the shell
// with mingw-w64 and a shell change that does not compile fails the build. Only the members the
// shell calls are declared, so the virtual-function tables here are NOT the SDK's layout; the
// interface identifiers are the documented ones for the four handlers and settings listed with a
// source below and placeholders elsewhere. The release build compiles against the real SDK
// (-DVORNIC_WEBVIEW2_DIR=<sdk>/build/native) and never sees this file.
#pragma once

#ifndef VORNIC_WEBVIEW2_COMPILE_CHECK
#error "compile_check/WebView2.h is a compile check only; build the shell against the WebView2 SDK"
#endif

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>
#include <eventtoken.h>

typedef enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
} COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// Forward declarations are enough for the handlers below, which only pass pointers to these types.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;

// --- handlers (Invoke signatures as documented) --------------------------------------------
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // FunctionHandler overrides this Invoke with argument types deduced from the plain function, so
  // a function passed to callback() must take exactly (HRESULT, ICoreWebView2Environment*) or the
  // shell does not compile. `result` is usable only when errorCode reports success, and it is
  // borrowed: code that needs it after returning must take its own reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  // The controller is borrowed here too, so it has to be stored in a ComPtr or similar to outlive
  // the callback. The web view itself is then reached through get_CoreWebView2.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  // Signals that the script is registered. A navigation started before this point may load its
  // document without the script, which matters because the page expects window.__VORNIC__ before
  // its own scripts run.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  // `args` supplies both inputs of route_request that come from the page: the sender's URI and the
  // request text.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  // Runs before the navigation proceeds, which is when a navigation_verdict other than allow can
  // still stop it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  // Covers window.open and target=_blank, the new_window case of NavigationKind.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  // Fires only for requests that match a filter added with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// --- event arguments -------------------------------------------------------------------------
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  // The returned string is allocated for the caller, who releases it with CoTaskMemFree; the same
  // holds for the other LPWSTR getters here. The text is a full document URI, so it has to be
  // reduced to an origin before it can be compared with the app's.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Fails when the page posted something other than a string, so the HRESULT must be checked
  // before the pointer is read.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};
struct ICoreWebView2WebResourceRequest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};
// Has no members of its own: it is only carried from CreateWebResourceResponse to put_Response.
struct ICoreWebView2WebResourceResponse : public IUnknown {};
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  // The request comes back with a reference the caller must release, for instance by receiving it
  // in a ComPtr.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  // Without a call to this, the request goes on to the engine's normal loading.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Must be set before the handler returns. Both open_externally and refuse need TRUE here, since
  // each of them cancels the navigation.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // TRUE keeps the engine from opening its own popup window, whether the address then goes to the
  // system browser or nowhere.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// --- the web view, its controller, settings and environment ----------------------------------
struct ICoreWebView2ExecuteScriptCompletedHandler;
// Changed settings take effect with the next navigation, so they belong before the first Navigate.
struct ICoreWebView2Settings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};
struct ICoreWebView2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // The web view keeps its own reference to the handler, so the ComPtr returned by callback() may
  // go out of scope after registration. The token identifies this registration for a later
  // removal.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  // The script runs in every new document, child frames included, so a script meant for the main
  // frame has to check where it is running.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // The completion handler type is only declared, not defined, in this header, so code compiled
  // against it can pass nullptr but cannot implement the handler.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The page receives the text as a plain string and parses it itself. Answers to several calls
  // share this one channel, which is why each echoes the request's id.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
};
struct ICoreWebView2Controller : public IUnknown {
  // The rectangle is relative to the parent window's client area and does not follow it, so it has
  // to be set again on each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};
struct ICoreWebView2Environment : public IUnknown {
  // Returns before the controller exists; the handler is called later through the calling thread's
  // message loop, so that thread must keep pumping messages.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers` is one string of raw header lines separated by line breaks, not a list.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
};
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
};

// A success return means only that creation has started; the outcome arrives as errorCode in the
// handler. A null browser folder selects the installed runtime.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// --- interface identifiers (__uuidof) ---------------------------------------------------------
// Documented values: the two creation handlers, the web message handler and the settings.
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler,
                0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(ICoreWebView2Settings,
                0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)
// Placeholders (distinct, obviously not Microsoft's): only needed so that __uuidof compiles.
#define VORNIC_CHECK_IID(type, n) __CRT_UUID_DECL(type, 0x0000c0de, 0x5643, 0x4b43, 0x80, 0, 0, 0, 0, 0, 0, n)
VORNIC_CHECK_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 1)
VORNIC_CHECK_IID(ICoreWebView2NavigationStartingEventHandler, 2)
VORNIC_CHECK_IID(ICoreWebView2NewWindowRequestedEventHandler, 3)
VORNIC_CHECK_IID(ICoreWebView2WebResourceRequestedEventHandler, 4)
VORNIC_CHECK_IID(ICoreWebView2WebMessageReceivedEventArgs, 5)
VORNIC_CHECK_IID(ICoreWebView2WebResourceRequest, 6)
VORNIC_CHECK_IID(ICoreWebView2WebResourceResponse, 7)
VORNIC_CHECK_IID(ICoreWebView2WebResourceRequestedEventArgs, 8)
VORNIC_CHECK_IID(ICoreWebView2NavigationStartingEventArgs, 9)
VORNIC_CHECK_IID(ICoreWebView2NewWindowRequestedEventArgs, 10)
VORNIC_CHECK_IID(ICoreWebView2, 11)
VORNIC_CHECK_IID(ICoreWebView2Controller, 12)
VORNIC_CHECK_IID(ICoreWebView2Environment, 13)
VORNIC_CHECK_IID(ICoreWebView2EnvironmentOptions, 14)
#undef VORNIC_CHECK_IID
