#pragma once
// The per-user folder of stored diagnoses and the file of one error signature in it.
#include <string>

namespace tarquel {

// The path of shell special folder `Folder` (a CSIDL number), ending with "\", even when the
// folder does not exist yet; empty when the shell does not know it.
std::wstring GetSpecialFolder(int Folder);

// Creates every folder along `Path`; folders that exist already are left alone. Reports nothing.
void CreateFolderPath(const std::wstring& Path);

// "Tarquel\" in the current user's application-data folder, where the library keeps its files.
// The process's own user's folder is asked of the shell once for the process; a thread that
// impersonates another user asks afresh at every call, for that user's folder. One operation that
// needs several of its files asks once and hands the answer on.
std::wstring library_data_folder();

// The stored-diagnosis file of signature `Id` in "Tarquel\Error Reports\" of the application-
// data folder, which it creates. The file name never leads out of that folder. Unexpected
// failures go to the standard procedure error trap.
std::wstring GetReportFilename(const std::wstring& Id);
// The same in `data_folder`, as library_data_folder gave it.
std::wstring GetReportFilename(const std::wstring& Id, const std::wstring& data_folder);

} // namespace tarquel
