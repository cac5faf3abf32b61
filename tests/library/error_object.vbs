' The Error object as a late-binding script client sees it. Argument: the UI driver, which
' answers the library's message box in the one case that shows it.
Option Explicit

Dim failures : failures = 0
Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAILED: " & what
        failures = failures + 1
    End If
End Sub

Function Refuses(obj, name)
    On Error Resume Next
    Execute "obj." & name & " = ""x"""
    Refuses = (Err.Number <> 0)
    Err.Clear
End Function

' The project runs unattended, so no dialog waits for a user.
Const ProjectKey = "HKLM\Software\Tarquel\ErrorHandling\Orders"
Dim shell : Set shell = CreateObject("WScript.Shell")
shell.RegWrite ProjectKey & "\Unattended", "True", "REG_SZ"

Dim e : Set e = CreateObject("TarquelErrorLibrary.Error")
Check e.Id = "____0_0", "fresh Id is " & e.Id
Check e.Action = "" And e.ErrorText = "" And e.RootKey = "", "fresh strings are empty"
Check e.Unattended = False And e.AllowRestart = False And e.IsRefresh = False, "fresh Booleans are false"
Check e.LineNumber = 0 And e.ErrorNumber = 0, "fresh numbers are 0"
Check e.Program = "" And e.Arguments = "" And e.CommandLine = "", "no command line before a call"

e.ErrorHandlerEx 65535, "Orders", "modPrint", "PrintAll", "again", 1, "", "1.2.0"
Check e.Action = "Cancel", "65535 gives Cancel, not " & e.Action
Check e.ProjectName = "", "65535 stores nothing"

e.Action = ""
e.ErrorHandlerEx 11, "Orders", "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0"
Check e.Id = "Orders_1.2.0_modPrint_PrintAll_120_11", "Id is " & e.Id
Check e.Description = "Division by zero" And e.Module = "modPrint" And e.Routine = "PrintAll", "details stored"
Check e.LineNumber = 120 And e.ErrorNumber = 11 And e.Context = "x = 1" And e.Version = "1.2.0", "numbers and dump stored"
Check InStr(1, e.Program, "cscript.exe", vbTextCompare) > 0, "Program is the host: " & e.Program
Check e.CommandLine = e.Program & e.Arguments, "CommandLine joins Program and Arguments"
Check Left(e.Arguments, 1) = " ", "Arguments begin with a blank: [" & e.Arguments & "]"
Check e.ModuleFilename = "" And e.DisplayName = "Orders", "no module handle: the project names it"

' A handle given as a script number reaches the pointer-sized argument of either platform.
Dim handle
For Each handle In Array(0, 12345)
    e.ErrorHandlerEx 11, "Orders", "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0", handle
    Check e.Id = "Orders_1.2.0_modPrint_PrintAll_120_11", "with handle " & handle & " Id is " & e.Id
    Check e.ModuleFilename = "", "handle " & handle & " names no module: " & e.ModuleFilename
Next

e.ErrorHandler -5, "Orders", "modPrint", "PrintAll", "negative", -120, "", "1.2.0"
Check e.Id = "Orders_1.2.0_modPrint_PrintAll_-120_-5", "negative numbers keep their sign: " & e.Id

Dim name
For Each name In Array("Id", "Arguments", "Program", "CommandLine", "DisplayName", "ModuleFilename")
    Check Refuses(e, name), name & " refuses a write"
Next
e.ManufacturerName = "Tarquel Test"
Check e.ManufacturerName = "Tarquel Test", "read/write property keeps its value"
e.Unattended = True
Check e.Unattended = True, "Boolean property keeps its value"
Set e = Nothing

' A trapped failure: the library shows its message and the script sees 65535. The driver writes
' what the box said before it presses OK, so its record is complete once the call has returned.
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
Dim seen : seen = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_trap.txt")
If fso.FileExists(seen) Then fso.DeleteFile seen
shell.Run """" & WScript.Arguments(0) & """ answer ""Application Error"" 1 """ & seen & """", 0, False

Dim events : Set events = CreateObject("TarquelErrorLibrary.EventLogging")
events.EventType = 70000
On Error Resume Next
events.LogEvent
Dim number : number = Err.Number
Dim description : description = Err.Description
On Error GoTo 0
Check number = 65535, "trapped failure arrives as 65535, not " & number
Check description = "", "with no description: " & description
Dim text
If fso.FileExists(seen) Then
    text = fso.OpenTextFile(seen).ReadAll
    Check InStr(text, "Procedure: LogEvent") > 0 And InStr(text, "Overflow (6)") > 0, "trap message: " & text
    fso.DeleteFile seen
Else
    Check False, "the trap's message box was not seen"
End If

' Wine's RegDelete does nothing, so the registry's own tool removes the project key.
shell.Run "reg delete """ & ProjectKey & """ /f", 0, True

If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
