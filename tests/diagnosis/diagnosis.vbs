' The online diagnosis as a script client meets it, with the real DLL and the local diagnosis
' site: an unattended error posts its report and stores the site's answer; the same error met
' again interactively shows the reported-before view, View shows the stored diagnosis, Refresh
' asks the site again, and the reply's Retry reaches the caller after the retry question.
' Argument: the UI driver. The site's port and records come from the environment.
Option Explicit

Dim failures : failures = 0
Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAILED: " & what
        failures = failures + 1
    End If
End Sub

Const Key = "HKLM\Software\Tarquel\ErrorHandling\VbsDiagnosis"
Dim shell : Set shell = CreateObject("WScript.Shell")
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
' Wine's ExpandEnvironmentStrings keeps the terminating zero in the string: cut it off.
Function Env(name)
    Env = shell.ExpandEnvironmentStrings("%" & name & "%")
    If InStr(Env, Chr(0)) > 0 Then Env = Left(Env, InStr(Env, Chr(0)) - 1)
End Function
Dim port : port = Env("TARQUEL_HTTP_PORT")
Dim records : records = Env("TARQUEL_HTTP_RECORDS")
Dim temp : temp = fso.GetSpecialFolder(2)
Dim steps : steps = fso.BuildPath(temp, "tarquel_vbs_diagnosis_")

Function ReadAll(path)
    ReadAll = ""
    If fso.FileExists(path) Then
        If fso.GetFile(path).Size > 0 Then ReadAll = fso.OpenTextFile(path).ReadAll
    End If
End Function

' The request the site received last.
Function LastRequest()
    Dim folder, file, last : last = ""
    Set folder = fso.GetFolder(fso.BuildPath(records, "requests"))
    For Each file In folder.Files
        If file.Name > last And Right(file.Name, 4) = ".req" Then last = file.Name
    Next
    LastRequest = ReadAll(fso.BuildPath(folder.Path, last))
End Function

Function RequestCount()
    RequestCount = fso.GetFolder(fso.BuildPath(records, "requests")).Files.Count
End Function

Dim reply : reply = "<!-- error response" & vbCrLf & "incidentid:42" & vbCrLf & _
    "repeatincident:True" & vbCrLf & "articlefound:True" & vbCrLf & "isfixavailable:True" & vbCrLf & _
    "fixurl:https://fix.example/42" & vbCrLf & "isresolutionavailable:False" & vbCrLf & _
    "action:Retry" & vbCrLf & "end error response -->" & vbCrLf & "<!-- start detail page -->" & vbCrLf & _
    "<html><body>Article 42</body></html>" & vbCrLf
Dim script : Set script = fso.CreateTextFile(fso.BuildPath(fso.BuildPath(records, "scripts"), "vbs"), True)
script.Write Chr(10) & reply
script.Close

shell.RegWrite Key & "\WebHelpURL", "http://127.0.0.1:" & port & "/diagnose?script=vbs", "REG_SZ"
shell.RegWrite Key & "\ManufacturerName", "Acme Software", "REG_SZ"
shell.RegWrite Key & "\OfferRetry", "True", "REG_SZ"
shell.RegWrite Key & "\Unattended", "True", "REG_SZ"

Dim stored : stored = fso.BuildPath(Env("APPDATA"), _
    "Tarquel\Error Reports\VbsDiagnosis_1.2.0_modPrint_PrintAll_120_11.html")
If fso.FileExists(stored) Then fso.DeleteFile stored

' Unattended: no window to answer, the request goes out and the answer is stored.
Dim before : before = RequestCount()
Dim e : Set e = CreateObject("TarquelErrorLibrary.Error")
e.ErrorHandlerEx 11, "VbsDiagnosis", "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0"
Check e.Action = "Cancel", "unattended Action: " & e.Action
Set e = Nothing
Check RequestCount() = before + 1, "one request received"
Dim request : request = LastRequest()
Check InStr(request, "POST /diagnose?script=vbs HTTP/1.0") = 1, "request line: " & Left(request, 60)
Check InStr(request, "ProjectName=VbsDiagnosis&") > 0, "the report's items"
Check InStr(request, "&IsRefresh=False") > 0, "not a refresh"
Check ReadAll(stored) = reply & vbCrLf, "stored diagnosis: " & ReadAll(stored)

' Interactively: View, then Refresh, then Yes to the retry question.
shell.RegWrite Key & "\Unattended", "False", "REG_SZ"
Dim n
For n = 1 To 5
    If fso.FileExists(steps & n & ".txt") Then fso.DeleteFile steps & n & ".txt"
Next
shell.Run """" & WScript.Arguments(0) & """ steps """ & steps & """ ""Unexpected Error"" ""View..."" " & _
    """Error Diagnosis"" ""Close"" ""Unexpected Error"" ""Refresh"" ""Error Diagnosis"" ""Close"" " & _
    """Retry?"" ""Yes""", 0, False
before = RequestCount()
Set e = CreateObject("TarquelErrorLibrary.Error")
e.ErrorHandlerEx 11, "VbsDiagnosis", "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0"
Check e.Action = "Retry", "the reply's Retry after the question: " & e.Action
Check e.IsRefresh, "refreshed"
Set e = Nothing

Dim text : text = ReadAll(steps & "1.txt")
Check InStr(text, "This error has been reported on a previous occasion") > 0, "reported-before view: " & text
text = ReadAll(steps & "2.txt")
Check InStr(text, "This diagnosis was obtained on ") > 0, "View shows the stored diagnosis: " & text
Check InStr(text, "This error has been identified and fixed") > 0, "stored status: " & text
text = ReadAll(steps & "4.txt")
Check InStr(text, "This diagnosis is current.") > 0, "Refresh asks again: " & text
Check InStr(text, "The recommended action for this error is to 'retry'") > 0, "retry recommended: " & text
Check InStr(ReadAll(steps & "5.txt"), "Do you wish to retry") > 0, "retry question: " & ReadAll(steps & "5.txt")
Check RequestCount() = before + 1, "View asked nothing, Refresh asked once"
Check InStr(LastRequest(), "&IsRefresh=True") > 0, "the refresh says so"

shell.Run "reg delete """ & Key & """ /f", 0, True
If fso.FileExists(stored) Then fso.DeleteFile stored
For n = 1 To 5
    If fso.FileExists(steps & n & ".txt") Then fso.DeleteFile steps & n & ".txt"
Next

If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
