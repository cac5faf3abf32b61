// The variable dumps of the library's own objects: each variable in declaration order, the
// library's own class and enumeration types as the fixed "Cannot dump" text.
#include "core/error_record.h"
#include "core/variable_dump.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/frmDiagnosis.h"
#include "diagnosis/frmProxySettings.h"
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/frmError.h"
#include "transport/HTTPTransfer.h"
#include "transport/Transfer.h"
#include "winservices/registry.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// The fixed text for Error has no line break after it, so BeenHereBefore follows on the same line;
// ordinary values end with one.
TEST(ObjectDumps, FormsBeginWithTheirFirstVariable) {
    frmError form;
    form.pSupportEmailAddress = L"help@example.com";
    EXPECT_EQ(
        L"<Error>{Cannot dump external UDTs}</Error><BeenHereBefore>False</BeenHereBefore>\r\n"
        L"<pAlreadyReported>False</pAlreadyReported>\r\n"
        L"<pDiagnosisSent>False</pDiagnosisSent>\r\n"
        L"<pSupportsRetry>False</pSupportsRetry>\r\n"
        L"<pSupportEmailAddress>help@example.com</pSupportEmailAddress>\r\n",
        wdltDumpVariables(form));

    frmSendErrorReport send;
    send.Result = 2;
    EXPECT_EQ(L"<Result>2</Result>\r\n", wdltDumpVariables(send));

    frmDiagnosis diagnosis;
    diagnosis.Action = L"Retry";
    diagnosis.LastError = L"12029 A connection with the server could not be established";
    EXPECT_EQ(L"<Action>Retry</Action>\r\n<LastError>12029 A connection with the server could "
              L"not be established</LastError>\r\n",
              wdltDumpVariables(diagnosis));

    frmConnectError connect;
    connect.Cancelled = true;
    EXPECT_EQ(L"<Cancelled>True</Cancelled>\r\n", wdltDumpVariables(connect));
    // Left untouched, unlike the form above, to show that Cancelled starts as False.
    frmProxySettings proxy;
    EXPECT_EQ(L"<Cancelled>False</Cancelled>\r\n", wdltDumpVariables(proxy));
}

// The password is set first, so the empty element shows that the value is held back and not merely
// missing. The element itself stays, which keeps the list of variables complete. Setting a proxy
// server and port leaves mUseProxy at False.
TEST(ObjectDumps, HTTPTransferNeverWritesThePassword) {
    HTTPTransfer transfer;
    transfer.UserName = L"me";
    transfer.Password = L"secret";
    transfer.ProxyServer(L"proxy");
    transfer.ProxyPort(8080);
    EXPECT_EQ(L"<t>{Cannot dump external UDTs}</t><UserName>me</UserName>\r\n"
              L"<Password></Password>\r\n"
              L"<mTimeOut>0</mTimeOut>\r\n"
              L"<mCustomProxySettings>False</mCustomProxySettings>\r\n"
              L"<mUseProxy>False</mUseProxy>\r\n"
              L"<mProxyServer>proxy</mProxyServer>\r\n"
              L"<mProxyPort>8080</mProxyPort>\r\n"
              L"<LastError></LastError>\r\n",
              wdltDumpVariables(transfer));
}

// The two lists are numbered differently: PostItems counts from 1 inside the element name, while
// Buffer counts from 0 in an Index attribute. Their entries are indented by two spaces. Handles
// that were never opened are written as 0.
TEST(ObjectDumps, TransferListsItsHandlesItemsAndBuffer) {
    Transfer transfer;
    transfer.PostItems = {L"ProjectName:Orders", L"Module:modPrint"};
    // The bytes 65 and 0 become two entries, at Index 0 and Index 1; the zero is listed like any
    // other byte and does not end the buffer.
    transfer.Buffer = std::vector<std::uint8_t>{65, 0};
    EXPECT_EQ(L"<hInternetSession>0</hInternetSession>\r\n"
              L"<hInternetConnect>0</hInternetConnect>\r\n"
              L"<hHttpOpenRequest>0</hHttpOpenRequest>\r\n"
              L"<Host></Host>\r\n<Object></Object>\r\n"
              L"<StatusCode>0</StatusCode>\r\n<StatusText></StatusText>\r\n"
              L"<RequestMethod>{Cannot dump external UDTs}</RequestMethod><PostItems>\r\n"
              L"  <PostItems[1]>ProjectName:Orders</PostItems[1]>\r\n"
              L"  <PostItems[2]>Module:modPrint</PostItems[2]>\r\n"
              L"</PostItems>\r\n"
              L"<Buffer>\r\n  <Buffer Index=\"0\">65</Buffer>\r\n"
              L"  <Buffer Index=\"1\">0</Buffer>\r\n</Buffer>\r\n"
              L"<CustomProxySettings>False</CustomProxySettings>\r\n"
              L"<UseProxy>False</UseProxy>\r\n<ProxyServer></ProxyServer>\r\n"
              L"<ProxyPort>0</ProxyPort>\r\n<TimeOut>0</TimeOut>\r\n",
              wdltDumpVariables(transfer));

    // Buffer can hold text in place of bytes, and then it is written as one element without
    // indexes.
    transfer.Buffer = std::wstring(L"body");
    EXPECT_NE(std::wstring::npos, wdltDumpVariables(transfer).find(L"<Buffer>body</Buffer>\r\n"));
}

// For the error record only the start, the ErrorText element and the end are compared, so
// variables between them can change without touching this test.
TEST(ObjectDumps, RegistryAndErrorRecord) {
    Registry registry;
    registry.PresetKeyName = L"Software\\Tarquel";
    EXPECT_EQ(L"<PresetPreDefinedKey>{Cannot dump external UDTs}</PresetPreDefinedKey>"
              L"<PresetKeyName>Software\\Tarquel</PresetKeyName>\r\n",
              wdltDumpVariables(registry));

    ErrorRecord record;
    record.RootKey = L"Software\\Tarquel\\ErrorHandling";
    // The text carries markup and line breaks of its own, to show that the dump copies both as
    // they are, without escaping; its last line break therefore stands before the closing tag.
    record.ErrorText = L"<Report>\r\n</Report>\r\n";
    record.mhInstance = 4096;
    const std::wstring text = wdltDumpVariables(record);
    // A find result of 0 means that the dump begins with these two variables, in this order.
    EXPECT_EQ(0u, text.find(L"<RootKey>Software\\Tarquel\\ErrorHandling</RootKey>\r\n"
                            L"<Unattended>False</Unattended>\r\n"));
    EXPECT_NE(std::wstring::npos, text.find(L"<ErrorText><Report>\r\n</Report>\r\n</ErrorText>"));
    // Taking everything from the last mhInstance tag onwards proves that this variable ends the
    // dump; one declared after it would make the comparison fail.
    EXPECT_EQ(L"<mhInstance>4096</mhInstance>\r\n", text.substr(text.rfind(L"<mhInstance>")));
}

} // namespace
} // namespace tarquel
