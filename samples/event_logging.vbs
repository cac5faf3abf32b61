' Writes events to the Windows event log with TarquelErrorLibrary.EventLogging, and formats a
' variable dump with TarquelErrorLibrary.VariableDump, as an application's script does.
' Prints each result; the README's examples are taken from here.
Option Explicit

' The type library's enums, which a script has no reference to.
Const evError = 1, evWarning = 2, evInformation = 4
Const evSucess = 0, evFailure = 1

Dim events : Set events = CreateObject("TarquelErrorLibrary.EventLogging")
events.EventSource = "Orders"                     ' registered by the application's installer
events.EventType = evInformation
events.EventCategory = 1
events.EventID = 100
events.Data = "order 4711"                        ' raw data: its ANSI bytes
events.InsertionStrings.Add "Order 4711 printed"  ' the event's text; only the first is logged
WScript.Echo "LogEvent: " & events.LogEvent()

' Category, identifier and type are in/out Longs: pass literals, constants or values in
' parentheses; a bare variable, LogEventQuick(category, ...), is a type mismatch (error 13).
Dim category : category = 2
WScript.Echo "LogEventQuick: " & events.LogEventQuick((category), 101, evWarning)
Dim strings : Set strings = events.InsertionStrings
strings.Add "Order 4712 not printed"
WScript.Echo "LogEventQuick with strings: " & events.LogEventQuick(2, 102, evError, strings)

Dim dump : Set dump = CreateObject("TarquelErrorLibrary.VariableDump")
Dim count : count = 5
Dim pages(1) : pages(0) = "cover" : pages(1) = 2
WScript.Echo dump.Format("Count", count) & dump.Format("Pages", pages)
