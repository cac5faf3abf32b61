/*
 * Builds the HTML and JSON views of a fault's call stack from the text of an incident's variables.
 * The three public functions parse that text with read_reported_stack and pass the result through
 * frames_of, which pairs frames with source places when there is a symbolizer. The pairs then
 * become a table for one incident, the shared top frames of several faults, or a JSON list.
 * Reported and symbol text is escaped as it is joined to the output, so what the helpers return is
 * finished markup and must not be escaped again.
 */
#include "site/console/stack_frames.h"

#include "site/logic/export_text.h"
#include "site/logic/html_escape.h"
#include "site/symbols/common_frames.h"

namespace tarquel::site {

namespace {

// Fills the places from the right, one digit for each four bits, so leading zeros stay: 0x1A2B
// gives 00001A2B.
std::string hex8(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

// A place without a file gives an empty cell, not a bare colon and line number.
std::string source_of(const source_place& place) {
    if (place.file.empty())
        return {};
    return html_escape(place.file) + ":" + std::to_string(place.line);
}

// Without a symbolizer each frame gets an empty list of places, which the table shows as blank
// cells and the JSON as an empty list.
std::vector<symbolized_frame> frames_of(const reported_stack& stack, stack_symbols* symbols,
                                        std::size_t most = most_reported_frames) {
    if (symbols)
        return symbols->frames(stack, most);
    std::vector<symbolized_frame> frames;
    for (std::size_t i = 0; i < std::min(stack.frames.size(), most); ++i)
        frames.push_back({stack.frames[i], {}});
    return frames;
}

// The table of `frames`, each with its places.
std::string frames_table(const std::vector<symbolized_frame>& frames) {
    std::string html = "<table class=\"stack\"><tr><th>#</th><th>Frame</th>"
                       "<th>Function</th><th>Source</th></tr>";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const symbolized_frame& f = frames[i];
        // The number and frame cells, counted from 1, are built once because only the first row of
        // a frame shows them.
        const std::string first =
            "<tr><td>" + std::to_string(i + 1) + "</td><td>" + html_escape(f.frame.text) + "</td>";
        if (f.places.empty()) {
            html += first + "<td></td><td></td></tr>";
            continue;
        }
        // Innermost first: each but the last was inlined into the one after it.
        for (std::size_t k = 0; k < f.places.size(); ++k) {
            const source_place& p = f.places[k];
            // With three places, rows 0 and 1 are marked inlined and row 2, the function that
            // holds them, is not. Later rows start with two blank cells to keep the columns in
            // line.
            html += (k == 0 ? first : std::string("<tr><td></td><td></td>")) + "<td>" +
                    html_escape(p.function) + (k + 1 < f.places.size() ? " (inlined)" : "") +
                    "</td><td>" + source_of(p) + "</td></tr>";
        }
    }
    return html + "</table>";
}

} // namespace

std::string stack_frames_html(const std::string& variables, stack_symbols* symbols) {
    const reported_stack stack = read_reported_stack(variables);
    if (stack.frames.empty())
        return {};
    std::string html = "<h2>Stack</h2>" + frames_table(frames_of(stack, symbols));
    if (stack.modules.empty())
        return html;
    html += "<h3>Modules</h3><table class=\"modules\"><tr><th>Module</th><th>Version</th>"
            "<th>Time stamp</th><th>Image size</th><th>Symbol file</th><th>Symbols</th></tr>";
    std::vector<module_symbols> modules;
    if (symbols) {
        modules = symbols->modules(stack);
    } else {
        // The keys come from the report alone here, and stored stays false because there is no
        // symbolizer to ask.
        for (const reported_module& module : stack.modules)
            modules.push_back({module, symbol_key_of(module), false});
    }
    for (const module_symbols& m : modules) {
        const reported_module& r = m.module;
        std::string symbol_file;
        // A key can exist without a CodeView record, and the cell then says so. With neither, it
        // stays blank.
        if (r.codeview)
            symbol_file =
                (r.symbol_file.empty() ? std::string() : html_escape(r.symbol_file) + ", ") +
                "key " + html_escape(m.key);
        else if (!m.key.empty())
            symbol_file = "no CodeView record; key " + html_escape(m.key);
        // A value that was not reported leaves its cell blank, which keeps it apart from a
        // reported zero, shown as &H00000000.
        html += "<tr><td>" + html_escape(r.name) + "</td><td>" + html_escape(r.file_version) +
                "</td><td>" + (r.time_stamp ? "&amp;H" + hex8(*r.time_stamp) : std::string()) +
                "</td><td>" + (r.image_size ? "&amp;H" + hex8(*r.image_size) : std::string()) +
                "</td><td>" + symbol_file + "</td><td>" +
                (m.key.empty() ? "no identity reported"
                 : m.stored    ? "stored"
                               : "none stored") +
                "</td></tr>";
    }
    return html + "</table>";
}

std::string common_frames_html(const std::vector<std::string>& variables, std::size_t faults,
                               stack_symbols* symbols) {
    // Faults that report no frames are left out, so the counts in the text below are of stacks,
    // not of variables.
    std::vector<std::vector<symbolized_frame>> stacks;
    for (const std::string& v : variables)
        if (const reported_stack stack = read_reported_stack(v); !stack.frames.empty())
            stacks.push_back(frames_of(stack, symbols, most_common_frames));
    const std::vector<symbolized_frame> common = common_top_frames(stacks);
    if (stacks.empty())
        return {};
    // Named only when the signature has more faults than were compared: 20 stacks of 57 faults
    // read "the newest 20 faults of 57".
    const std::string of = faults > stacks.size() ? " of " + std::to_string(faults) : "";
    // A single stack has nothing to be compared with, so the text does not speak of sharing.
    if (stacks.size() == 1)
        return "<h2>Common frames</h2><p>The top frames of the newest fault" + of + ":</p>" +
               frames_table(common);
    const std::string which = "the newest " + std::to_string(stacks.size()) + " faults" + of;
    if (common.empty())
        return "<h2>Common frames</h2><p>The stacks of " + which + " share no top frame.</p>";
    return "<h2>Common frames</h2><p>The top frames that the stacks of " + which + " share:</p>" +
           frames_table(common);
}

std::string stack_frames_json(const std::string& variables, stack_symbols* symbols) {
    const reported_stack stack = read_reported_stack(variables);
    std::string json = "[";
    for (const symbolized_frame& f : frames_of(stack, symbols)) {
        // Anything past the opening bracket means a frame was already written, so the comma goes
        // before each frame but the first.
        if (json.size() > 1)
            json += ',';
        json += "{\"frame\":" + json_string(f.frame.text) +
                ",\"module\":" + json_string(f.frame.module) +
                ",\"offset\":" + std::to_string(f.frame.offset) + ",\"places\":[";
        for (std::size_t k = 0; k < f.places.size(); ++k) {
            const source_place& p = f.places[k];
            json += std::string(k ? "," : "") + "{\"function\":" + json_string(p.function) +
                    ",\"file\":" + json_string(p.file) + ",\"line\":" + std::to_string(p.line) +
                    ",\"column\":" + std::to_string(p.column) +
                    ",\"inlined\":" + (k + 1 < f.places.size() ? "true" : "false") + "}";
        }
        json += "]}";
    }
    return json + "]";
}

} // namespace tarquel::site
