# Run by cpack on the staged files before it packs them: the programs lose the .comment and .note
# sections (the compiler's name and version), as Debian's dh_strip removes them.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_QUELMO_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
