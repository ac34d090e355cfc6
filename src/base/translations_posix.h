#pragma once

namespace tolvi {

/// Takes the locale from the environment (LC_ALL, LC_MESSAGES, LANG) and
/// binds tolvi's catalogs, so that tr() speaks the user's language, in
/// UTF-8 whatever the locale's own character set. The catalogs are those
/// in share/locale beside the executable's directory (the install prefix);
/// where that directory does not exist, the build's own, so that a tolvi run
/// from its build tree speaks as the installed one does. Call first thing in
/// main(), before any thread starts.
void set_up_translations();

}  // namespace tolvi
