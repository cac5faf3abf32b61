' EventLogging through the real event-log functions of the platform, as a script uses it.
Option Explicit

Dim failures : failures = 0
Sub Check(condition, what)
    If Not condition Then
        WScript.Echo "FAILED: " & what
        failures = failures + 1
    End If
End Sub

Const evSucess = 0
Dim events : Set events = CreateObject("TarquelErrorLibrary.EventLogging")
Check events.EventType = 0 And events.EventID = 0 And events.EventSource = "" And events.Data = "", "fresh properties"
Check events.InsertionStrings.Count = 0, "an empty collection on first read"

events.EventSource = "Tarquel Test"
events.EventType = 4
events.EventCategory = 2
events.EventID = 1000
events.Data = "raw data"
events.InsertionStrings.Add "first"
events.InsertionStrings.Add "second"
Check events.InsertionStrings.Count = 2, "strings added to the property's collection"
Check events.LogEvent = evSucess, "LogEvent is written"

' In/out arguments from a script: values in parentheses are passed as temporaries.
Check events.LogEventQuick((1), (1001), (2)) = evSucess, "LogEventQuick without strings"
Check events.EventID = 1001 And events.EventType = 2 And events.EventCategory = 1, "quick call sets its arguments"
Check events.InsertionStrings.Count = 0, "quick call without strings drops the earlier collection"
Check events.Data = "raw data" And events.EventSource = "Tarquel Test", "source and data kept"

' A quick call that fails on its last argument changes none of the properties.
Dim kept : Set kept = events.InsertionStrings
events.EventType = 4
events.EventID = 1002
events.EventCategory = 3
Dim number
On Error Resume Next
events.LogEventQuick (1), (2000), (1), "not a collection"
number = Err.Number
On Error GoTo 0
Check number = 13, "a text in place of the collection is a type mismatch (" & number & ")"
Check events.EventID = 1002 And events.EventType = 4 And events.EventCategory = 3, "a failed quick call keeps the properties"
Check events.InsertionStrings Is kept, "a failed quick call keeps the collection"
Check events.Data = "raw data" And events.EventSource = "Tarquel Test", "a failed quick call keeps source and data"

If failures = 0 Then WScript.Echo "all checks passed"
WScript.Quit failures
