' The variable formatter as a script builds the Variables of an error with it. Argument: the
' log file that the error report is appended to.
Option Explicit

Dim failures : failures = 0
Sub Check(actual, expected, what)
    If actual <> expected Then
        WScript.Echo "FAILED: " & what & vbCrLf & "  got:      [" & actual & "]" & vbCrLf & "  expected: [" & expected & "]"
        failures = failures + 1
    End If
End Sub

Dim nl : nl = vbCrLf
Dim dump : Set dump = CreateObject("TarquelErrorLibrary.VariableDump")

Check dump.Format("Count", 5), "<Count>5</Count>" & nl, "a number"
Check dump.Format("S", "a" & Chr(0) & "b"), "<S>a{Null}b</S>" & nl, "a character of code 0"
Check dump.Format("V", Empty), "<V>{Empty}</V>" & nl, "Empty"
Check dump.Format("V", Null), "<V>{Null}</V>" & nl, "Null"
Check dump.Format("V", Nothing), "<V>{Nothing}</V>" & nl, "Nothing"
Check dump.Format("V", True), "<V>True</V>" & nl, "a Boolean"

Dim fixed(1)
fixed(0) = 10 : fixed(1) = "a"
Check dump.Format("A", fixed), "<A>" & nl & "  <A Index=""0"">10</A>" & nl & "  <A Index=""1"">a</A>" & nl & "</A>" & nl, "a fixed array"

Dim grid(1, 2), i, j, expected
expected = "<G>" & nl
For i = 0 To 1
    For j = 0 To 2
        grid(i, j) = i * 10 + j
        expected = expected & "  <G Index=""" & i & "," & j & """>" & (i * 10 + j) & "</G>" & nl
    Next
Next
Check dump.Format("G", grid), expected & "</G>" & nl, "a two-dimensional array, first index slowest"

Dim dynamic()
Check dump.Format("D", dynamic), "<D>" & nl & "{UnInitialised Array}</D>" & nl, "a dynamic array never dimensioned"
' Wine's script engine cannot ReDim an array declared with empty parentheses.
Dim grown : ReDim grown(1)
grown(1) = Array(7)
Check dump.Format("D", grown), "<D>" & nl & "  <D Index=""0"">{Empty}</D>" & nl & "  <D Index=""1"">" & nl & "    <D Index=""0"">7</D>" & nl & "  </D>" & nl & "</D>" & nl, "a dynamic array holding Empty and an array: each element names its own index once"
Check dump.Format("N" & Chr(0) & "x", 5), "<N{Null}x>5</N{Null}x>" & nl, "a character of code 0 in the name"

Dim logging : Set logging = CreateObject("TarquelErrorLibrary.EventLogging")
logging.InsertionStrings.Add "first"
logging.InsertionStrings.Add 2
Check dump.Format("Items", logging.InsertionStrings), "<Items>" & nl & "  <Items[1]>first</Items[1]>" & nl & "  <Items[2]>2</Items[2]>" & nl & "</Items>" & nl, "the library's collection"
Check dump.Format("Log", logging), "<Log>{EventLogging}</Log>" & nl, "an object that is no collection"

Class Faulty
    Public Default Property Get Value
        Err.Raise 5
    End Property
End Class
Class Fine
    Public Default Property Get Value
        Value = 42
    End Property
End Class
Class Plain
    Public X
End Class
Check dump.Format("V", New Fine), "<V>42</V>" & nl, "an object by its default property"
Check dump.Format("V", New Faulty), "{Error 5 formatting for output}", "a default property that raises"
Check dump.Format("V", New Plain), "<V>{Object}</V>" & nl, "an object of a script's class without a default property"

Dim dictionary : Set dictionary = CreateObject("Scripting.Dictionary")
dictionary.Add "k", 1
Check dump.Format("Dict", dictionary), "<Dict>{Dictionary}</Dict>" & nl, "a dictionary"

' The text goes through the error entry unchanged into the record and the report's context.
Dim variables : variables = dump.Format("A", fixed) & dump.Format("Count", 5)
Const ProjectKey = "HKLM\Software\Tarquel\ErrorHandling\VbsDump"
Dim shell : Set shell = CreateObject("WScript.Shell")
shell.RegWrite ProjectKey & "\Unattended", "True", "REG_SZ"
Dim e : Set e = CreateObject("TarquelErrorLibrary.Error")
e.ErrorHandlerEx 11, "VbsDump", "modPrint", "PrintAll", "Division by zero", 120, variables, "1.2.0"
Check e.Context, variables, "Context keeps the dump"
Check e.Locals, variables, "Locals keeps the dump"
Dim contextStart : contextStart = InStr(e.ErrorText, "<Context>")
Dim contextEnd : contextEnd = InStr(e.ErrorText, "</Context>")
Dim context : context = ""
If contextStart > 0 And contextEnd > contextStart Then context = Mid(e.ErrorText, contextStart, contextEnd - contextStart)
Dim line
For Each line In Split(variables, nl)
    If line <> "" And InStr(context, line & nl) = 0 Then
        WScript.Echo "FAILED: report context lacks the line [" & line & "]"
        failures = failures + 1
    End If
Next
Set e = Nothing
shell.Run "reg delete """ & ProjectKey & """ /f", 0, True

If failures = 0 Then WScript.Echo "all checks passed"
