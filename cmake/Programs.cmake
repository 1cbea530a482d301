# SPDX-License-Identifier: GPL-3.0-or-later
# How a program of the project is installed: ctl_program() for the program
# file, ctl_manpage() (docs/man) for its manual page.
include(GNUInstallDirs)

# The generated header version.h (CTL_VERSION) for every program's --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${CMAKE_BINARY_DIR}/generated/version.h @ONLY)
add_library(ctl_version INTERFACE)
target_include_directories(ctl_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# ctl_program(target): an executable that `cmake --install` puts into
# <prefix>/bin, with its bash completion; it can include "version.h".
function(ctl_program target)
  target_link_libraries(${target} PRIVATE ctl_version)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  ctl_completion(${target})
endfunction()

# The bash completion of a program: completions/NAME.bash when there is one,
# else completions/ctl-complete.bash, which takes the options and what
# their values are from the program's --help.
function(ctl_completion target)
  set(own ${PROJECT_SOURCE_DIR}/completions/${target}.bash)
  set(generated ${CMAKE_BINARY_DIR}/completions/${target})
  if(EXISTS ${own})
    configure_file(${own} ${generated} COPYONLY)
  else()
    set(shared ${PROJECT_SOURCE_DIR}/completions/ctl-complete.bash)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${shared})
    file(READ ${shared} text)
    file(WRITE ${generated} "${text}complete -F _ctl_complete ${target}\n")
  endif()
  install(FILES ${generated}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endfunction()

# ctl_manpage(NAME.SECTION): the manual page docs/man/NAME.SECTION.scd, made
# with scdoc into <build>/man, installed compressed into
# <prefix>/share/man/manSECTION, and rendered by a test that fails on any
# warning of the formatter.
function(ctl_manpage page)
  if(NOT CTL_MANPAGES)
    return()
  endif()
  string(REGEX MATCH "[^.]+$" section ${page})
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
  set(out ${CMAKE_BINARY_DIR}/man/${page})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
  add_custom_command(
    OUTPUT ${out} ${out}.gz
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_manpage.sh ${source} ${out}
    COMMAND gzip -9 -n -c ${out} > ${out}.gz
    DEPENDS ${source} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/make_manpage.sh
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out} ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  if(BUILD_TESTING)
    add_test(NAME manpage_${page}
      COMMAND ${CTL_OWN_HOME} ${PROJECT_SOURCE_DIR}/cmake/check_manpage.sh ${out})
    set_tests_properties(manpage_${page} PROPERTIES TIMEOUT 15)
  endif()
endfunction()

if(CTL_MANPAGES)
  find_program(SCDOC scdoc REQUIRED)
endif()
