/*
 * Writes the error report as nested elements, from the error record and the gathered facts, into
 * record.ErrorText. write_report resets the text and the indentation, then emits the sections in a
 * fixed order through helpers that open and close their own element. The current depth lives in
 * record.iIndent, so a helper that returned between its open and its close would shift the lines
 * after it. The file-version list is built while the version elements are written and is passed
 * back to the caller.
 */
#include "core/report_document.h"

#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

namespace tarquel {

namespace {

// Reads the same 32 bits as signed: 4294901761 comes out as -65535, while values up to 2147483647
// stay as they are.
std::wstring signed_text(std::uint32_t value) {
    return std::to_wstring(static_cast<std::int32_t>(value));
}

// The limits of a line and of the number of lines that split takes.
constexpr std::size_t longest_dump_line = 32766;
constexpr std::size_t most_dump_lines = 32766;

// The lines of a dump beyond the limits of split: the lines that fit, in order, up to the first
// empty line as split has it, and one line that counts the others.
std::vector<std::wstring> lines_within_limits(std::wstring_view dump) {
    // A line is left out if it is too long or if 32766 lines are already kept. A line that is too
    // long uses up no place, so shorter ones after it can still be kept.
    std::vector<std::wstring> kept;
    std::size_t left_out = 0;
    while (!dump.empty()) {
        // Without a further separator find gives npos, and substr then takes the whole rest as the
        // last line.
        const std::size_t end = dump.find(L"\r\n");
        const std::wstring_view line = dump.substr(0, end);
        // Ends the scan, so of the lines "a", "" and "b" only "a" is kept, and "b" is not counted
        // as left out.
        if (line.empty())
            break;
        if (line.size() <= longest_dump_line && kept.size() < most_dump_lines)
            kept.emplace_back(line);
        else
            ++left_out;
        dump = end == std::wstring_view::npos ? std::wstring_view() : dump.substr(end + 2);
    }
    // Added on top of the limit, so the result can hold 32767 entries.
    kept.push_back(L"(" + std::to_wstring(left_out) +
                   L" more lines of the variable dump left out: the report holds at most " +
                   std::to_wstring(most_dump_lines) + L" lines of at most " +
                   std::to_wstring(longest_dump_line) + L" characters)");
    return kept;
}

void write_context(ErrorRecord& record) {
    OpenElement(record, L"Context");
    // An empty dump still leaves the opening and closing tags in the document.
    if (!record.Context.empty()) {
        std::vector<std::wstring> lines;
        try {
            text::split(record.Context, L"\r\n", lines);
        } catch (const runtime_error&) {
            // The assignment replaces whatever lines holds by the time split raises, so no line
            // appears twice.
            lines = lines_within_limits(record.Context);
        }
        // OpenElement has already raised iIndent, so the dump stands two deeper than its tag: at
        // four blanks when write_report is the caller.
        for (const std::wstring& line : lines)
            record.ErrorText.append(static_cast<std::size_t>(record.iIndent), L' ')
                .append(line)
                .append(L"\r\n");
    }
    CloseElement(record, L"Context");
}

std::wstring write_file_versions(ErrorRecord& record,
                                 const std::vector<report_file_version>& files) {
    std::wstring list;
    OpenElement(record, L"DLLVersions");
    for (const report_file_version& file : files) {
        OpenElement(record, L"File", {L"Name", file.configured_name});
        // The element carries the configured name, the returned list the name actually read. A
        // summary that is present but empty still adds "name=;" to the list; an absent one adds
        // nothing.
        if (file.info) {
            // The summary stands at the start of its own line; the close tag follows on it.
            record.ErrorText.append(*file.info);
            list.append(file.used_name).append(L"=").append(*file.info).append(L";");
        }
        CloseElement(record, L"File");
    }
    CloseElement(record, L"DLLVersions");
    return list;
}

void write_platform(ErrorRecord& record, const report_facts& facts) {
    OpenElement(record, L"Platform");
    // An unknown platform drops these three children but not the element, since the login name is
    // a separate fact.
    if (facts.platform) {
        AddElement(record, L"Name", facts.platform->name);
        AddElement(record, L"Version",
                   std::to_wstring(facts.platform->major) + L"." +
                       std::to_wstring(facts.platform->minor));
        AddElement(record, L"Build", std::to_wstring(facts.platform->build));
    }
    if (facts.user_login_name)
        AddElement(record, L"UserLoginName", *facts.user_login_name);
    CloseElement(record, L"Platform");
}

void write_memory(ErrorRecord& record, const report_memory& memory) {
    OpenElement(record, L"Memory");
    AddElement(record, L"Load", std::to_wstring(memory.load));
    AddEmptyElement(record, L"Physical",
                    {L"Total", std::to_wstring(memory.physical_total), L"Available",
                     std::to_wstring(memory.physical_available)});
    AddEmptyElement(record, L"Page",
                    {L"Total", std::to_wstring(memory.page_total), L"Available",
                     std::to_wstring(memory.page_available)});
    AddEmptyElement(record, L"Virtual",
                    {L"Total", std::to_wstring(memory.virtual_total), L"Available",
                     std::to_wstring(memory.virtual_available)});
    CloseElement(record, L"Memory");
}

void write_drives(ErrorRecord& record, const std::vector<report_drive>& drives) {
    OpenElement(record, L"Drives");
    for (const report_drive& drive : drives) {
        // Names and values alternate, so additions must come in pairs. A fixed drive C starts with
        // Name, C, Type, 3 and then gets Total and Free.
        attribute_list attributes{L"Name", std::wstring(1, drive.letter), L"Type",
                                  std::to_wstring(drive.type)};
        if (drive.type == 3) {
            attributes.insert(attributes.end(), {L"Total", std::to_wstring(drive.total), L"Free",
                                                 std::to_wstring(drive.free)});
        }
        AddEmptyElement(record, L"Drive", attributes);
    }
    CloseElement(record, L"Drives");
}

void AddProcessList(ErrorRecord& record, const report_process_list& list) {
    OpenElement(record, L"Processes", {L"Source", list.source});
    for (const report_process& process : list.processes) {
        AddEmptyElement(record, L"Process",
                        {L"Id", signed_text(process.id), L"Priority",
                         std::to_wstring(process.priority), L"Filename", process.filename});
    }
    CloseElement(record, L"Processes");
}

void write_system_information(ErrorRecord& record, const report_facts& facts) {
    OpenElement(record, L"SystemInformation");
    OpenElement(record, L"Paths");
    if (facts.windows_folder)
        AddElement(record, L"Windows", *facts.windows_folder);
    if (facts.system_folder)
        AddElement(record, L"System", *facts.system_folder);
    CloseElement(record, L"Paths");
    if (facts.resources)
        AddEmptyElement(record, L"Resources", *facts.resources);
    if (facts.memory)
        write_memory(record, *facts.memory);
    write_drives(record, facts.drives);
    if (facts.processes)
        AddProcessList(record, *facts.processes);
    // The command-line fields come from the record rather than from the facts, so they are written
    // even when empty.
    AddElement(record, L"CommandLine", record.mCommandLine);
    OpenElement(record, L"CommandLineEx");
    AddElement(record, L"Program", record.mProgram);
    AddElement(record, L"Arguments", record.mArguments);
    CloseElement(record, L"CommandLineEx");
    // Pointers to the optionals let one loop treat the four settings alike without copying them;
    // they point into facts, which outlives the call.
    const std::pair<const wchar_t*, const std::optional<std::int32_t>*> switches[] = {
        {L"BootMode", &facts.boot_mode},
        {L"Debug", &facts.debug},
        {L"DBCS", &facts.dbcs},
        {L"MidEastern", &facts.mid_eastern},
    };
    for (const auto& [name, value] : switches) {
        // Tests presence, not value: *value is the optional and **value its number, so a setting
        // of 0 is still written.
        if (*value)
            AddElement(record, name, std::to_wstring(**value));
    }
    if (facts.screen) {
        AddEmptyElement(record, L"Screen",
                        {L"Width", std::to_wstring(facts.screen->width), L"Height",
                         std::to_wstring(facts.screen->height), L"ColorDepth",
                         std::to_wstring(facts.screen->color_depth)});
    }
    CloseElement(record, L"SystemInformation");
}

} // namespace

// Each name must stand directly before its value, because the writer takes the entries two at a
// time.
attribute_list nt_resources(std::uint32_t gdi, std::uint32_t user) {
    return {L"GDI", std::to_wstring(gdi), L"User", std::to_wstring(user)};
}

attribute_list free_resources(std::uint32_t system, std::uint32_t gdi, std::uint32_t user) {
    return {L"System", std::to_wstring(system), L"GDI", std::to_wstring(gdi),
            L"User",   std::to_wstring(user)};
}

std::wstring write_report(ErrorRecord& record, const report_facts& facts) {
    // Starting from empty text and zero depth makes a second call on the same record replace the
    // first report instead of extending it.
    record.ErrorText.clear();
    record.iIndent = 0;
    std::wstring file_versions;
    OpenElement(record, L"ErrorDetail");
    if (facts.date_time)
        AddElement(record, L"DateTime", *facts.date_time);
    OpenElement(record, L"Component");
    AddElement(record, L"ProjectName", record.ProjectName);
    AddElement(record, L"Version", record.Version);
    AddElement(record, L"ModuleFilename", record.pModuleFilename);
    CloseElement(record, L"Component");
    AddElement(record, L"Module", record.Module);
    AddElement(record, L"Routine", record.Routine);
    AddElement(record, L"LineNumber", std::to_wstring(record.LineNumber));
    OpenElement(record, L"Error");
    AddElement(record, L"Number", std::to_wstring(record.ErrorNumber));
    AddElement(record, L"Description", record.Description);
    CloseElement(record, L"Error");
    write_context(record);
    // Without this fact the returned list stays empty as well.
    if (facts.dll_versions)
        file_versions = write_file_versions(record, *facts.dll_versions);
    OpenElement(record, L"Process");
    AddElement(record, L"Filename", record.mProcessFilename);
    AddElement(record, L"Company", record.mProcessCompanyName);
    CloseElement(record, L"Process");
    write_platform(record, facts);
    write_system_information(record, facts);
    // The sections have closed what they opened, so iIndent is 2 here and ends at 0.
    CloseElement(record, L"ErrorDetail");
    return file_versions;
}

} // namespace tarquel
