# SPDX-License-Identifier: GPL-3.0-or-later
# Warning flags and sanitizers, listed once for every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CTL_WERROR)
  add_compile_options(-Werror)
endif()
if(CTL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# GCC 12 at -O3 warns of overlapping copies inside std::string
# concatenation that cannot happen (its bug 105329); later versions do not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
