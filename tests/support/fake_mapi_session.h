#pragma once
// A test-only "MAPI.Session" automation object, registered in this process for the length of a
// test: it records every late-bound call with its named arguments and can fail chosen calls.
#include <windows.h>
#include <unknwn.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace tarquel::test {

struct mapi_call {
    std::wstring member; // object kind and member: "Session.Logon", "Message.Send", ...
    // Argument names and values as text ("True", "False", numbers in decimal); positional
    // arguments have an empty name.
    std::vector<std::pair<std::wstring, std::wstring>> arguments;
};

class fake_mapi_session {
  public:
    fake_mapi_session();
    fake_mapi_session(const fake_mapi_session&) = delete;
    fake_mapi_session& operator=(const fake_mapi_session&) = delete;
    ~fake_mapi_session();

    std::vector<mapi_call> calls;
    // For each member, the outcomes of its next calls: an error code makes the call fail with
    // that code, 0 lets it succeed; an empty queue succeeds.
    std::map<std::wstring, std::deque<HRESULT>> failures;
    // Objects of the fake still referenced by someone.
    long live_objects = 0;

  private:
    IClassFactory* factory_;
    DWORD cookie_ = 0;
};

} // namespace tarquel::test
