/*
 * Replaces numeric tags on a window and its controls with the texts that LS returns for them, the
 * window's own caption first.
 */
#include "core/load_res_strings.h"

#include "core/text_operations.h"
#include "core/numeric_tag.h"
#include "winservices/error_trap.h"

namespace tarquel {

void LoadResStrings(ui::form& Window) {
    with_error_trap(L"modMain", L"LoadResStrings", [&](trap_line& line) {
        line.mark();
        if (const auto id = text::numeric_tag(Window.tag()))
            Window.set_caption(LS(*id));
        line.mark();
        for (const auto& item : Window.controls()) {
            // Lines, shapes and timers have neither caption nor tool tip: they are passed over.
            line.mark();
            // This also passes over the caption, so a control without a tool tip keeps its caption
            // even if its tag is numeric.
            if (!item->has_tool_tip())
                continue;
            line.mark();
            if (item->has_caption())
                if (const auto id = text::numeric_tag(item->tag()))
                    item->set_caption(LS(*id));
            line.mark();
            // The tool tip is its own tag: the text found overwrites the number, whereas a
            // caption's tag survives.
            if (const auto id = text::numeric_tag(item->tool_tip()))
                item->set_tool_tip(LS(*id));
        }
    });
}

} // namespace tarquel
