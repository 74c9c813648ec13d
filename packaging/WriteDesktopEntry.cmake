# Writes the desktop entry at install time, when the prefix is known (cpack
# installs under a prefix of its own). Given: SEETHROUGH_DESKTOP_IN,
# SEETHROUGH_DESKTOP_OUT, SEETHROUGH_SHARE, SEETHROUGH_BINDIR.
set(SEETHROUGH_RUN_FOLDER "${CMAKE_INSTALL_PREFIX}/${SEETHROUGH_SHARE}/run")

# Exec names the program as a menu finds it: by name where the prefix's bin
# is on the usual PATH (/usr, /usr/local), else by its full path.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  set(SEETHROUGH_EXEC seethrough)
else()
  set(SEETHROUGH_EXEC "${CMAKE_INSTALL_PREFIX}/${SEETHROUGH_BINDIR}/seethrough")
  # A path with a character the desktop entry format reserves goes in double
  # quotes, inside which \ " ` and $ are escaped by a backslash.
  set(quoted FALSE)
  foreach(reserved " " "\t" "\"" "'" "\\" ">" "<" "~" "|" "&" "$" "*" "?" "#" "(" ")" "`")
    string(FIND "${SEETHROUGH_EXEC}" "${reserved}" at)
    if(NOT at EQUAL -1)
      set(quoted TRUE)
    endif()
  endforeach()
  string(FIND "${SEETHROUGH_EXEC}" "\;" at)
  if(NOT at EQUAL -1)
    set(quoted TRUE)
  endif()
  if(quoted)
    foreach(escaped "\\" "\"" "`" "$")
      string(REPLACE "${escaped}" "\\${escaped}" SEETHROUGH_EXEC "${SEETHROUGH_EXEC}")
    endforeach()
    set(SEETHROUGH_EXEC "\"${SEETHROUGH_EXEC}\"")
  endif()
  # A percent sign would start a field code.
  string(REPLACE "%" "%%" SEETHROUGH_EXEC "${SEETHROUGH_EXEC}")
  # The entry's own string escape writes every backslash twice.
  string(REPLACE "\\" "\\\\" SEETHROUGH_EXEC "${SEETHROUGH_EXEC}")
endif()
configure_file("${SEETHROUGH_DESKTOP_IN}" "${SEETHROUGH_DESKTOP_OUT}" @ONLY)
