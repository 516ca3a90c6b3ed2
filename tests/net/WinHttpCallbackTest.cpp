// The status callback set-up of the engine's asynchronous requests: from the attachment
// to its closing notification the request handle holds one reference to its owner, and
// an attachment the platform refuses (either call) keeps none.
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <optional>

#include "net/WinHttpCallback.h"
#include "runtime/UniqueHandle.h"
#include "runtime/WinHandles.h"
#include "tests/net/WinHttpFault.h"

namespace quelvo {
namespace {

using quelvo::testing::WinHttpFault;
using UniqueHInternet = UniqueHandle<HINTERNET, &::WinHttpCloseHandle>;

// Counts its references; its callback gives the handle's back at the closing.
struct CountedOwner {
  // Starts at the test's own reference, so a held request handle shows as 2.
  LONG refs = 1;
  // Manual-reset and unsignalled: once set it stays set, so a closing that arrives before the wait
  // is not missed.
  UniqueKernelHandle closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  void AddRef() noexcept { InterlockedIncrement(&refs); }
  void Release() noexcept { InterlockedDecrement(&refs); }
  // The context value carries the owner's address. Notifications other than the closing leave the
  // count alone.
  static void CALLBACK Notify(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto* self = reinterpret_cast<CountedOwner*>(context);
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) return;
    // The count drops before the event is set, because the waiting test reads refs as soon as it
    // wakes.
    self->Release();
    SetEvent(self->closed.get());
  }
};

// Has the signature and calling convention of WinHttpSetOption, since the program's calls land
// here directly.
BOOL WINAPI RefuseOption(HINTERNET, DWORD, LPVOID, DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
WINHTTP_STATUS_CALLBACK WINAPI RefuseCallback(HINTERNET, WINHTTP_STATUS_CALLBACK, DWORD, DWORD_PTR) {
  SetLastError(ERROR_INVALID_PARAMETER);
  // This value, not null, reports failure: null is what a successful first installation returns,
  // there being no previous callback.
  return WINHTTP_INVALID_STATUS_CALLBACK;
}

TEST(WinHttpCallback, TheHandleHoldsItsOwnerUntilItCloses) {
  struct Case {
    const char* refused;  // the platform call that fails, or none
    void* standIn;
  } cases[] = {
      {nullptr, nullptr},
      {"WinHttpSetOption", reinterpret_cast<void*>(&RefuseOption)},
      {"WinHttpSetStatusCallback", reinterpret_cast<void*>(&RefuseCallback)},
  };
  for (const Case& c : cases) {
    const char* what = c.refused ? c.refused : "nothing refused";
    UniqueHInternet session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    ASSERT_TRUE(session) << what;
    // Opens no connection yet, and no request is sent, so nothing has to listen on port 80.
    UniqueHInternet connection(WinHttpConnect(session.get(), L"127.0.0.1", 80, 0));
    ASSERT_TRUE(connection) << what;
    UniqueHInternet request(WinHttpOpenRequest(connection.get(), L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    ASSERT_TRUE(request) << what;
    CountedOwner owner;
    bool attached = false;
    {
      // Filled just for the refused cases. The end of this block restores the real function before
      // the checks and the closing below.
      std::optional<WinHttpFault> fault;
      if (c.refused) {
        fault.emplace(c.refused, c.standIn);
        ASSERT_TRUE(fault->Valid()) << what;
      }
      attached = AttachRequestOwner(request.get(), &owner, &CountedOwner::Notify, WINHTTP_CALLBACK_FLAG_HANDLES);
    }
    EXPECT_EQ(attached, c.refused == nullptr) << what;
    // One reference is the test's. A refused attachment must leave that one alone, even when an
    // earlier step had already succeeded.
    EXPECT_EQ(owner.refs, attached ? 2 : 1) << what;
    if (attached) {
      DWORD_PTR context = 0;
      DWORD size = sizeof context;
      ASSERT_TRUE(WinHttpQueryOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, &size)) << what;
      EXPECT_EQ(context, reinterpret_cast<DWORD_PTR>(&owner)) << what;
    }
    // Closed by hand while owner is in scope: owner is declared after request and would otherwise
    // be destroyed first.
    request.reset();
    if (attached) {
      // The closing notification may come after the close call has returned, hence the wait.
      EXPECT_EQ(WaitForSingleObject(owner.closed.get(), 10000), WAIT_OBJECT_0) << what;
    }
    EXPECT_EQ(owner.refs, 1) << what;
  }
}

}  // namespace
}  // namespace quelvo
