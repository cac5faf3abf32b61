' One error met twice by an unattended application whose settings name tarquel-site: prints the
' facts the harness compares. Arguments: the site's port, then "first" or "second".
Option Explicit
Const Key = "HKLM\Software\Tarquel\ErrorHandling\SiteRoundTrip"
Const UserKey = "HKCU\Software\Tarquel\ErrorHandling"
Dim shell : Set shell = CreateObject("WScript.Shell")
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
Dim port : port = WScript.Arguments(0)
Dim occurrence : occurrence = WScript.Arguments(1)

shell.RegWrite Key & "\WebHelpURL", "http://127.0.0.1:" & port & "/diagnose", "REG_SZ"
shell.RegWrite Key & "\NotificationURL", "http://127.0.0.1:" & port & "/notify", "REG_SZ"
shell.RegWrite Key & "\ManufacturerName", "Round Trip Software", "REG_SZ"
shell.RegWrite Key & "\Unattended", "True", "REG_SZ"
shell.RegWrite UserKey & "\FullName", "Ann Caf" & Chr(233), "REG_SZ"
shell.RegWrite UserKey & "\EmailAddress", "ann@example.com", "REG_SZ"

Dim probe : Set probe = CreateObject("TarquelErrorLibrary.Error")
probe.ProjectName = "SiteRoundTrip" : probe.Version = "2.0.1" : probe.Module = "modSite"
probe.Routine = "Post" : probe.LineNumber = 30 : probe.ErrorNumber = 5
Dim stored : stored = shell.ExpandEnvironmentStrings("%APPDATA%")
If InStr(stored, Chr(0)) > 0 Then stored = Left(stored, InStr(stored, Chr(0)) - 1)
stored = stored & "\Tarquel\Error Reports\" & probe.Id & ".html"
If occurrence = "first" And fso.FileExists(stored) Then fso.DeleteFile stored

Dim handler : Set handler = CreateObject("TarquelErrorLibrary.Error")
handler.ErrorHandlerEx 5, "SiteRoundTrip", "modSite", "Post", _
    "Invalid procedure call <script>alert(1)</script> " & Chr(128), 30, _
    "<Total>12,5</Total>" & vbCrLf, "2.0.1"
WScript.Echo "signature: " & handler.Id
WScript.Echo "refresh: " & CStr(handler.IsRefresh)
If handler.IsRefresh Then
    WScript.Echo "stored reply of the first occurrence loaded: " & _
                 CStr(InStr(handler.Diagnosis, vbCrLf & "incidentid:1" & vbCrLf) > 0)
End If
If fso.FileExists(stored) Then
    Dim lines : lines = Split(fso.OpenTextFile(stored).ReadAll, vbCrLf)
    Dim line
    For Each line In lines
        If InStr(line, ":") > 0 And InStr(line, "<") = 0 Then WScript.Echo "stored reply: " & line
    Next
Else
    WScript.Echo "stored reply: none"
End If
WScript.Echo "action: [" & handler.Action & "]"
