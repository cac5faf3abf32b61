#pragma once
// The signature page's article pages, one form per language and one to add a language.
#include "site/store/store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarquel::site {

// The forms of signature `id`'s articles (`written`, its default language in `answer`): each
// language's page to edit, to make the default or to remove, and a new language to add. Every
// text written is escaped.
std::string article_forms(std::int64_t id, const std::string& csrf, const diagnosis& answer,
                          const std::vector<article>& written);

} // namespace tarquel::site
