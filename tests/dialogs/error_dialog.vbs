' The main error dialog as a script client meets it: an interactive ErrorHandlerEx call shows it,
' the UI driver reads it and answers it, and Action carries the choice back.
' Argument: the UI driver.
Option Explicit

Dim failures : failures = 0
Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAILED: " & what
        failures = failures + 1
    End If
End Sub

Const Key = "HKLM\Software\Tarquel\ErrorHandling\VbsDialog"
Dim shell : Set shell = CreateObject("WScript.Shell")
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
Dim shown : shown = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_dialog.txt")
Dim asked : asked = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_dialog_question.txt")

' The texts here are ASCII, so the driver's UTF-8 reads as it is.
Function ReadAll(path)
    ReadAll = ""
    If fso.FileExists(path) Then ReadAll = fso.OpenTextFile(path).ReadAll
End Function

Sub Answer(title, button, record)
    If fso.FileExists(record) Then fso.DeleteFile record
    shell.Run """" & WScript.Arguments(0) & """ answer """ & title & """ " & button & " """ & record & """ 30000", 0, False
End Sub

shell.RegWrite Key & "\ManufacturerName", "Acme Software", "REG_SZ"
shell.RegWrite Key & "\DefaultSupportAddress", "support@acme.example", "REG_SZ"

' Don't Send (the dialog's cancel button), then Yes to the question whether to leave unlogged.
Answer "Unexpected Error", 2, shown
Answer "Cancel", 6, asked
Dim e : Set e = CreateObject("TarquelErrorLibrary.Error")
e.Action = "Untouched"
e.ErrorHandlerEx 11, "VbsDialog", "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0"
Check e.Action = "", "Don't Send leaves an empty Action, not " & e.Action
Set e = Nothing

' The driver writes its record before it presses, so both are complete once the call returned.
Dim text : text = ReadAll(shown)
Check InStr(text, "VbsDialog has encountered a problem and needs to close. We are sorry for the inconvenience.") > 0, "header: " & text
Check InStr(text, "VbsDialog.modPrint.PrintAll Line: 120" & vbCr & "11: Division by zero") > 0, "summary: " & text
Check InStr(text, "Please tell Acme Software about this problem") > 0, "manufacturer named: " & text
Dim question : question = ReadAll(asked)
Check InStr(question, "You have not logged this error with Tarquel.") > 0, "not-logged question: " & question

shell.Run "reg delete """ & Key & """ /f", 0, True
If fso.FileExists(shown) Then fso.DeleteFile shown
If fso.FileExists(asked) Then fso.DeleteFile asked

If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
