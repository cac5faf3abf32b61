' The settings of the error entry as a script client meets them, written to the real registry.
' Argument: the UI driver, which closes the error dialog in the calls that run interactively.
Option Explicit

Dim failures : failures = 0
Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAILED: " & what
        failures = failures + 1
    End If
End Sub

Const Shared = "HKLM\Software\Tarquel\ErrorHandling"
Dim shell : Set shell = CreateObject("WScript.Shell")
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
Dim seen : seen = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_entry_dialog.txt")

' Wine's RegDelete does nothing, so the registry's own tool removes what the script wrote.
Sub Forget(key, value)
    Dim command : command = "reg delete """ & key & """ /f"
    If value <> "" Then command = "reg delete """ & key & """ /v " & value & " /f"
    shell.Run command, 0, True
End Sub

' An interactive call shows the error dialog and waits for the user: the driver closes it.
Sub ExpectDialog()
    shell.Run """" & WScript.Arguments(0) & """ answer ""Unexpected Error"" 2 """ & seen & """ 10000", 0, False
End Sub

' Waits: Wine's script host has no WScript.Sleep, so the driver waits for a window that never comes.
Sub Pause(milliseconds)
    shell.Run """" & WScript.Arguments(0) & """ answer ""no such window"" 1 nul " & milliseconds, 0, True
End Sub

Function Handled(project)
    Dim e : Set e = CreateObject("TarquelErrorLibrary.Error")
    e.ErrorHandlerEx 11, project, "modPrint", "PrintAll", "Division by zero", 120, "x = 1", "1.2.0"
    Set Handled = e
End Function

Forget Shared & "\VbsOwn", ""
Forget Shared & "\VbsEmpty", ""
shell.RegWrite Shared & "\ManufacturerName", "Shared Maker", "REG_SZ"
shell.RegWrite Shared & "\Unattended", "True", "REG_SZ"

' A project key is chosen over the shared key.
shell.RegWrite Shared & "\VbsOwn\ManufacturerName", "Own Maker", "REG_SZ"
shell.RegWrite Shared & "\VbsOwn\Unattended", "True", "REG_SZ"
Dim e : Set e = Handled("VbsOwn")
Check e.RootKey = "Software\Tarquel\ErrorHandling\VbsOwn", "project key: " & e.RootKey
Check e.ManufacturerName = "Own Maker", "setting from the project key: " & e.ManufacturerName
Check e.Unattended = True And e.Action = "Cancel", "unattended from the project key"
Check Left(e.ErrorText, 15) = "<ErrorDetail>" & vbCrLf, "report built: " & Left(e.ErrorText, 40)

' Without a project key the shared key holds the settings.
Set e = Handled("VbsNoKey")
Check e.RootKey = "Software\Tarquel\ErrorHandling", "shared key: " & e.RootKey
Check e.ManufacturerName = "Shared Maker" And e.Unattended = True, "settings from the shared key"

' A project key without values switches everything off, whatever the shared key holds.
shell.RegWrite Shared & "\VbsEmpty\", ""
ExpectDialog
Set e = Handled("VbsEmpty")
Check e.RootKey = "Software\Tarquel\ErrorHandling\VbsEmpty", "empty project key: " & e.RootKey
Check e.ManufacturerName = "" And e.Unattended = False And e.WebHelpURL = "", "nothing from the shared key"
Check e.Action <> "Cancel", "interactive use does not cancel: " & e.Action

' Only the exact word True means unattended.
shell.RegWrite Shared & "\VbsOwn\Unattended", "true", "REG_SZ"
ExpectDialog
Set e = Handled("VbsOwn")
Check e.Unattended = False, "lower-case true is interactive use"
shell.RegWrite Shared & "\VbsOwn\Unattended", "True", "REG_SZ"

' The log file is created on the first report and appended to on the next.
Dim logPath : logPath = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_entry.log")
If fso.FileExists(logPath) Then fso.DeleteFile logPath
shell.RegWrite Shared & "\VbsOwn\LogFile", logPath, "REG_SZ"
Dim first : Set first = Handled("VbsOwn")
Check fso.OpenTextFile(logPath).ReadAll = first.ErrorText & vbCrLf, "log holds the first report"
Dim second : Set second = Handled("VbsOwn")
Check fso.OpenTextFile(logPath).ReadAll = first.ErrorText & vbCrLf & second.ErrorText & vbCrLf, "log holds both reports"
fso.DeleteFile logPath

' A log file that cannot be opened: unattended, no box appears and the call returns at once; the
' driver, watching for the warning meanwhile, finds none. Interactive use shows the warning.
Dim warned : warned = fso.BuildPath(fso.GetSpecialFolder(2), "tarquel_vbs_log_warning.txt")
If fso.FileExists(warned) Then fso.DeleteFile warned
Dim badLog : badLog = "C:\no such folder\errors.log"
shell.RegWrite Shared & "\VbsOwn\LogFile", badLog, "REG_SZ"
shell.Run """" & WScript.Arguments(0) & """ answer ""Log file error"" 1 """ & warned & """ 4000", 0, False
Dim started : started = Timer
Set e = Handled("VbsOwn")
Check Timer - started < 10, "an unattended call with a bad log returns at once"
Check e.Action = "Cancel" And Left(e.ErrorText, 13) = "<ErrorDetail>", "the call ends as usual"
Pause 4500 ' the watching driver gives up after four seconds
Check Not fso.FileExists(warned), "no log-file box unattended"
shell.RegWrite Shared & "\VbsOwn\Unattended", "False", "REG_SZ"
shell.Run """" & WScript.Arguments(0) & """ answer ""Log file error"" 1 """ & warned & """ 10000", 0, False
ExpectDialog
Set e = Handled("VbsOwn")
Pause 500
Check fso.FileExists(warned), "the log-file box interactively"
Dim warning : warning = ""
If fso.FileExists(warned) Then
    warning = fso.OpenTextFile(warned).ReadAll
    Check InStr(warning, "'" & badLog & "'") > 0, "the warning names the log: " & warning
    fso.DeleteFile warned
End If

Forget Shared & "\VbsOwn", ""
Forget Shared & "\VbsEmpty", ""
Forget Shared, "ManufacturerName"
Forget Shared, "Unattended"
Dim leftOver : leftOver = ""
On Error Resume Next
leftOver = shell.RegRead(Shared & "\Unattended")
On Error GoTo 0
Check leftOver = "", "shared settings removed again"
If fso.FileExists(seen) Then fso.DeleteFile seen

If failures = 0 Then WScript.Echo "all checks passed"
