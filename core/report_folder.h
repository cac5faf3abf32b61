#pragma once
// The per-user folder of stored diagnoses and the file of one error signature in it.
#include <string>

namespace tarquel {

// The path of shell special folder `Folder` (a CSIDL number), ending with "\", even when the
// folder does not exist yet; empty when the shell does not know it.
std::wstring GetSpecialFolder(int Folder);

// Creates every folder along `Path`; folders that exist already are left alone. Reports nothing.
void CreateFolderPath(const std::wstring& Path);

// The stored-diagnosis file of signature `Id` in "Tarquel\Error Reports\" of the application-
// data folder, which it creates. The file name never leads out of that folder. Unexpected
// failures go to the standard procedure error trap.
std::wstring GetReportFilename(const std::wstring& Id);

} // namespace tarquel
