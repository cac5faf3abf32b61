' One host of either platform: creates the Error object, hands it an error unattended and prints
' one line of what happened, which the harness compares.
Option Explicit

' The setting goes into this host's own view of the machine's settings, where its library reads;
' the harness removes it (Wine's WScript.Shell cannot delete keys).
Const ProjectKey = "HKLM\Software\Tarquel\ErrorHandling\SideBySide\"
Dim shell : Set shell = CreateObject("WScript.Shell")

Dim e
On Error Resume Next
Set e = CreateObject("TarquelErrorLibrary.Error")
If Err.Number <> 0 Then
    WScript.Echo "cannot create: " & Err.Number
    WScript.Quit
End If
On Error Goto 0

shell.RegWrite ProjectKey & "Unattended", "True", "REG_SZ"
e.ErrorHandlerEx 11, "SideBySide", "modMain", "Start", "Division by zero", 7, "", "1.0.0"
Dim outcome : outcome = "created, handled: " & e.Id & " " & e.Action
Set e = Nothing
WScript.Echo outcome
