' A small order-printing "application" with the standard error trap: its procedure fails, the
' trap hands the error to the library and acts on the user's decision.
Option Explicit

Sub PrintAll()
    Dim pages(2)
    On Error Resume Next
    pages(5) = "cover"
    If Err.Number <> 0 Then HandleError Err.Number, Err.Description, "modPrint", "PrintAll", 120
End Sub

Sub HandleError(number, description, moduleName, procedureName, lineNumber)
    Dim handler : Set handler = CreateObject("TarquelErrorLibrary.Error")
    handler.ErrorHandlerEx number, "Orders", moduleName, procedureName, description, _
                           lineNumber, "pages = (2)" & vbCrLf, "1.2.0"
    WScript.Echo "Error signature: " & handler.Id
    If handler.IsRefresh Then
        WScript.Echo "Stored diagnosis: found from an earlier occurrence, first line " & _
                     Left(handler.Diagnosis, InStr(handler.Diagnosis, vbCrLf) - 1)
    Else
        WScript.Echo "Stored diagnosis: none yet"
    End If
    WScript.Echo "Command line:    " & handler.CommandLine
    WScript.Echo "User's decision: [" & handler.Action & "]"
    Set handler = Nothing
End Sub

PrintAll
