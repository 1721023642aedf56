# `cmake --install` layout: the program, its man page, completion scripts
# where bash-completion, zsh and fish look for vendor ones, and the README.
include(GNUInstallDirs)

install(TARGETS kelvra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man page and completions come from the built command tree, so they need a
# generator that runs on the build machine; Windows has no use for them.
if(NOT WIN32)
  set(_docs ${PROJECT_BINARY_DIR}/docs)
  set(_generated ${_docs}/kelvra.1 ${_docs}/kelvra.bash ${_docs}/_kelvra ${_docs}/kelvra.fish)
  add_custom_command(
    OUTPUT ${_generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_docs}
    COMMAND kelvra_docs ${_docs}
    DEPENDS kelvra_docs
    COMMENT "Writing the man page and the completion scripts")
  add_custom_target(kelvra_generated_docs ALL DEPENDS ${_generated})

  install(FILES ${_docs}/kelvra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_docs}/kelvra.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME kelvra)
  install(FILES ${_docs}/_kelvra DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${_docs}/kelvra.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
