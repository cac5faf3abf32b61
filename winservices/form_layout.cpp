#include "winservices/form_layout.h"

#include <algorithm>

namespace tarquel::ui::layout {

namespace {

int right(const item& i) { return i.left + i.width; }
int bottom(const item& i) { return i.top + i.height; }

bool inside(const item& inner, int left, int top, int width, int height) {
    return inner.left >= left && inner.top >= top && right(inner) <= left + width &&
           bottom(inner) <= top + height;
}

} // namespace

arrangement arrange(const std::vector<item>& items, int width, int height, int spacing) {
    const std::size_t count = items.size();
    std::vector<int> grow_x(count), grow_y(count), shift_x(count), shift_y(count);
    auto takes_part = [&](std::size_t i) { return !items[i].ignored && items[i].rides_on < 0; };
    // The container's size as designed, in which its controls lie.
    auto container_size = [&](int container) {
        if (container < 0)
            return std::pair{width, height};
        const item& frame = items[static_cast<std::size_t>(container)];
        return std::pair{frame.width, frame.height};
    };
    // Reaches the right edge of its container: stretches with it rather than widening it.
    auto stretches = [&](std::size_t i) {
        return items[i].background && right(items[i]) >= container_size(items[i].container).first;
    };
    for (std::size_t i = 0; i < count; ++i) {
        grow_x[i] = std::max(0, items[i].need_width - items[i].width);
        grow_y[i] = std::max(0, items[i].need_height - items[i].height);
    }
    // How far what lies `gap` pixels beyond control `j` must move: as far as `j` moved, and
    // further where what `j` grew takes more than the gap, so that a text that grew keeps
    // `spacing` from what follows it. Lines and shapes are drawn to touch what follows them.
    auto pushed = [&](std::size_t j, int shift, int grow, int gap) {
        const int air = items[j].background ? 0 : spacing;
        return shift + (grow > 0 ? std::max(0, grow + air - gap) : 0);
    };
    // Each round can only raise the shifts and growths, each bounded by what lies before it, so
    // the rounds end; the bound on them is a guard.
    for (std::size_t round = 0; round <= 4 * count + 4; ++round) {
        bool changed = false;
        auto raise = [&](int& value, int to) {
            if (to > value) {
                value = to;
                changed = true;
            }
        };
        for (std::size_t i = 0; i < count; ++i) {
            if (!takes_part(i))
                continue;
            const item& c = items[i];
            for (std::size_t j = 0; j < count; ++j) {
                if (j == i || !takes_part(j) || items[j].container != c.container)
                    continue;
                const item& a = items[j];
                // Beside it, to the left.
                if (right(a) <= c.left && a.top < bottom(c) && c.top < bottom(a))
                    raise(shift_x[i], pushed(j, shift_x[j], grow_x[j], c.left - right(a)));
                // Above it: what lies below moves down, whatever column it is in.
                if (bottom(a) <= c.top)
                    raise(shift_y[i], pushed(j, shift_y[j], grow_y[j], c.top - bottom(a)));
                // A column: controls designed at one left edge stay aligned.
                if (a.left == c.left && !a.background && !c.background)
                    raise(shift_x[i], shift_x[j]);
                // What lies on a filled shape keeps lying on it.
                if (c.encloses && inside(a, c.left, c.top, c.width, c.height)) {
                    if (!stretches(i))
                        raise(grow_x[i],
                              pushed(j, shift_x[j], grow_x[j], right(c) - right(a)) - shift_x[i]);
                    raise(grow_y[i],
                          pushed(j, shift_y[j], grow_y[j], bottom(c) - bottom(a)) - shift_y[i]);
                }
            }
            // A frame holds its controls.
            if (c.frame)
                for (std::size_t k = 0; k < count; ++k)
                    if (takes_part(k) && items[k].container == static_cast<int>(i) &&
                        inside(items[k], 0, 0, c.width, c.height)) {
                        if (!stretches(k))
                            raise(grow_x[i],
                                  pushed(k, shift_x[k], grow_x[k], c.width - right(items[k])));
                        raise(grow_y[i],
                              pushed(k, shift_y[k], grow_y[k], c.height - bottom(items[k])));
                    }
        }
        if (!changed)
            break;
    }
    arrangement result;
    int window_grow_x = 0, window_grow_y = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (takes_part(i) && items[i].container < 0 && inside(items[i], 0, 0, width, height)) {
            if (!stretches(i))
                window_grow_x = std::max(window_grow_x,
                                         pushed(i, shift_x[i], grow_x[i], width - right(items[i])));
            window_grow_y = std::max(window_grow_y,
                                     pushed(i, shift_y[i], grow_y[i], height - bottom(items[i])));
        }
    result.width = width + window_grow_x;
    result.height = height + window_grow_y;
    result.places.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const item& c = items[i];
        if (!takes_part(i))
            continue;
        place& p = result.places[i];
        p.left = c.left + shift_x[i];
        p.top = c.top + shift_y[i];
        p.width = c.sized_to_content ? c.need_width : c.width + grow_x[i];
        p.height = c.sized_to_content ? c.need_height : c.height + grow_y[i];
        if (c.background) {
            if (shift_x[i] > 0 && !stretches(i))
                p.width = std::max(1, c.width - shift_x[i]);
            // A band or rule drawn across the whole container ends at its edges, which it is
            // drawn to reach.
            const auto [container_width, container_height] =
                c.container < 0 ? std::pair{result.width, result.height}
                                : std::pair{items[static_cast<std::size_t>(c.container)].width +
                                                grow_x[static_cast<std::size_t>(c.container)],
                                            items[static_cast<std::size_t>(c.container)].height +
                                                grow_y[static_cast<std::size_t>(c.container)]};
            const int left = std::max(0, p.left), top = std::max(0, p.top);
            const int right_edge =
                stretches(i) ? container_width : std::min(container_width, p.left + p.width);
            const int bottom_edge = std::min(container_height, p.top + p.height);
            if (p.top < container_height) {
                p = place{left, top, std::max(1, right_edge - left),
                          std::max(1, bottom_edge - top)};
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!items[i].ignored && items[i].rides_on >= 0) {
            const place& base = result.places[static_cast<std::size_t>(items[i].rides_on)];
            result.places[i] = place{base.left + items[i].offset_x, base.top + items[i].offset_y,
                                     items[i].need_width, items[i].need_height};
        }
    return result;
}

} // namespace tarquel::ui::layout
