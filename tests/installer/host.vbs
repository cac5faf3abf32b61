' One host of either platform, as an installed application's error trap: creates the Error object,
' hands it an error of the project "Orders" (whose settings key says Unattended) and prints one
' line of what happened, which the harness compares.
Option Explicit

Dim e
On Error Resume Next
Set e = CreateObject("TarquelErrorLibrary.Error")
If Err.Number <> 0 Then
    WScript.Echo "cannot create: " & Err.Number
    WScript.Quit
End If
On Error Goto 0

e.ErrorHandlerEx 11, "Orders", "modSetup", "Check", "Division by zero", 7, "", "1.0.0"
Dim outcome : outcome = "created, handled: " & e.Id & " " & e.Action
Set e = Nothing
WScript.Echo outcome
