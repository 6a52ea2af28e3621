#ifndef CHILDPROC_PAGE_SCRIPTS_H_
#define CHILDPROC_PAGE_SCRIPTS_H_

#include <string_view>

// The page scripts as UTF-8 text, compiled in from childproc/scripts/ at
// build time, each joined from the files that scripts/page-scripts.json names
// for it. Each evaluates to a function of one parameter, its report
// function.
extern const std::string_view kPageColorScript;  // page-color.js
extern const std::string_view kPageToolsScript;  // page-tools.js
extern const std::string_view kMediaScript;      // media.js

#endif  // CHILDPROC_PAGE_SCRIPTS_H_
